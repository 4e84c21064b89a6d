// A person's first minute with the program, on real X11 desktops: a terminal (xterm, with a
// tmux session inside it to read its screen back), the command and every key typed at the X
// server's keyboard into whatever has the focus, as a person types. The questions stay in
// view and keep the keyboard, the whole picture comes up above the terminal after the third
// answer, the next key starts the turning, and Ctrl+C typed after a click on the picture
// ends the program with the terminal as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/picture_model.h"
#include "tests/support/program_session.h"
#include "tests/support/tmux_session.h"
#include "tests/support/wait.h"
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
    ASSERT_NO_FATAL_FAILURE(type_line("12"));
    ASSERT_TRUE(shows(kDistancePrompt));
    EXPECT_TRUE(Uncovered(xvfb_.Display(), kTerminalTitle));
    EXPECT_TRUE(terminal_has_the_keyboard());
    ASSERT_NO_FATAL_FAILURE(type_line("100"));
    ASSERT_TRUE(shows(kDelayPrompt));
    EXPECT_FALSE(WindowExists(xvfb_.Display(), "spokes")) << "shown before it was needed";
    ASSERT_NO_FATAL_FAILURE(type_line("20"));

    // The whole picture, 1:1, above the terminal; the keyboard still with the terminal.
    ASSERT_TRUE(WaitForWindow(xvfb_.Display(), "spokes", 10s));
    std::optional<WindowPlacement> place;
    std::optional<SpokeModel> model;
    std::string difference = "not compared";
    const bool pictured = WaitUntil(
        [&] {
            place = PlaceOf(xvfb_.Display(), "spokes");
            if (!place) return false;
            model.emplace(place->client_width, place->client_height, 12, 100);
            model->circle();
            difference = screen_difference(xvfb_.Display(), *place, model->surface());
            return difference.empty();
        },
        10s);
    ASSERT_TRUE(pictured) << difference;
    EXPECT_TRUE(Uncovered(xvfb_.Display(), "spokes"));
    EXPECT_TRUE(terminal_has_the_keyboard());

    const bool into_window = GetParam().keyboard == Keyboard::GivenToWindow;
    if (into_window) {
        ASSERT_TRUE(FocusWindow(xvfb_.Display(), "spokes"));
        ASSERT_TRUE(WaitUntil([&] { return FocusedTitle(xvfb_.Display()) == "spokes"; }, 10s));
    }

    // The next key starts the turning.
    ASSERT_TRUE(PressAtKeyboard(xvfb_.Display(), {"space"}));
    ASSERT_TRUE(WaitUntil(
        [&] { return !screen_difference(xvfb_.Display(), *place, model->surface()).empty(); }, 10s))
        << "the picture does not turn";

    // A click on the picture leaves the keyboard where it is; Ctrl+C ends the program as
    // the terminal's signal key does, the terminal's modes as they were.
    ASSERT_TRUE(Click(xvfb_.Display(), place->client_x + place->client_width / 2 + 40,
                      place->client_y + place->client_height / 2 + 40));
    if (into_window) {
        EXPECT_EQ(FocusedTitle(xvfb_.Display()), "spokes");
    } else {
        EXPECT_TRUE(terminal_has_the_keyboard());
    }
    ASSERT_TRUE(PressAtKeyboard(xvfb_.Display(), {"ctrl+c"}));
    // The shell's next line is typed at the terminal.
    if (into_window) {
        ASSERT_TRUE(FocusWindow(xvfb_.Display(), kTerminalTitle));
    }
    ASSERT_TRUE(WaitUntil([&] { return !WindowExists(xvfb_.Display(), "spokes"); }, 10s));
    ASSERT_NO_FATAL_FAILURE(type_line("echo status=$? > " + after + "; stty -g >> " + after));
    ASSERT_TRUE(
        WaitUntil([&] { return ReadFile(after).find('\n') != ReadFile(after).rfind('\n'); }, 10s));
    EXPECT_EQ(ReadFile(after), "status=130\n" + ReadFile(before));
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
