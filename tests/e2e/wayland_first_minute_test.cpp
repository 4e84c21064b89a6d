// A person's first minute under the Wayland desktops, each with its own terminal: the
// compositor nested in a private Xvfb, every key typed at the X server's keyboard, the
// terminal's screen read back through tmux and the window's pixels from the X screen.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/graph/core/surface.h"
#include "tests/support/nested_desktop.h"
#include "tests/support/picture_model.h"
#include "tests/support/probe_session.h"
#include "tests/support/program_session.h"
#include "tests/support/tmux_session.h"
#include "tests/support/xserver.h"

namespace {

// The terminal is found on the screen by the background tmux gives its pane, colour 60 of
// the 256-colour cube.
constexpr const char* kTerminalColour = "bg=colour60";

enum class Terminal { Foot, WestonTerminal, GnomeTerminal, Konsole };

const char* terminal_name(Terminal terminal) {
    switch (terminal) {
        case Terminal::Foot:
            return "foot";
        case Terminal::WestonTerminal:
            return "weston_terminal";
        case Terminal::GnomeTerminal:
            return "gnome_terminal";
        case Terminal::Konsole:
            return "konsole";
    }
    return "";
}

// Colour 60 in the terminal's palette: the common cube's steps (0, 95, 135, ...), or
// weston-terminal's, in sixths of 255 (0, 42, 85, ...).
std::uint32_t terminal_background(Terminal terminal) {
    return terminal == Terminal::WestonTerminal ? 0x2A2A55 : 0x5F5F87;
}

// The terminal attached to the tmux server at `socket`, a client of the compositor `name`,
// its scripts in `folder` (its settings in DesktopProgram's own).
struct TerminalWindow {
    TerminalWindow(Terminal terminal, const DisplayName& name, const std::string& socket,
                   const std::string& folder) {
        std::vector<std::pair<std::string, std::string>> environment{
            {"DISPLAY", ""},
            {"XDG_RUNTIME_DIR", name.wayland_runtime_dir},
            {"WAYLAND_DISPLAY", name.wayland_socket},
            {"LANG", "C.UTF-8"}};
        const std::vector<std::string> attach{"tmux", "-S", socket, "attach-session"};
        std::vector<std::string> arguments;
        switch (terminal) {
            case Terminal::Foot:
                arguments = {"foot", "--config=/dev/null", "--window-size-pixels=640x400"};
                arguments.insert(arguments.end(), attach.begin(), attach.end());
                break;
            case Terminal::WestonTerminal: {
                // It runs one program, with no arguments: a script that attaches.
                const std::string script = folder + "/attach";
                std::ofstream(script)
                    << "#!/bin/sh\nexec tmux -S '" << socket << "' attach-session\n";
                chmod(script.c_str(), 0755);
                arguments = {"weston-terminal", "--shell=" + script};
                break;
            }
            case Terminal::GnomeTerminal:
                // Its server is started on a session bus of the terminal's own; --wait keeps
                // the client while the window lasts, so the group's end ends them all.
                arguments = {"dbus-run-session", "--", "gnome-terminal", "--wait", "--"};
                arguments.insert(arguments.end(), attach.begin(), attach.end());
                environment.emplace_back("GDK_BACKEND", "wayland");
                break;
            case Terminal::Konsole:
                arguments = {"dbus-run-session", "--", "konsole", "--nofork", "-e"};
                arguments.insert(arguments.end(), attach.begin(), attach.end());
                environment.emplace_back("QT_QPA_PLATFORM", "wayland");
                break;
        }
        program = std::make_unique<DesktopProgram>("", arguments, environment);
    }
    std::unique_ptr<DesktopProgram> program;
};

// The terminal as the screen shows it: its background colour, and the area it had once
// it had settled at the start.
struct TerminalOnScreen {
    std::string display;
    std::uint32_t background = 0;
    long area = 0;

    long Pixels(const Screenshot& shot) const {
        long seen = 0;
        for (const std::uint32_t pixel : shot.rgb) seen += pixel == background;
        return seen;
    }

    // The area, the same in two screens in a row and more than a few rows of cells; false
    // when it did not settle.
    bool Settle() {
        long last = -1;
        return wait_for_capture(display, "", [&](const Screenshot& shot) {
                   const long seen = Pixels(shot);
                   const bool settled = seen == last && seen >= 200L * 100;
                   last = seen;
                   if (settled) {
                       area = seen;
                       return std::string();
                   }
                   return "the terminal's background is on " + std::to_string(seen) + " pixels";
               }) == "";
    }

    // Waits until the screen shows the terminal, not covered: three quarters of its area
    // at least in its background colour (the text takes some). Where it is, on the screen.
    std::string WaitInView(Rect* where = nullptr) const {
        return wait_for_capture(display, "", [&](const Screenshot& shot) {
            const long seen = Pixels(shot);
            if (seen * 4 < 3 * area)
                return "the terminal's background is on " + std::to_string(seen) + " pixels of " +
                       std::to_string(area);
            if (where != nullptr) {
                *where = Rect{};
                for (int y = 0; y < shot.height; y++)
                    for (int x = 0; x < shot.width; x++)
                        if (shot.At(x, y) == background) where->Include(Rect{x, y, x + 1, y + 1});
            }
            return std::string();
        });
    }

    // Gives the terminal the keyboard as a person does, with a click on it once it is in
    // view (weston gives it none when a window above it goes, and fades that window out).
    // The pointer is then left at the output's top left corner, where the window has no
    // picture (weston and mutter go on drawing it where it left their output).
    bool Click() const {
        Rect seen{};
        return WaitInView(&seen).empty() &&
               ::Click(display, (seen.left + seen.right) / 2, (seen.top + seen.bottom) / 2) &&
               MovePointer(display, 1, 1) && MovePointer(display, 1200, 1000);
    }
};

// The row after the last one holding `command`, once it is there.
std::string row_after(TmuxSession& tmux, const std::string& command) {
    std::string found;
    tmux.WaitUntil([&] {
        const std::vector<std::string> rows = tmux.Rows();
        for (std::size_t i = rows.size(); i-- > 1;)
            if (rows[i - 1].find(command) != std::string::npos) {
                found = rows[i];
                return !found.empty();
            }
        return false;
    });
    return found;
}

bool screen_shows(TmuxSession& tmux, const std::string& text) {
    return tmux.WaitUntil([&] {
        for (const std::string& row : tmux.Rows())
            if (row.find(text) != std::string::npos) return true;
        return false;
    });
}

struct FirstMinuteCase {
    Desktop desktop;
    Terminal terminal;
    int click_x, click_y;  // a point of the screen in the program's window
};

std::string case_name(const FirstMinuteCase& c) {
    return std::string(desktop_name(c.desktop)) + "_" + terminal_name(c.terminal);
}

void PrintTo(const FirstMinuteCase& c, std::ostream* os) {
    *os << case_name(c);
}

class FirstMinuteUnder : public ::testing::TestWithParam<FirstMinuteCase> {};

// A real terminal in the compositor, showing a tmux session, the command and every key
// typed at the X server's keyboard, which the compositor passes to the client it gives the
// keyboard. While the questions are asked the terminal is in view and takes every answer;
// after the third the whole picture is on the screen one to one (its size is the one the
// probe's window got in the same place a moment before); the next key, typed into the
// window the compositor has given the keyboard to, starts the turning; and Ctrl+C typed
// after a click on the picture ends the program, the terminal's modes as they were.
TEST_P(FirstMinuteUnder, TerminalInViewEveryAnswerTakenThenThePictureAndItsKeys) {
    const FirstMinuteCase& c = GetParam();
    NestedDesktop nested(c.desktop);
    ASSERT_TRUE(nested.Ok());
    const std::string& x = nested.x.Display();
    ASSERT_TRUE(park_pointer(x));
    const DisplayName name = nested.Name();
    // The shell has the desktop's variables, as a terminal started there gives it.
    TmuxSession tmux("env -u DISPLAY XDG_RUNTIME_DIR=" + name.wayland_runtime_dir +
                         " WAYLAND_DISPLAY=" + name.wayland_socket + " /bin/sh",
                     80, 24);
    // Every terminal here has the 256 colours, whatever its TERM says.
    tmux.Command({"set-option", "-s", "-a", "terminal-features", ",*:256"});
    tmux.Command({"set-option", "-g", "window-style", kTerminalColour});
    tmux.Command({"set-option", "-g", "status", "off"});
    const TestFolder folder{"spokes-first-"};
    ASSERT_FALSE(folder.Path().empty());
    const TerminalWindow terminal(c.terminal, name, tmux.Socket(), folder.Path());
    // A desktop's own terminal can take longer than a probe to start on a loaded machine
    // (gnome-terminal's server over its session bus): the first minute's bound.
    ASSERT_TRUE(tmux.WaitUntil([&] { return tmux.Attached(); }, std::chrono::seconds(60)));
    TerminalOnScreen on_screen{x, terminal_background(c.terminal)};
    ASSERT_TRUE(on_screen.Settle());
    // Where the pointer is left, and a compositor may go on drawing it.
    const Rect pointer{0, 0, 64, 64};

    const std::string path = dump_path("first_" + case_name(c));
    std::optional<Surface> tile;
    {
        Probe probe(name, path);
        tile = open_probe(probe, path).copy;
        ASSERT_TRUE(tile.has_value()) << probe.ReadAllErrors();
        ASSERT_EQ(wait_for_picture(x, *tile, true, pointer), "");
        probe.CloseInput();
        EXPECT_EQ(probe.ReadLine(), "held");
        EXPECT_EQ(probe.Wait(), 0);
        std::remove(path.c_str());
    }
    ASSERT_EQ(wait_for_picture(x, *tile, false, pointer), "");

    ASSERT_TRUE(FocusLargestWindow(x));
    ASSERT_TRUE(on_screen.Click());
    const std::string modes_command = "stty -g | cksum";
    ASSERT_TRUE(TypeAtKeyboard(x, modes_command + "\n"));
    const std::string modes = row_after(tmux, modes_command);
    ASSERT_NE(modes, "") << ::testing::PrintToString(tmux.Rows());

    // How the program ended, on the screen if it ends before its time.
    ASSERT_TRUE(TypeAtKeyboard(x, kSpokesProgram + "; echo ended with $?\n"));
    const struct {
        const char* prompt;
        const char* answer;
    } answers[] = {{kCountPrompt, "12"}, {kDistancePrompt, "100"}, {kDelayPrompt, "30000"}};
    for (const auto& step : answers) {
        ASSERT_TRUE(screen_shows(tmux, step.prompt)) << ::testing::PrintToString(tmux.Rows());
        EXPECT_EQ(on_screen.WaitInView(), "") << step.prompt;
        ASSERT_TRUE(TypeAtKeyboard(x, std::string(step.answer) + "\n"));
    }
    for (const auto& [prompt, answer] : answers) {
        const std::string taken =
            std::string(prompt) + (prompt == kDelayPrompt ? " " : "  ") + answer;
        EXPECT_TRUE(screen_shows(tmux, taken)) << taken << "\n"
                                               << ::testing::PrintToString(tmux.Rows());
    }

    SpokeModel model(tile->width, tile->height, 12, 100.0);
    model.circle();
    ASSERT_EQ(wait_for_picture(x, model.surface(), true, pointer), "")
        << ::testing::PrintToString(tmux.Rows());
    ASSERT_TRUE(PressAtKeyboard(x, {"space"}));
    EXPECT_EQ(wait_for_picture(x, model.surface(), false, pointer), "");

    ASSERT_TRUE(Click(x, c.click_x, c.click_y));
    ASSERT_TRUE(PressAtKeyboard(x, {"ctrl+c"}));
    ASSERT_TRUE(tmux.WaitUntil([&] { return tmux.Foreground() == "sh"; }, std::chrono::seconds(60)))
        << tmux.Foreground();
    ASSERT_EQ(on_screen.WaitInView(), "");
    ASSERT_TRUE(on_screen.Click());
    ASSERT_TRUE(TypeAtKeyboard(x, modes_command + "\n"));
    EXPECT_EQ(row_after(tmux, modes_command), modes);
}

// The program's window is maximised over the output under weston, mutter and kwin, and
// tiled beside the terminal, on the right, under sway.
INSTANTIATE_TEST_SUITE_P(
    Desktops, FirstMinuteUnder,
    ::testing::Values(FirstMinuteCase{Desktop::Weston, Terminal::Foot, 512, 450},
                      FirstMinuteCase{Desktop::Weston, Terminal::WestonTerminal, 512, 450},
                      FirstMinuteCase{Desktop::Sway, Terminal::Foot, 768, 400},
                      FirstMinuteCase{Desktop::Mutter, Terminal::Foot, 512, 450},
                      FirstMinuteCase{Desktop::Mutter, Terminal::GnomeTerminal, 512, 450},
                      FirstMinuteCase{Desktop::Kwin, Terminal::Konsole, 512, 450}),
    [](const auto& info) { return case_name(info.param); });

}  // namespace
