// A person's first minute with the program, on real X11 desktops: a terminal (xterm, with a
// tmux session inside it to read its screen back), the command and every key typed at the X
// server's keyboard into whatever has the focus, as a person types. The questions stay in
// view and keep the keyboard, the whole picture comes up above the terminal after the third
// answer, the next key starts the turning, and Ctrl+C typed after a click on the picture
// ends the program with the terminal as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/picture_model.h"
#include "tests/support/program_session.h"
#include "tests/support/tmux_session.h"
#include "tests/support/wait.h"
#include "tests/support/window_name.h"
#include "tests/support/xserver.h"

namespace {

using namespace std::chrono_literals;

constexpr int kScreenWidth = 1280, kScreenHeight = 800;
constexpr char kTerminalTitle[] = "terminal";

// Where the keyboard is after the picture: left with the terminal, as the window asks, or
// given to the window, as a window manager that ignores that would (then the key and Ctrl+C
// are typed into the window).
enum class Keyboard { WithTerminal, GivenToWindow };

struct Desktop {
    const char* name;
    WindowManager::Kind kind;
    Keyboard keyboard = Keyboard::WithTerminal;
};
void PrintTo(const Desktop& desktop, std::ostream* os) {
    *os << desktop.name;
}

bool screen_shows(const std::vector<std::string>& rows, const std::string& text) {
    for (const std::string& row : rows)
        if (row.find(text) != std::string::npos) return true;
    return false;
}

// What differs between the screen's pixels where the window's client area is and the
// model's picture; empty when nothing does.
std::string screen_difference(const std::string& display, const WindowPlacement& place,
                              const Surface& expected) {
    const std::optional<Screenshot> root = Capture(display);
    if (!root) return "no screen";
    if (place.client_width != expected.width || place.client_height != expected.height)
        return "the window is " + std::to_string(place.client_width) + "x" +
               std::to_string(place.client_height);
    if (place.client_x < 0 || place.client_y < 0 ||
        place.client_x + place.client_width > root->width ||
        place.client_y + place.client_height > root->height)
        return "the window is not all on the screen";
    return PictureDifference(
        expected.width, expected.height,
        [&](int x, int y) {
            return static_cast<int>(root->At(place.client_x + x, place.client_y + y));
        },
        [&](int x, int y) { return expected.At(x, y) == 15 ? 0xFCFCFC : 0; });
}

// The answers both flows type: count, distance, pause.
const char* const kAnswers[] = {"12", "100", "20"};

struct ShownPicture {
    WindowPlacement place;
    Surface first;
};

// Waits until the screen shows the first picture, 1:1 where the window's client area is
// (whatever size the desktop gave it); the window's place and that picture, or nothing with
// `difference` saying why.
std::optional<ShownPicture> wait_for_first_picture(const std::string& display,
                                                   std::string& difference) {
    std::optional<ShownPicture> shown;
    difference = "no window";
    WaitUntil(
        [&] {
            const std::optional<WindowPlacement> place = PlaceOf(display, kWindowTitle);
            if (!place) return false;
            SpokeModel model(place->client_width, place->client_height, std::stoi(kAnswers[0]),
                             std::stod(kAnswers[1]));
            model.circle();
            difference = screen_difference(display, *place, model.surface());
            if (difference.empty()) shown = ShownPicture{*place, model.surface()};
            return shown.has_value();
        },
        10s);
    return shown;
}

// Waits until the screen leaves the first picture: the spokes turn.
bool picture_turns(const std::string& display, const ShownPicture& shown) {
    return WaitUntil([&] { return !screen_difference(display, shown.place, shown.first).empty(); },
                     10s);
}

// A click on the picture, off its centre.
bool click_picture(const std::string& display, const ShownPicture& shown) {
    return Click(display, shown.place.client_x + shown.place.client_width / 2 + 40,
                 shown.place.client_y + shown.place.client_height / 2 + 40);
}

class FirstMinute : public ::testing::TestWithParam<Desktop> {
  protected:
    FirstMinute() : xvfb_(kScreenWidth, kScreenHeight) {}

    // Waits until the terminal's screen shows `text`.
    ::testing::AssertionResult shows(const std::string& text) {
        if (tmux_->WaitUntil([&] { return screen_shows(tmux_->Rows(), text); }))
            return ::testing::AssertionSuccess();
        std::string screen;
        for (const std::string& row : tmux_->Rows()) screen += row + "\n";
        return ::testing::AssertionFailure() << "no \"" << text << "\" on\n" << screen;
    }

    // Typed at the keyboard, then Enter.
    void type_line(const std::string& text) {
        ASSERT_TRUE(TypeAtKeyboard(xvfb_.Display(), text));
        ASSERT_TRUE(PressAtKeyboard(xvfb_.Display(), {"Return"}));
    }

    // The keyboard with the terminal, and the terminal not covered.
    ::testing::AssertionResult terminal_has_the_keyboard() {
        const std::string focused = FocusedTitle(xvfb_.Display());
        if (focused != kTerminalTitle)
            return ::testing::AssertionFailure() << "the focus is on \"" << focused << "\"";
        return ::testing::AssertionSuccess();
    }

    const std::string folder_ = ::testing::TempDir() + "spokes_first_minute_" +
                                std::to_string(getpid()) + "_" + GetParam().name;
    XvfbServer xvfb_;
    std::optional<WindowManager> manager_;
    std::optional<TmuxSession> tmux_;
    std::optional<DesktopProgram> terminal_;
};

TEST_P(FirstMinute, QuestionsInViewPictureAboveAndEveryKeyTaken) {
    ASSERT_TRUE(xvfb_.Ok());
    manager_.emplace(xvfb_.Display(), GetParam().kind);
    ASSERT_TRUE(manager_->Ok());
    std::filesystem::create_directories(folder_);
    tmux_.emplace("env DISPLAY=" + xvfb_.Display() + " PS1='$ ' bash --norc --noprofile", 80, 24);
    terminal_.emplace(
        xvfb_.Display(),
        std::vector<std::string>{"xterm", "-T", kTerminalTitle, "-geometry", "80x24+0+0", "-e",
                                 "tmux", "-S", tmux_->Socket(), "attach"},
        std::vector<std::pair<std::string, std::string>>{{"LC_ALL", "C.UTF-8"}});
    ASSERT_TRUE(WaitForWindow(xvfb_.Display(), kTerminalTitle, 20s));
    ASSERT_TRUE(WaitUntil([&] { return terminal_has_the_keyboard(); }, 10s))
        << terminal_has_the_keyboard().message();
    ASSERT_TRUE(shows("$"));

    const std::string before = folder_ + "/before", after = folder_ + "/after";
    ASSERT_NO_FATAL_FAILURE(type_line("stty -g > " + before));
    ASSERT_TRUE(WaitUntil([&] { return !ReadFile(before).empty(); }, 10s));
    ASSERT_NO_FATAL_FAILURE(type_line(kSpokesProgram));

    // The window exists (InitGraph has opened it) once the first question is asked; the
    // questions stay in view and keep the keyboard.
    ASSERT_TRUE(shows(kCountPrompt));
    EXPECT_TRUE(Uncovered(xvfb_.Display(), kTerminalTitle));
    EXPECT_TRUE(terminal_has_the_keyboard());
    ASSERT_NO_FATAL_FAILURE(type_line(kAnswers[0]));
    ASSERT_TRUE(shows(kDistancePrompt));
    EXPECT_TRUE(Uncovered(xvfb_.Display(), kTerminalTitle));
    EXPECT_TRUE(terminal_has_the_keyboard());
    ASSERT_NO_FATAL_FAILURE(type_line(kAnswers[1]));
    ASSERT_TRUE(shows(kDelayPrompt));
    EXPECT_FALSE(WindowExists(xvfb_.Display(), kWindowTitle)) << "shown before it was needed";
    ASSERT_NO_FATAL_FAILURE(type_line(kAnswers[2]));

    // The whole picture, 1:1, above the terminal; the keyboard still with the terminal.
    ASSERT_TRUE(WaitForWindow(xvfb_.Display(), kWindowTitle, 10s));
    std::string difference;
    const std::optional<ShownPicture> shown = wait_for_first_picture(xvfb_.Display(), difference);
    ASSERT_TRUE(shown) << difference;
    EXPECT_TRUE(Uncovered(xvfb_.Display(), kWindowTitle));
    EXPECT_TRUE(terminal_has_the_keyboard());

    const bool into_window = GetParam().keyboard == Keyboard::GivenToWindow;
    if (into_window) {
        ASSERT_TRUE(FocusWindow(xvfb_.Display(), kWindowTitle));
        ASSERT_TRUE(WaitUntil([&] { return FocusedTitle(xvfb_.Display()) == kWindowTitle; }, 10s));
    }

    // The next key starts the turning.
    ASSERT_TRUE(PressAtKeyboard(xvfb_.Display(), {"space"}));
    ASSERT_TRUE(picture_turns(xvfb_.Display(), *shown));

    // A click on the picture leaves the keyboard where it is; Ctrl+C ends the program as
    // the terminal's signal key does, the terminal's modes as they were.
    ASSERT_TRUE(click_picture(xvfb_.Display(), *shown));
    if (into_window) {
        EXPECT_EQ(FocusedTitle(xvfb_.Display()), kWindowTitle);
    } else {
        EXPECT_TRUE(terminal_has_the_keyboard());
    }
    ASSERT_TRUE(PressAtKeyboard(xvfb_.Display(), {"ctrl+c"}));
    // The shell's next line is typed at the terminal.
    if (into_window) {
        ASSERT_TRUE(FocusWindow(xvfb_.Display(), kTerminalTitle));
    }
    ASSERT_TRUE(WaitUntil([&] { return !WindowExists(xvfb_.Display(), kWindowTitle); }, 10s));
    ASSERT_NO_FATAL_FAILURE(type_line("echo status=$? > " + after + "; stty -g >> " + after));
    ASSERT_TRUE(
        WaitUntil([&] { return ReadFile(after).find('\n') != ReadFile(after).rfind('\n'); }, 10s));
    EXPECT_EQ(ReadFile(after), "status=130\n" + ReadFile(before));
}

// True once the program started on `display` waits in poll for a key (its main thread, read
// from /proc): keys typed from then on reach its key reads.
bool program_waits_for_keys(const std::string& display) {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
        const std::string folder = entry.path();
        if (ReadFile(folder + "/comm") != "spokes\n") continue;
        const std::string environment = ReadFile(folder + "/environ");
        if (environment.find(std::string("DISPLAY=") + display + '\0') == std::string::npos)
            continue;
        long number = -1;
        std::ifstream(folder + "/syscall") >> number;
        if (number == SYS_poll || number == SYS_ppoll) return true;
    }
    return false;
}

// Started from the desktop menu: the installed desktop entry (Terminal=true) launched by dex,
// which opens the desktop's terminal (Debian's x-terminal-emulator) on the program. The
// terminal's screen is not read; the picture shows the answers were taken.
TEST(StartedFromTheMenu, AnswersTypedAtTheKeyboardTakenAndCtrlCEnds) {
    XvfbServer xvfb(kScreenWidth, kScreenHeight);
    ASSERT_TRUE(xvfb.Ok());
    WindowManager manager(xvfb.Display());
    ASSERT_TRUE(manager.Ok());
    const std::string folder = ::testing::TempDir() + "spokes_menu_" + std::to_string(getpid());
    std::filesystem::create_directories(folder + "/applications");
    std::filesystem::create_directories(folder + "/bin");
    std::filesystem::copy_file(SPOKES_SOURCE_DIR "/data/spokes.desktop",
                               folder + "/applications/spokes.desktop",
                               std::filesystem::copy_options::overwrite_existing);
    std::error_code ignored;
    std::filesystem::remove(folder + "/bin/spokes", ignored);
    std::filesystem::create_symlink(kSpokesProgram, folder + "/bin/spokes");
    DesktopProgram launcher(
        xvfb.Display(), {"dex", folder + "/applications/spokes.desktop"},
        {{"PATH", folder + "/bin:" + std::string(std::getenv("PATH"))}, {"LC_ALL", "C.UTF-8"}});
    // The terminal is the first window to take the keyboard from openbox's own (its title is
    // the alternative's: uxterm, xterm, ...).
    std::string terminal;
    ASSERT_TRUE(WaitUntil(
        [&] {
            terminal = FocusedTitle(xvfb.Display());
            return !terminal.empty() && terminal != "Openbox" && terminal != "spokes";
        },
        20s));
    ASSERT_TRUE(WaitUntil([&] { return program_waits_for_keys(xvfb.Display()); }, 20s));
    for (const char* answer : kAnswers) {
        ASSERT_TRUE(TypeAtKeyboard(xvfb.Display(), answer));
        ASSERT_TRUE(PressAtKeyboard(xvfb.Display(), {"Return"}));
    }
    ASSERT_TRUE(WaitForWindow(xvfb.Display(), kWindowTitle, 10s));
    std::string difference;
    const std::optional<ShownPicture> shown = wait_for_first_picture(xvfb.Display(), difference);
    ASSERT_TRUE(shown) << difference;
    EXPECT_TRUE(Uncovered(xvfb.Display(), kWindowTitle));
    EXPECT_EQ(FocusedTitle(xvfb.Display()), terminal);
    ASSERT_TRUE(PressAtKeyboard(xvfb.Display(), {"space"}));
    ASSERT_TRUE(picture_turns(xvfb.Display(), *shown));
    ASSERT_TRUE(click_picture(xvfb.Display(), *shown));
    EXPECT_EQ(FocusedTitle(xvfb.Display()), terminal);
    ASSERT_TRUE(PressAtKeyboard(xvfb.Display(), {"ctrl+c"}));
    // The program ends, and with it the terminal the entry opened for it.
    EXPECT_TRUE(WaitUntil(
        [&] {
            return !WindowExists(xvfb.Display(), kWindowTitle) &&
                   !WindowExists(xvfb.Display(), terminal);
        },
        10s));
}

INSTANTIATE_TEST_SUITE_P(Desktops, FirstMinute,
                         ::testing::Values(Desktop{"openbox", WindowManager::Kind::Openbox},
                                           Desktop{"mutter", WindowManager::Kind::Mutter},
                                           Desktop{"xfwm4", WindowManager::Kind::Xfwm4},
                                           Desktop{"i3", WindowManager::Kind::I3},
                                           Desktop{"openbox_keys_into_the_window",
                                                   WindowManager::Kind::Openbox,
                                                   Keyboard::GivenToWindow}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
