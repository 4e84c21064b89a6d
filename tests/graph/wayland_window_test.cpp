// The native Wayland window as the user meets it: real compositors nested in a private Xvfb,
// the window found on the X screen pixel for pixel against the probe's off-screen copy.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/graph/surface.h"
#include "tests/graph/probe_session.h"
#include "tests/support/picture_model.h"
#include "tests/support/program_session.h"
#include "tests/support/pty_session.h"
#include "tests/support/tmux_session.h"
#include "tests/support/xserver.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The off-screen copy the probe dumped, after it answered with the sizes and "ready".
struct Opened {
    std::optional<std::string> info;
    std::optional<Surface> copy;
};

Opened open_probe(Probe& probe, const std::string& path) {
    Opened opened;
    opened.info = probe.ReadLine();
    if (probe.ReadLine() == std::optional<std::string>("ready")) opened.copy = read_dump(path);
    return opened;
}

std::string sizes_line(const Surface& surface) {
    return "9 2 " + std::to_string(surface.width - 1) + " " + std::to_string(surface.height - 1);
}

// Waits until the picture is on the X screen (`shown`) or gone from it, the pixels in
// `ignored` aside.
std::string wait_for_picture(const std::string& display, const Surface& picture, bool shown,
                             const Rect& ignored = {}) {
    return wait_for_capture(display, "", [&](const Screenshot& shot) {
        const std::string found = FindOnScreen(shot, picture, ignored);
        if (found.empty() == shown) return std::string();
        return shown ? found : std::string("the picture is still on the screen");
    });
}

enum class Desktop { Weston, Sway, Mutter };

// One of the compositors, its 1024 x 768 output in an Xvfb with room beside it for the
// pointer, which a compositor draws into its output while the pointer is over it.
struct NestedDesktop {
    explicit NestedDesktop(Desktop desktop) : x(1280, 1024) {
        if (!x.Ok()) return;
        if (desktop == Desktop::Weston) {
            weston = std::make_unique<WaylandCompositor>(WaylandCompositor::Backend::X11,
                                                         x.Display(), 1024, 768);
        } else {
            other = std::make_unique<NestedCompositor>(desktop == Desktop::Sway
                                                           ? NestedCompositor::Kind::Sway
                                                           : NestedCompositor::Kind::Mutter,
                                                       x.Display());
        }
    }
    bool Ok() const { return x.Ok() && (weston ? weston->Ok() : other && other->Ok()); }
    DisplayName Name() const {
        return weston ? DisplayName{"", weston->RuntimeDir(), weston->Socket()}
                      : DisplayName{"", other->RuntimeDir(), other->Socket()};
    }

    XvfbServer x;
    std::unique_ptr<WaylandCompositor> weston;
    std::unique_ptr<NestedCompositor> other;
};

const char* desktop_name(Desktop desktop) {
    switch (desktop) {
        case Desktop::Weston:
            return "weston";
        case Desktop::Sway:
            return "sway";
        case Desktop::Mutter:
            return "mutter";
    }
    return "";
}

class WaylandWindowUnder : public ::testing::TestWithParam<Desktop> {};

// The surface is the size the compositor gave the window (a tiling compositor's tile, given
// only once the window has its first buffer), shown one to one; closed by the user, the
// window goes and the program draws on; Ctrl+C ends it.
TEST_P(WaylandWindowUnder, ShowsThePictureOneToOneGoesOnAfterACloseAndEndsOnCtrlC) {
    const Desktop desktop = GetParam();
    NestedDesktop nested(desktop);
    ASSERT_TRUE(nested.Ok());
    ASSERT_TRUE(MovePointer(nested.x.Display(), 1200, 1000));
    const std::string path = dump_path(desktop_name(desktop));
    Probe probe(nested.Name(), path);
    const Opened opened = open_probe(probe, path);
    ASSERT_TRUE(opened.copy.has_value()) << probe.ReadAllErrors();
    EXPECT_EQ(opened.info, sizes_line(*opened.copy));
    // mutter draws its pointer into its output, where the pointer last was or at the
    // output's origin before it came, which the window's title bar covers.
    const Rect pointer = desktop == Desktop::Mutter ? Rect{0, 0, 64, 64} : Rect{};
    EXPECT_EQ(wait_for_picture(nested.x.Display(), *opened.copy, true, pointer), "");

    // Closed as the user closes it: sway's kill command, mutter's Alt+F4, and under weston
    // (which has no key for it) the close button of the frame the window draws itself: a
    // title bar just above the picture, which reaches the foot of the output, the button
    // at its right end.
    if (desktop == Desktop::Weston) {
        const int title_bar_middle = 768 - opened.copy->height - 12;
        ASSERT_TRUE(Click(nested.x.Display(), 1024 - 14, title_bar_middle));
        ASSERT_TRUE(MovePointer(nested.x.Display(), 1200, 1000));
    } else if (desktop == Desktop::Sway) {
        ASSERT_TRUE(nested.other->Run({"swaymsg", "kill"}));
    } else if (desktop == Desktop::Mutter) {
        ASSERT_TRUE(MovePointer(nested.x.Display(), 512, 384));
        ASSERT_TRUE(nested.other->Run({"xdotool", "key", "alt+F4"}));
        ASSERT_TRUE(MovePointer(nested.x.Display(), 1200, 1000));
    }
    EXPECT_EQ(wait_for_picture(nested.x.Display(), *opened.copy, false, pointer), "");
    probe.Send("draw\n");
    EXPECT_EQ(probe.ReadLine(), "drawn");
    EXPECT_TRUE(probe.Running());

    probe.Signal(SIGINT);
    EXPECT_EQ(probe.ReadLine(), "held");
    probe.CloseInput();
    EXPECT_EQ(probe.Wait(), -1);
    EXPECT_EQ(probe.EndingSignal(), SIGINT);
    std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Desktops, WaylandWindowUnder,
                         ::testing::Values(Desktop::Weston, Desktop::Sway, Desktop::Mutter),
                         [](const auto& info) { return std::string(desktop_name(info.param)); });

// A person's first minute: a real terminal (foot, showing a tmux session read back through
// its socket) in the compositor, the command and every key typed at the X server's keyboard,
// which the compositor passes to the client it gives the keyboard. While the questions are
// asked the terminal is in view and takes every answer; after the third the whole picture is
// on the screen one to one (its size is the one the probe's window got in the same place a
// moment before); the next key, typed into the window the compositor has given the keyboard
// to, starts the turning; and Ctrl+C typed after a click on the picture ends the program,
// the terminal's modes as they were.
constexpr std::uint32_t kTerminalBackground = 0x203040;  // foot's, as set below
constexpr int kTerminalWidth = 640, kTerminalHeight = 400;

// Waits until the screen shows the terminal, not covered: three quarters of its area at
// least in its background colour (its text takes the rest).
std::string wait_for_terminal(const std::string& display) {
    return wait_for_capture(display, "", [](const Screenshot& shot) {
        long seen = 0;
        for (const std::uint32_t pixel : shot.rgb) seen += pixel == kTerminalBackground;
        if (seen * 4 >= 3L * kTerminalWidth * kTerminalHeight) return std::string();
        return "the terminal's background is on " + std::to_string(seen) + " pixels";
    });
}

// Gives the terminal the keyboard as a person does, with a click on it (weston gives it
// none when a window above it goes). The pointer is then left at the output's top left
// corner, where the window has no picture (weston and mutter go on drawing it where it
// left their output).
bool click_the_terminal(const std::string& display) {
    const std::optional<Screenshot> shot = Capture(display, "");
    if (!shot) return false;
    Rect seen{};
    for (int y = 0; y < shot->height; y++)
        for (int x = 0; x < shot->width; x++)
            if (shot->At(x, y) == kTerminalBackground) seen.Include(Rect{x, y, x + 1, y + 1});
    return !seen.Empty() &&
           Click(display, (seen.left + seen.right) / 2, (seen.top + seen.bottom) / 2) &&
           MovePointer(display, 1, 1) && MovePointer(display, 1200, 1000);
}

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

struct FirstMinuteCase {
    Desktop desktop;
    int click_x, click_y;  // a point of the screen in the program's window
};

void PrintTo(const FirstMinuteCase& c, std::ostream* os) {
    *os << desktop_name(c.desktop);
}

class FirstMinuteUnder : public ::testing::TestWithParam<FirstMinuteCase> {};

TEST_P(FirstMinuteUnder, TerminalInViewEveryAnswerTakenThenThePictureAndItsKeys) {
    const FirstMinuteCase& c = GetParam();
    NestedDesktop nested(c.desktop);
    ASSERT_TRUE(nested.Ok());
    const std::string& x = nested.x.Display();
    ASSERT_TRUE(MovePointer(x, 1200, 1000));
    const DisplayName name = nested.Name();
    // The shell has the desktop's variables, as a terminal started there gives it.
    TmuxSession tmux("env -u DISPLAY XDG_RUNTIME_DIR=" + name.wayland_runtime_dir +
                         " WAYLAND_DISPLAY=" + name.wayland_socket + " /bin/sh",
                     80, 24);
    // foot with no configuration of the user's, its background known to find it by.
    DesktopProgram foot(
        "",
        {"foot", "--config=/dev/null",
         "--window-size-pixels=" + std::to_string(kTerminalWidth) + "x" +
             std::to_string(kTerminalHeight),
         "--override=colors.background=203040", "tmux", "-S", tmux.Socket(), "attach-session"},
        {{"DISPLAY", ""},
         {"XDG_RUNTIME_DIR", name.wayland_runtime_dir},
         {"WAYLAND_DISPLAY", name.wayland_socket}});
    ASSERT_TRUE(tmux.WaitUntil([&] { return tmux.Attached(); }, kPatience));
    ASSERT_EQ(wait_for_terminal(x), "");
    // Where the pointer is left, and a compositor may go on drawing it.
    const Rect pointer{0, 0, 64, 64};

    const std::string path = dump_path(std::string("first_") + desktop_name(c.desktop));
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
    ASSERT_TRUE(click_the_terminal(x));
    const std::string modes_command = "stty -g | cksum";
    ASSERT_TRUE(TypeAtKeyboard(x, modes_command + "\n"));
    const std::string modes = row_after(tmux, modes_command);
    ASSERT_NE(modes, "") << ::testing::PrintToString(tmux.Rows());

    ASSERT_TRUE(TypeAtKeyboard(x, kSpokesProgram + "\n"));
    const struct {
        const char* prompt;
        const char* answer;
    } answers[] = {{kCountPrompt, "12"}, {kDistancePrompt, "100"}, {kDelayPrompt, "30000"}};
    for (const auto& step : answers) {
        ASSERT_TRUE(tmux.WaitUntil([&] {
            for (const std::string& row : tmux.Rows())
                if (row.find(step.prompt) != std::string::npos) return true;
            return false;
        })) << ::testing::PrintToString(tmux.Rows());
        EXPECT_EQ(wait_for_terminal(x), "") << step.prompt;
        ASSERT_TRUE(TypeAtKeyboard(x, std::string(step.answer) + "\n"));
    }
    for (const auto& [prompt, answer] : answers) {
        const std::string taken =
            std::string(prompt) + (prompt == kDelayPrompt ? " " : "  ") + answer;
        EXPECT_TRUE(tmux.WaitUntil([&] {
            for (const std::string& row : tmux.Rows())
                if (row.find(taken) != std::string::npos) return true;
            return false;
        })) << taken
            << "\n"
            << ::testing::PrintToString(tmux.Rows());
    }

    SpokeModel model(tile->width, tile->height, 12, 100.0);
    model.circle();
    ASSERT_EQ(wait_for_picture(x, model.surface(), true, pointer), "");
    ASSERT_TRUE(PressAtKeyboard(x, {"space"}));
    EXPECT_EQ(wait_for_picture(x, model.surface(), false, pointer), "");

    ASSERT_TRUE(Click(x, c.click_x, c.click_y));
    ASSERT_TRUE(PressAtKeyboard(x, {"ctrl+c"}));
    ASSERT_TRUE(tmux.WaitUntil([&] { return tmux.Foreground() == "sh"; }, kPatience))
        << tmux.Foreground();
    ASSERT_EQ(wait_for_terminal(x), "");
    ASSERT_TRUE(click_the_terminal(x));
    ASSERT_TRUE(TypeAtKeyboard(x, modes_command + "\n"));
    EXPECT_EQ(row_after(tmux, modes_command), modes);
}

// The program's window is maximised over the output under weston and mutter, and tiled
// beside the terminal, on the right, under sway.
INSTANTIATE_TEST_SUITE_P(Desktops, FirstMinuteUnder,
                         ::testing::Values(FirstMinuteCase{Desktop::Weston, 512, 450},
                                           FirstMinuteCase{Desktop::Sway, 768, 400},
                                           FirstMinuteCase{Desktop::Mutter, 512, 450}),
                         [](const auto& info) {
                             return std::string(desktop_name(info.param.desktop));
                         });

// The built program with its three answers pasted at once needs the size within
// milliseconds of its window's opening, before sway has tiled the window (sway tiles it
// once it has a first picture): the picture must still be the tile's, one to one. The
// tile's size is the one the probe's window got in the same place a moment before, itself
// checked on the screen.
TEST(WaylandWindow, AnswersPastedAtOnceUnderSwayGiveThePictureOfTheTile) {
    NestedDesktop nested(Desktop::Sway);
    ASSERT_TRUE(nested.Ok());
    ASSERT_TRUE(MovePointer(nested.x.Display(), 1200, 1000));
    const std::string path = dump_path("tile");
    std::optional<Surface> tile;
    {
        Probe probe(nested.Name(), path);
        tile = open_probe(probe, path).copy;
        ASSERT_TRUE(tile.has_value()) << probe.ReadAllErrors();
        ASSERT_EQ(wait_for_picture(nested.x.Display(), *tile, true), "");
        probe.CloseInput();
        EXPECT_EQ(probe.ReadLine(), "held");
        EXPECT_EQ(probe.Wait(), 0);
        std::remove(path.c_str());
    }
    EXPECT_EQ(wait_for_picture(nested.x.Display(), *tile, false), "");

    PtyOptions options;
    options.env = {"DISPLAY=", "WAYLAND_DISPLAY=" + nested.other->Socket(),
                   "XDG_RUNTIME_DIR=" + nested.other->RuntimeDir(), "LC_ALL=C.UTF-8"};
    PtySession session(kSpokesProgram, {}, options);
    ASSERT_TRUE(session.WaitForText(kCountPrompt, 20s)) << session.Screen();
    // A long pause holds the first picture still.
    session.Send("12\r200\r30000\r");
    SpokeModel model(tile->width, tile->height, 12, 200.0);
    model.circle();
    EXPECT_EQ(wait_for_picture(nested.x.Display(), model.surface(), true), "");
}

// On an output of scale 2 the surface has the device pixels of the client area, and each
// of its pixels is one pixel of the screen.
TEST(WaylandWindow, OnAnOutputOfScaleTwoShowsEachPixelAsOneDevicePixel) {
    XvfbServer x(2048, 1536);
    ASSERT_TRUE(x.Ok());
    WaylandCompositor weston(WaylandCompositor::Backend::X11, x.Display(), 1024, 768,
                             WaylandCompositor::XWayland::No, 2);
    ASSERT_TRUE(weston.Ok());
    ASSERT_TRUE(MovePointer(x.Display(), 400, 4));
    const std::string path = dump_path("scaled");
    Probe probe(DisplayName{"", weston.RuntimeDir(), weston.Socket()}, path);
    const Opened opened = open_probe(probe, path);
    ASSERT_TRUE(opened.copy.has_value()) << probe.ReadAllErrors();
    EXPECT_EQ(opened.info, sizes_line(*opened.copy));
    // The whole width of the output, in device pixels; the height less weston's panel.
    EXPECT_EQ(opened.copy->width, 2048);
    EXPECT_EQ(opened.copy->height % 2, 0);
    EXPECT_EQ(wait_for_picture(x.Display(), *opened.copy, true), "");
    std::remove(path.c_str());
}

// Moved between outputs of scale 1 and 2 (sway's two outputs side by side), the window
// keeps the picture it has: on the output of scale 2 reduced into the device pixels of the
// tile it gets there, nothing lost, and back on the first output one to one again. The
// tile's size there is the one the probe's window got there a moment before.
TEST(WaylandWindow, MovedToAnOutputOfAnotherScaleKeepsThePicture) {
    XvfbServer x(2048 + 256, 1024);
    ASSERT_TRUE(x.Ok());
    NestedCompositor sway(NestedCompositor::Kind::Sway, x.Display(), 2,
                          "output X11-1 pos 0 0 scale 1\noutput X11-2 pos 1024 0 scale 2\n");
    ASSERT_TRUE(sway.Ok());
    ASSERT_TRUE(MovePointer(x.Display(), 2200, 1000));
    const DisplayName name{"", sway.RuntimeDir(), sway.Socket()};
    const std::string path = dump_path("outputs");

    ASSERT_TRUE(sway.Run({"swaymsg", "focus", "output", "X11-2"}));
    std::optional<Surface> tile;
    {
        Probe probe(name, path);
        tile = open_probe(probe, path).copy;
        ASSERT_TRUE(tile.has_value()) << probe.ReadAllErrors();
        EXPECT_EQ(wait_for_picture(x.Display(), *tile, true), "");
        probe.CloseInput();
        EXPECT_EQ(probe.ReadLine(), "held");
        EXPECT_EQ(probe.Wait(), 0);
    }

    ASSERT_TRUE(sway.Run({"swaymsg", "focus", "output", "X11-1"}));
    Probe probe(name, path);
    const Opened opened = open_probe(probe, path);
    ASSERT_TRUE(opened.copy.has_value()) << probe.ReadAllErrors();
    const Surface& picture = *opened.copy;
    EXPECT_EQ(wait_for_picture(x.Display(), picture, true), "");
    // Reduced on the way: the tile of scale 2 has fewer device pixels both ways.
    ASSERT_LT(tile->width, picture.width);
    ASSERT_LT(tile->height, picture.height);

    ASSERT_TRUE(
        sway.Run({"swaymsg", "[app_id=spokes]", "move", "container", "to", "output", "X11-2"}));
    EXPECT_EQ(wait_for_picture(x.Display(), ShownReduced(picture, tile->width, tile->height), true),
              "");
    ASSERT_TRUE(
        sway.Run({"swaymsg", "[app_id=spokes]", "move", "container", "to", "output", "X11-1"}));
    EXPECT_EQ(wait_for_picture(x.Display(), picture, true), "");
    probe.CloseInput();
    EXPECT_EQ(probe.ReadLine(), "held");
    EXPECT_EQ(probe.Wait(), 0);
    std::remove(path.c_str());
}

// The compositor gone under the window, at a prompt and while the spokes turn with no
// pause: as when the X server goes, the program says so on a row of its own, restores the
// terminal and exits with 1.
TEST(WaylandWindow, CompositorEndedUnderItSaysSoRestoresAndExitsWithOne) {
    for (const char* answers : {"12", "4\r100\r0\r "}) {
        SCOPED_TRACE(answers);
        XvfbServer x(1024, 768);
        ASSERT_TRUE(x.Ok());
        auto weston = std::make_unique<WaylandCompositor>(WaylandCompositor::Backend::X11,
                                                          x.Display(), 1024, 768);
        ASSERT_TRUE(weston->Ok());
        PtyOptions options;
        options.env = {"DISPLAY=", "WAYLAND_DISPLAY=" + weston->Socket(),
                       "XDG_RUNTIME_DIR=" + weston->RuntimeDir(), "LC_ALL=C.UTF-8"};
        PtySession session(kSpokesProgram, {}, options);
        ASSERT_TRUE(session.WaitForText(kCountPrompt, 20s)) << session.Screen();
        session.Send(answers);
        ASSERT_TRUE(session.WaitForText(
            answers[2] == '\0' ? std::string(kCountPrompt) + "  12" : std::string("delay - "), 10s))
            << session.Screen();
        std::this_thread::sleep_for(300ms);  // the key read and the spokes turning
        weston.reset();
        const int status = session.WaitExit();
        ASSERT_TRUE(WIFEXITED(status)) << status << "\n" << session.Screen();
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_NE(session.Output().find("\r\nGraphics error: the connection to the Wayland "
                                        "compositor was lost\r\n"),
                  std::string::npos)
            << session.Output();
        EXPECT_TRUE(SameModes(session.ModesNow(), session.ModesAtStart()));
    }
}

// With both a Wayland display and an X display (weston's Xwayland) named, as a desktop
// session names them, the window is a Wayland window; SDL_VIDEODRIVER=x11 still takes X11.
TEST(WaylandWindow, IsPreferredToXwaylandUnlessTheUserChoosesX11) {
    XvfbServer x(1024, 768);
    ASSERT_TRUE(x.Ok());
    WaylandCompositor weston(WaylandCompositor::Backend::X11, x.Display(), 1024, 768,
                             WaylandCompositor::XWayland::Yes);
    ASSERT_TRUE(weston.Ok());
    ASSERT_FALSE(weston.XDisplay().empty());
    ASSERT_TRUE(MovePointer(x.Display(), 200, 2));
    const std::string path = dump_path("preferred");
    {
        Probe probe(DisplayName{weston.XDisplay(), weston.RuntimeDir(), weston.Socket()}, path);
        const Opened opened = open_probe(probe, path);
        ASSERT_TRUE(opened.copy.has_value()) << probe.ReadAllErrors();
        EXPECT_EQ(wait_for_picture(x.Display(), *opened.copy, true), "");
        EXPECT_FALSE(WindowExists(weston.XDisplay(), "spokes"));
    }
    Probe probe(
        DisplayName{
            weston.XDisplay(), weston.RuntimeDir(), weston.Socket(), {{"SDL_VIDEODRIVER", "x11"}}},
        path);
    const Opened opened = open_probe(probe, path);
    ASSERT_TRUE(opened.copy.has_value()) << probe.ReadAllErrors();
    EXPECT_TRUE(WaitForWindow(weston.XDisplay(), "spokes", kPatience));
    std::remove(path.c_str());
}

}  // namespace
