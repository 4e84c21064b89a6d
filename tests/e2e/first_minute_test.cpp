// A person's first minute with the program, on real X11 desktops, each with its own terminal
// (openbox with xterm, mutter with gnome-terminal, xfwm4 with xfce4-terminal, i3 with
// i3-sensible-terminal, kwin with Konsole; a tmux session inside it to read its screen back),
// typed at or started from the menu, and on a screen no window manager runs on: the command
// and every key typed at the X server's keyboard into whatever has the focus, as a person
// types. Windows are followed by id and owning process, not by title. The questions stay in
// view and keep the keyboard, the whole picture comes up above the terminal after the third
// answer, the next key starts the turning, and Ctrl+C typed after a click on the picture
// ends the program with the terminal as it was.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/picture_model.h"
#include "tests/support/proc.h"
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

// Each desktop's own terminal. i3's runs whichever terminal the machine has (its $TERMINAL,
// else x-terminal-emulator, else the first of a list it knows).
enum class Terminal { Xterm, GnomeTerminal, Xfce4Terminal, Konsole, I3Sensible };

// How the answers go in: typed one by one; the third while a dialog of the terminal's (the
// test's own) has the keyboard, closed as the window maps; or all three pasted at once and
// the paste confirmed in the terminal's own dialog, which then closes as the window maps.
enum class Answers { Typed, ThirdUnderADialog, PastedAndConfirmed };

struct Desktop {
    const char* name;
    WindowManager::Kind kind;
    Terminal terminal;
    Keyboard keyboard = Keyboard::WithTerminal;
    Answers answers = Answers::Typed;
};

// The terminal running `command`, with a session bus of its own (gnome-terminal's server
// needs one), which ends with the terminal's process group.
std::vector<std::string> terminal_running(Terminal terminal,
                                          const std::vector<std::string>& command) {
    std::vector<std::string> arguments{"dbus-run-session", "--"};
    switch (terminal) {
        case Terminal::Xterm:
            arguments.insert(arguments.end(),
                             {"xterm", "-T", kTerminalTitle, "-geometry", "80x24+0+0", "-e"});
            break;
        case Terminal::GnomeTerminal:
            // --wait: its process lasts while the window does, so the group's end ends both.
            arguments.insert(arguments.end(),
                             {"gnome-terminal", "--wait", "--geometry=80x24+0+0", "--"});
            break;
        case Terminal::Xfce4Terminal:
            arguments.insert(arguments.end(),
                             {"xfce4-terminal", "--disable-server", "--geometry=80x24+0+0", "-x"});
            break;
        case Terminal::Konsole:
            arguments.insert(arguments.end(), {"konsole", "--nofork", "-e"});
            break;
        case Terminal::I3Sensible:
            arguments.insert(arguments.end(), {"i3-sensible-terminal", "-e"});
            break;
    }
    arguments.insert(arguments.end(), command.begin(), command.end());
    return arguments;
}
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
std::optional<ShownPicture> wait_for_first_picture(const std::string& display, XWindowId window,
                                                   std::string& difference) {
    std::optional<ShownPicture> shown;
    difference = "no window";
    WaitUntil(
        [&] {
            const std::optional<WindowPlacement> place = PlaceOf(display, window);
            if (!place) return false;
            SpokeModel model(place->client_width, place->client_height, std::stoi(kAnswers[0]),
                             std::stod(kAnswers[1]));
            model.circle();
            difference = screen_difference(display, *place, model.surface());
            if (difference.empty()) shown = ShownPicture{*place, model.surface()};
            return shown.has_value();
        },
        60s);
    return shown;
}

// Waits until the screen leaves the first picture: the spokes turn.
bool picture_turns(const std::string& display, const ShownPicture& shown) {
    return WaitUntil([&] { return !screen_difference(display, shown.place, shown.first).empty(); },
                     60s);
}

// A click on the picture, off its centre.
bool click_picture(const std::string& display, const ShownPicture& shown) {
    return Click(display, shown.place.client_x + shown.place.client_width / 2 + 40,
                 shown.place.client_y + shown.place.client_height / 2 + 40);
}

// The program started on `display` (its DISPLAY, read from /proc); -1 while there is none.
pid_t program_on(const std::string& display) {
    // A display's name names the same server only within one network namespace (its
    // abstract socket) and one mount namespace (its socket file): a test run in others may
    // have a ":N" of its own.
    const auto namespaces = [](const std::string& process) {
        std::error_code ignored;
        return std::filesystem::read_symlink(process + "/ns/net", ignored).string() +
               std::filesystem::read_symlink(process + "/ns/mnt", ignored).string();
    };
    const std::string ours = namespaces("/proc/self");
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
        const std::string folder = entry.path();
        if (ReadFile(folder + "/comm") != "spokes\n" || namespaces(folder) != ours) continue;
        const std::string environment = ReadFile(folder + "/environ");
        if (environment.find(std::string("DISPLAY=") + display + '\0') != std::string::npos)
            return static_cast<pid_t>(std::stol(entry.path().filename().string()));
    }
    return -1;
}

// The client window that process `pid` says it owns; 0 while there is none.
XWindowId window_of(const std::string& display, pid_t pid) {
    for (const XWindowId window : ClientWindows(display))
        if (WindowPid(display, window) == pid) return window;
    return 0;
}

// `pid` and the processes it descends from.
std::vector<long> line_of(pid_t pid) {
    std::vector<long> line;
    for (long at = pid; at > 1;) {
        line.push_back(at);
        const std::vector<std::string> fields = ProcStatFields(static_cast<pid_t>(at));
        at = fields.size() > 1 ? std::stol(fields[1]) : 0;
    }
    return line;
}

// The window of the terminal the program runs in: a client window that came after `before`,
// owned by one of the program's forebears (the terminal, or a terminal's server that runs
// its windows); where none says who owns it, the one such window that is not the
// program's. 0 while there is none.
XWindowId terminal_of(const std::string& display, pid_t program,
                      const std::vector<XWindowId>& before) {
    const std::vector<long> forebears = line_of(program);
    std::vector<XWindowId> unowned;
    for (const XWindowId window : ClientWindows(display)) {
        if (std::find(before.begin(), before.end(), window) != before.end()) continue;
        const long owner = WindowPid(display, window);
        if (owner == program) continue;
        if (std::find(forebears.begin(), forebears.end(), owner) != forebears.end()) return window;
        if (owner < 0) unowned.push_back(window);
    }
    return unowned.size() == 1 ? unowned[0] : 0;
}

// Waits until the terminal's screen shows `text`.
::testing::AssertionResult Shows(TmuxSession& tmux, const std::string& text) {
    if (tmux.WaitUntil([&] { return screen_shows(tmux.Rows(), text); }))
        return ::testing::AssertionSuccess();
    std::string screen;
    for (const std::string& row : tmux.Rows()) screen += row + "\n";
    return ::testing::AssertionFailure() << "no \"" << text << "\" on\n" << screen;
}

// Assignments for env that give the shell the terminal attaches to, and the program started
// in it, a home and settings in `folder`, the test's: its history, the program's caches, not
// in the user's home.
std::string home_in(const std::string& folder) {
    std::string assignments;
    for (const auto& [name, value] : PrivateSettingsFolders(folder))
        assignments += name + "='" + value + "' ";
    return assignments;
}

class FirstMinute : public ::testing::TestWithParam<Desktop> {
  protected:
    FirstMinute() : xvfb_(kScreenWidth, kScreenHeight) {}

    ::testing::AssertionResult shows(const std::string& text) { return Shows(*tmux_, text); }

    // Typed at the keyboard, then Enter.
    void type_line(const std::string& text) {
        ASSERT_TRUE(TypeAtKeyboard(xvfb_.Display(), text));
        ASSERT_TRUE(PressAtKeyboard(xvfb_.Display(), {"Return"}));
    }

    // The keyboard with the terminal.
    ::testing::AssertionResult terminal_has_the_keyboard() {
        const XWindowId focused = FocusedClient(xvfb_.Display());
        if (focused != terminal_window_)
            return ::testing::AssertionFailure()
                   << "the focus is on " << focused << " (\"" << FocusedTitle(xvfb_.Display())
                   << "\"), the terminal is " << terminal_window_;
        return ::testing::AssertionSuccess();
    }

    // One by one, each question in view with the keyboard at the terminal; the third under
    // the test's own dialog where the row says.
    void type_the_answers(pid_t program, std::optional<TransientDialog>& dialog) {
        const std::string display = xvfb_.Display();
        ASSERT_NO_FATAL_FAILURE(type_line(kAnswers[0]));
        ASSERT_TRUE(shows(kDistancePrompt));
        EXPECT_TRUE(Uncovered(display, terminal_window_));
        EXPECT_TRUE(terminal_has_the_keyboard());
        ASSERT_NO_FATAL_FAILURE(type_line(kAnswers[1]));
        ASSERT_TRUE(shows(kDelayPrompt));
        EXPECT_EQ(window_of(display, program), 0u) << "shown before it was needed";
        if (GetParam().answers == Answers::ThirdUnderADialog) {
            // The dialog takes the keyboard; the answer reaches the terminal all the same.
            dialog.emplace(display, terminal_window_);
            ASSERT_TRUE(WaitUntil(
                [&] {
                    return WindowExists(display, dialog->Id()) &&
                           SetFocus(display, {dialog->Id()}) &&
                           FocusedClient(display) == dialog->Id();
                },
                60s));
            tmux_->Type(kAnswers[2]);
            tmux_->Keys({"Enter"});
        } else {
            ASSERT_NO_FATAL_FAILURE(type_line(kAnswers[2]));
        }
    }

    // All three at once from the clipboard (`clipboard` serves it until it is ended), pasted
    // at the keyboard; the terminal asks first, as the text has several lines, and Enter in
    // its dialog confirms.
    void paste_the_answers(std::optional<DesktopProgram>& clipboard) {
        const std::string display = xvfb_.Display();
        const std::string answers = folder_.Path() + "/answers";
        std::ofstream(answers) << kAnswers[0] << '\n' << kAnswers[1] << '\n' << kAnswers[2] << '\n';
        // -quiet: xclip stays, serving the selection, until its process is ended.
        clipboard.emplace(display, std::vector<std::string>{"xclip", "-quiet", "-selection",
                                                            "clipboard", "-i", answers});
        ChildStart read_back;
        read_back.argv = {"/usr/bin/xclip", "-o", "-selection", "clipboard"};
        read_back.out_path = folder_.Path() + "/pasted";
        read_back.environment = {{"DISPLAY", display}};
        ASSERT_TRUE(WaitUntil(
            [&] {
                const std::optional<int> status = RunChild(read_back, 30s);
                return status && ExitCode(*status) == 0 &&
                       ReadFile(read_back.out_path) == ReadFile(answers);
            },
            60s));
        const std::vector<XWindowId> earlier = ClientWindows(display);
        ASSERT_TRUE(PressAtKeyboard(display, {"ctrl+shift+v"}));
        XWindowId asking = 0;
        ASSERT_TRUE(WaitUntil(
            [&] {
                for (const XWindowId window : ClientWindows(display))
                    if (std::find(earlier.begin(), earlier.end(), window) == earlier.end())
                        asking = window;
                return asking != 0 && FocusedClient(display) == asking;
            },
            60s));
        ASSERT_TRUE(PressAtKeyboard(display, {"Return"}));
    }

    // Removed after everything below.
    const TestFolder folder_{"spokes-first-minute-" + std::string(GetParam().name) + "-"};
    XvfbServer xvfb_;
    std::optional<WindowManager> manager_;
    std::optional<TmuxSession> tmux_;
    std::optional<DesktopProgram> terminal_;
    XWindowId terminal_window_ = 0;
};

TEST_P(FirstMinute, QuestionsInViewPictureAboveAndEveryKeyTaken) {
    ASSERT_TRUE(xvfb_.Ok());
    manager_.emplace(xvfb_.Display(), GetParam().kind);
    ASSERT_TRUE(manager_->Ok());
    // No WINDOWID of the test's own terminal: the window's way back to the terminal is then
    // the focus it found, or what that was a dialog of.
    tmux_.emplace("env -u WINDOWID DISPLAY=" + xvfb_.Display() + " " +
                      home_in(folder_.Path() + "/home") + "PS1='$ ' bash --norc --noprofile",
                  80, 24);
    const std::vector<XWindowId> earlier = ClientWindows(xvfb_.Display());
    terminal_.emplace(
        xvfb_.Display(),
        terminal_running(GetParam().terminal, {"tmux", "-S", tmux_->Socket(), "attach"}),
        std::vector<std::pair<std::string, std::string>>{{"LC_ALL", "C.UTF-8"}});
    // The terminal's window is the one that came; it takes the keyboard.
    ASSERT_TRUE(WaitUntil(
        [&] {
            const std::vector<XWindowId> now = ClientWindows(xvfb_.Display());
            for (const XWindowId window : now)
                if (std::find(earlier.begin(), earlier.end(), window) == earlier.end())
                    terminal_window_ = window;
            return terminal_window_ != 0 && terminal_has_the_keyboard();
        },
        60s))
        << terminal_has_the_keyboard().message();
    ASSERT_TRUE(shows("$"));

    const std::string before = folder_.Path() + "/before", after = folder_.Path() + "/after";
    ASSERT_NO_FATAL_FAILURE(type_line("stty -g > " + before));
    ASSERT_TRUE(WaitUntil([&] { return !ReadFile(before).empty(); }, 60s));
    ASSERT_NO_FATAL_FAILURE(type_line(kSpokesProgram));
    const std::string display = xvfb_.Display();

    // The window exists (InitGraph has opened it) once the first question is asked; the
    // questions stay in view and keep the keyboard.
    ASSERT_TRUE(shows(kCountPrompt));
    const pid_t program = program_on(display);
    ASSERT_GT(program, 0);
    EXPECT_TRUE(Uncovered(display, terminal_window_));
    EXPECT_TRUE(terminal_has_the_keyboard());
    std::optional<TransientDialog> dialog;
    std::optional<DesktopProgram> clipboard;
    if (GetParam().answers == Answers::PastedAndConfirmed)
        ASSERT_NO_FATAL_FAILURE(paste_the_answers(clipboard));
    else
        ASSERT_NO_FATAL_FAILURE(type_the_answers(program, dialog));
    // The whole picture, 1:1, above the terminal; the keyboard still with the terminal.
    XWindowId window = 0;
    ASSERT_TRUE(WaitUntil([&] { return (window = window_of(display, program)) != 0; }, 60s));
    if (dialog) {
        // Gone just after the window came, the keyboard left on nothing (as openbox left it on
        // its own window): offered the focus, the window hands it to the terminal, the
        // window the dialog was one of. Once the dialog has left the manager's list, the
        // manager's own fallback is done.
        const XWindowId closed = dialog->Id();
        dialog->Close();
        ASSERT_TRUE(WaitUntil(
            [&] {
                const std::vector<XWindowId> clients = ClientWindows(display);
                return std::find(clients.begin(), clients.end(), closed) == clients.end();
            },
            60s));
        ASSERT_TRUE(SetFocus(display, {0}));
        ASSERT_TRUE(OfferFocus(display, window));
        EXPECT_TRUE(WaitUntil([&] { return terminal_has_the_keyboard(); }, 60s))
            << terminal_has_the_keyboard().message();
    }
    std::string difference;
    const std::optional<ShownPicture> shown = wait_for_first_picture(display, window, difference);
    ASSERT_TRUE(shown) << difference;
    EXPECT_TRUE(Uncovered(display, window));
    // Nothing typed next would reach the program otherwise.
    ASSERT_TRUE(terminal_has_the_keyboard());

    // Offered the focus while the keyboard reaches nothing (as when a dialog of the
    // terminal's closes as the window maps, and the manager offers the window the focus),
    // the window hands it back to the terminal. Not in the row where the window is then given
    // the keyboard: the manager's own fallback after the cleared focus may still be under way
    // and take it from the window again.
    const bool into_window = GetParam().keyboard == Keyboard::GivenToWindow;
    if (!into_window) {
        ASSERT_TRUE(SetFocus(display, {0}));
        ASSERT_TRUE(OfferFocus(display, window));
        EXPECT_TRUE(WaitUntil([&] { return terminal_has_the_keyboard(); }, 60s))
            << terminal_has_the_keyboard().message();
    }

    if (into_window) {
        ASSERT_TRUE(SetFocus(display, {window}));
        ASSERT_TRUE(WaitUntil([&] { return FocusedClient(display) == window; }, 60s));
    }

    // The next key starts the turning.
    ASSERT_TRUE(PressAtKeyboard(xvfb_.Display(), {"space"}));
    ASSERT_TRUE(picture_turns(xvfb_.Display(), *shown));

    // A click on the picture leaves the keyboard where it is; Ctrl+C ends the program as
    // the terminal's signal key does, the terminal's modes as they were.
    ASSERT_TRUE(click_picture(xvfb_.Display(), *shown));
    if (into_window) {
        EXPECT_EQ(FocusedClient(display), window);
    } else {
        EXPECT_TRUE(terminal_has_the_keyboard());
    }
    ASSERT_TRUE(PressAtKeyboard(xvfb_.Display(), {"ctrl+c"}));
    // The shell's next line is typed at the terminal.
    if (into_window) {
        ASSERT_TRUE(SetFocus(display, {terminal_window_}));
    }
    ASSERT_TRUE(WaitUntil([&] { return !WindowExists(display, window); }, 60s));
    ASSERT_NO_FATAL_FAILURE(type_line("echo status=$? > " + after + "; stty -g >> " + after));
    ASSERT_TRUE(
        WaitUntil([&] { return ReadFile(after).find('\n') != ReadFile(after).rfind('\n'); }, 60s));
    EXPECT_EQ(ReadFile(after), "status=130\n" + ReadFile(before));
}

// Started from the desktop menu: the installed desktop entry (Terminal=true) launched by dex,
// which opens the desktop's terminal (Debian's x-terminal-emulator, whichever it is) on the
// program. The terminal's screen is not read, nor its title, which each terminal makes its
// own: its window is followed by id, found by the process that owns it. The picture shows
// the answers were taken.
// `x_terminal`: the program that x-terminal-emulator is, as the alternative set to it would
// make it; empty for the machine's own.
void started_from_the_menu(WindowManager::Kind kind, const std::string& name,
                           const std::string& x_terminal) {
    XvfbServer xvfb(kScreenWidth, kScreenHeight);
    ASSERT_TRUE(xvfb.Ok());
    WindowManager manager(xvfb.Display(), kind);
    ASSERT_TRUE(manager.Ok());
    const std::string display = xvfb.Display();
    const TestFolder menu{"spokes-menu-" + name +
                          "-"};  // removed after the launcher and its terminal
    const std::string& folder = menu.Path();
    std::filesystem::create_directories(folder + "/applications");
    std::filesystem::create_directories(folder + "/bin");
    std::filesystem::copy_file(SPOKES_SOURCE_DIR "/data/spokes.desktop",
                               folder + "/applications/spokes.desktop",
                               std::filesystem::copy_options::overwrite_existing);
    std::error_code ignored;
    std::filesystem::remove(folder + "/bin/spokes", ignored);
    std::filesystem::create_symlink(kSpokesProgram, folder + "/bin/spokes");
    std::filesystem::remove(folder + "/bin/x-terminal-emulator", ignored);
    if (!x_terminal.empty())
        std::filesystem::create_symlink(x_terminal, folder + "/bin/x-terminal-emulator");
    const std::vector<XWindowId> before = ClientWindows(display);
    // With a session bus of its own, which some terminals (gnome-terminal's server) need;
    // it lasts until the launcher's group is ended.
    DesktopProgram launcher(
        display,
        {"dbus-run-session", "--", "sh", "-c", "dex \"$0\" && exec sleep infinity",
         folder + "/applications/spokes.desktop"},
        {{"PATH", folder + "/bin:" + std::string(std::getenv("PATH"))}, {"LC_ALL", "C.UTF-8"}});
    // The program waits for its first answer, in the terminal that has the keyboard.
    pid_t program = -1;
    ASSERT_TRUE(WaitUntil(
        [&] {
            program = program_on(display);
            return program > 0 && WaitingInPoll(program, program);
        },
        60s));
    XWindowId terminal = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
            terminal = terminal_of(display, program, before);
            return terminal != 0 && FocusedClient(display) == terminal;
        },
        60s))
        << "terminal window " << terminal << ", focus on " << FocusedClient(display);
    for (const char* answer : kAnswers) {
        ASSERT_TRUE(TypeAtKeyboard(display, answer));
        ASSERT_TRUE(PressAtKeyboard(display, {"Return"}));
    }
    XWindowId window = 0;
    ASSERT_TRUE(WaitUntil([&] { return (window = window_of(display, program)) != 0; }, 60s));
    std::string difference;
    const std::optional<ShownPicture> shown = wait_for_first_picture(display, window, difference);
    ASSERT_TRUE(shown) << difference;
    EXPECT_TRUE(Uncovered(display, window));
    EXPECT_EQ(FocusedClient(display), terminal);
    ASSERT_TRUE(PressAtKeyboard(display, {"space"}));
    ASSERT_TRUE(picture_turns(display, *shown));
    ASSERT_TRUE(click_picture(display, *shown));
    EXPECT_EQ(FocusedClient(display), terminal);
    ASSERT_TRUE(PressAtKeyboard(display, {"ctrl+c"}));
    // The program ends and its window goes. (Whether the terminal closes too is the
    // terminal's choice: some keep the tab open with the exit status on it.)
    EXPECT_TRUE(WaitUntil(
        [&] {
            return !std::filesystem::exists(ProcPath(program, "")) &&
                   !WindowExists(display, window);
        },
        60s))
        << "program " << (std::filesystem::exists(ProcPath(program, "")) ? "still runs" : "ended")
        << ", window " << (WindowExists(display, window) ? "still there" : "gone") << ", terminal "
        << (WindowExists(display, terminal) ? "still there" : "gone");
}

TEST(StartedFromTheMenu, AnswersTypedAtTheKeyboardTakenAndCtrlCEnds) {
    started_from_the_menu(WindowManager::Kind::Openbox, "machine", "");
}

// On each desktop, with x-terminal-emulator its own terminal (i3's own looks for
// x-terminal-emulator itself: there the machine's is used).
class FromTheMenu : public ::testing::TestWithParam<Desktop> {};

TEST_P(FromTheMenu, AnswersTypedAtTheKeyboardTakenAndCtrlCEnds) {
    const char* const programs[] = {"/usr/bin/xterm", "/usr/bin/gnome-terminal.wrapper",
                                    "/usr/bin/xfce4-terminal.wrapper", "/usr/bin/konsole", ""};
    started_from_the_menu(GetParam().kind, GetParam().name,
                          programs[static_cast<int>(GetParam().terminal)]);
}

// Where no window manager runs (a bare X server, or a screen of one that none manages) the
// window is mapped without taking the keyboard, and however the program ends the focus is
// where it was: nothing else would ever put it back.
enum class WayOut { CtrlC, Terminated, WindowClosed };
struct BareScreen {
    const char* name;
    int screen;  // the program's; the terminal is on screen 0
    WayOut way_out;
};
void PrintTo(const BareScreen& bare, std::ostream* os) {
    *os << bare.name;
}

class NoWindowManager : public ::testing::TestWithParam<BareScreen> {};

TEST_P(NoWindowManager, FocusNeverTakenAndAsItWasAfter) {
    XvfbServer xvfb({{kScreenWidth, kScreenHeight}, {1024, 768}});
    ASSERT_TRUE(xvfb.Ok());
    const std::string keyboard = xvfb.Display();
    const std::string display = keyboard + "." + std::to_string(GetParam().screen);
    const TestFolder home{"spokes-home-"};  // removed after the shell and the terminal
    TmuxSession tmux(
        "env DISPLAY=" + display + " " + home_in(home.Path()) + "PS1='$ ' bash --norc --noprofile",
        80, 24);
    const std::vector<XWindowId> earlier = ClientWindows(keyboard);
    DesktopProgram terminal(keyboard,
                            {"xterm", "-T", kTerminalTitle, "-geometry", "80x24+0+0", "-e", "tmux",
                             "-S", tmux.Socket(), "attach"},
                            {{"LC_ALL", "C.UTF-8"}});
    XWindowId terminal_window = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (const XWindowId window : ClientWindows(keyboard))
                if (std::find(earlier.begin(), earlier.end(), window) == earlier.end())
                    terminal_window = window;
            return terminal_window != 0;
        },
        60s));
    ASSERT_TRUE(Shows(tmux, "$"));
    // As a person would have set it with no window manager to do it: on the terminal,
    // back to the pointer's window should the terminal go.
    const KeyboardFocus before{terminal_window, kRevertToPointerRoot};
    ASSERT_TRUE(SetFocus(keyboard, before));
    ASSERT_EQ(FocusOf(keyboard), before);

    for (const std::string& line : {kSpokesProgram, std::string(kAnswers[0]),
                                    std::string(kAnswers[1]), std::string(kAnswers[2])}) {
        ASSERT_TRUE(TypeAtKeyboard(keyboard, line));
        ASSERT_TRUE(PressAtKeyboard(keyboard, {"Return"}));
    }
    pid_t program = -1;
    ASSERT_TRUE(WaitUntil([&] { return (program = program_on(display)) > 0; }, 60s));
    XWindowId window = 0;
    ASSERT_TRUE(WaitUntil([&] { return (window = window_of(display, program)) != 0; }, 60s));
    std::string difference;
    const std::optional<ShownPicture> shown = wait_for_first_picture(display, window, difference);
    ASSERT_TRUE(shown) << difference;
    EXPECT_EQ(FocusOf(keyboard), before) << "the window took the keyboard";
    ASSERT_TRUE(PressAtKeyboard(keyboard, {"space"}));
    ASSERT_TRUE(picture_turns(display, *shown));

    switch (GetParam().way_out) {
        case WayOut::CtrlC:
            ASSERT_TRUE(PressAtKeyboard(keyboard, {"ctrl+c"}));
            break;
        case WayOut::Terminated:
            ASSERT_EQ(kill(program, SIGTERM), 0);
            break;
        case WayOut::WindowClosed:
            // The program goes on without its window; Ctrl+C ends it.
            ASSERT_TRUE(CloseWindow(display, kWindowTitle));
            ASSERT_TRUE(WaitUntil([&] { return !WindowExists(display, window); }, 60s));
            EXPECT_EQ(FocusOf(keyboard), before);
            ASSERT_TRUE(PressAtKeyboard(keyboard, {"ctrl+c"}));
            break;
    }
    ASSERT_TRUE(WaitUntil([&] { return !std::filesystem::exists(ProcPath(program, "")); }, 60s));
    EXPECT_EQ(FocusOf(keyboard), before);
    EXPECT_TRUE(Shows(tmux, "$"));
}

INSTANTIATE_TEST_SUITE_P(Bare, NoWindowManager,
                         ::testing::Values(BareScreen{"ctrl_c", 0, WayOut::CtrlC},
                                           BareScreen{"terminated", 0, WayOut::Terminated},
                                           BareScreen{"window_closed", 0, WayOut::WindowClosed},
                                           BareScreen{"second_screen_ctrl_c", 1, WayOut::CtrlC}),
                         [](const auto& info) { return std::string(info.param.name); });

const Desktop kOwnTerminals[] = {
    {"openbox_xterm", WindowManager::Kind::Openbox, Terminal::Xterm},
    {"mutter_gnome_terminal", WindowManager::Kind::Mutter, Terminal::GnomeTerminal},
    {"xfwm4_xfce4_terminal", WindowManager::Kind::Xfwm4, Terminal::Xfce4Terminal},
    {"i3_sensible_terminal", WindowManager::Kind::I3, Terminal::I3Sensible},
    {"kwin_konsole", WindowManager::Kind::Kwin, Terminal::Konsole},
};

INSTANTIATE_TEST_SUITE_P(
    Desktops, FirstMinute,
    ::testing::Values(kOwnTerminals[0], kOwnTerminals[1], kOwnTerminals[2], kOwnTerminals[3],
                      kOwnTerminals[4],
                      Desktop{"openbox_keys_into_the_window", WindowManager::Kind::Openbox,
                              Terminal::Xterm, Keyboard::GivenToWindow},
                      Desktop{"openbox_dialog_closing_as_it_maps", WindowManager::Kind::Openbox,
                              Terminal::Xterm, Keyboard::WithTerminal, Answers::ThirdUnderADialog},
                      Desktop{"openbox_xfce4_terminal_paste_confirmed",
                              WindowManager::Kind::Openbox, Terminal::Xfce4Terminal,
                              Keyboard::WithTerminal, Answers::PastedAndConfirmed}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Desktops, FromTheMenu, ::testing::ValuesIn(kOwnTerminals),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
