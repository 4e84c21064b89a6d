// The graphics layer as the user meets it: a real window on a private X server, read back
// pixel by pixel, driven through a small program (window_probe.cpp).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/graph/core/surface.h"
#include "tests/support/palette.h"
#include "tests/support/probe_session.h"
#include "tests/support/wait.h"
#include "tests/support/window_name.h"
#include "tests/support/xserver.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Waits until the window's pixels match `expected` (a frame or two after the change that
// made them); the number of differing pixels and the first of them when they never do.
template <class Expected>
std::pair<int, std::string> wait_for_pixels(const std::string& display, int width, int height,
                                            Expected&& expected) {
    int differing = -1;
    std::ostringstream first;
    WaitUntil(
        [&] {
            const std::optional<Screenshot> shot = Capture(display, kWindowTitle);
            if (!shot || shot->width != width || shot->height != height) return false;
            differing = 0;
            first.str("");
            for (int y = 0; y < height; y++) {
                for (int x = 0; x < width; x++) {
                    if (shot->At(x, y) == expected(x, y)) continue;
                    if (differing++ == 0)
                        first << "first at (" << x << ", " << y << "): window " << std::hex
                              << shot->At(x, y) << ", expected " << expected(x, y) << std::dec;
                }
            }
            return differing == 0;
        },
        kPatience);
    return {differing, first.str()};
}

// A started probe whose window is on the screen, its picture drawn.
struct Session {
    explicit Session(const XvfbServer& server, const std::string& name)
        : path(dump_path(name)), probe(server.Display(), path) {
        info = probe.ReadLine();
        ready = probe.ReadLine() == std::optional<std::string>("ready");
        shown = ready && WaitForWindow(server.Display(), kWindowTitle, kPatience);
    }
    ~Session() { std::remove(path.c_str()); }
    std::string path;
    Probe probe;
    std::optional<std::string> info;
    bool ready = false, shown = false;
};

struct ScreenSize {
    int width, height;
};

void PrintTo(const ScreenSize& size, std::ostream* os) {
    *os << size.width << "x" << size.height;
}

class WindowOnScreen : public ::testing::TestWithParam<ScreenSize> {};

// The surface takes the size of the screen, and what the window shows is the copy.
TEST_P(WindowOnScreen, ShowsTheOffscreenCopyAtTheScreenSize) {
    const ScreenSize size = GetParam();
    XvfbServer server(size.width, size.height);
    ASSERT_TRUE(server.Ok());
    Session session(server, "copy");
    ASSERT_TRUE(session.ready);
    ASSERT_TRUE(session.shown);
    EXPECT_EQ(session.info,
              "9 2 " + std::to_string(size.width - 1) + " " + std::to_string(size.height - 1));

    const std::optional<Surface> copy = read_dump(session.path);
    ASSERT_TRUE(copy.has_value());
    ASSERT_EQ(copy->width, size.width);
    ASSERT_EQ(copy->height, size.height);

    const auto& palette = kPaletteRgb;
    auto [differing, detail] =
        wait_for_pixels(server.Display(), size.width, size.height,
                        [&](int x, int y) { return palette[copy->At(x, y)]; });
    EXPECT_EQ(differing, 0) << detail;

    // A change drawn while the window is up reaches it too.
    session.probe.Send("draw\n");
    ASSERT_EQ(session.probe.ReadLine(), "drawn");
    const std::optional<Surface> changed = read_dump(session.path);
    ASSERT_TRUE(changed.has_value());
    ASSERT_NE(changed->pixels, copy->pixels);
    std::tie(differing, detail) =
        wait_for_pixels(server.Display(), size.width, size.height,
                        [&](int x, int y) { return palette[changed->At(x, y)]; });
    EXPECT_EQ(differing, 0) << detail;
}

INSTANTIATE_TEST_SUITE_P(Sizes, WindowOnScreen,
                         ::testing::Values(ScreenSize{320, 200}, ScreenSize{640, 480}),
                         [](const auto& info) {
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

// On a server of two screens, DISPLAY naming the second: the window opens there at that
// screen's size, one to one, and the first screen stays black.
TEST(Window, OpensOnTheScreenDisplayNamesAtItsSize) {
    XvfbServer server({{800, 600}, {1024, 768}});
    ASSERT_TRUE(server.Ok());
    const std::string second = server.Display() + ".1";
    const std::string path = dump_path("second_screen");
    Probe probe(second, path);
    EXPECT_EQ(probe.ReadLine(), "9 2 1023 767");
    ASSERT_EQ(probe.ReadLine(), "ready");
    const std::optional<Surface> copy = read_dump(path);
    ASSERT_TRUE(copy.has_value());
    ASSERT_TRUE(WaitForWindow(second, kWindowTitle, kPatience));
    EXPECT_EQ(wait_for_capture(second, "",
                               [&](const Screenshot& shot) {
                                   if (shot.width != copy->width || shot.height != copy->height)
                                       return std::string("the screen is another size");
                                   return compare(shot, 0, 0, *copy);
                               }),
              "");
    const std::optional<Screenshot> first = Capture(server.Display() + ".0");
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(std::count(first->rgb.begin(), first->rgb.end(), 0u),
              static_cast<long>(first->rgb.size()));
    EXPECT_FALSE(WindowExists(server.Display() + ".0", kWindowTitle));
    probe.CloseInput();
    EXPECT_EQ(probe.ReadLine(), "held");
    EXPECT_EQ(probe.Wait(), 0);
    std::remove(path.c_str());
}

TEST(Window, ResizedShowsTheWholeSurfaceScaledWithItsAspect) {
    XvfbServer server(320, 200);
    ASSERT_TRUE(server.Ok());
    Session session(server, "resize");
    ASSERT_TRUE(session.shown);
    const std::optional<Surface> copy = read_dump(session.path);
    ASSERT_TRUE(copy.has_value());

    // Half the height and a little more than half the width (a window must stay on the
    // screen to be read back): each window pixel shows the brightest of a 2 by 2 block,
    // centred between black bars 20 pixels wide.
    ASSERT_TRUE(ResizeWindow(server.Display(), kWindowTitle, 200, 100));
    const auto& palette = kPaletteRgb;
    auto [differing, detail] = wait_for_pixels(server.Display(), 200, 100, [&](int x, int y) {
        if (x < 20 || x >= 180) return 0u;
        std::uint8_t brightest = 0;
        for (int sy = 2 * y; sy < 2 * y + 2; sy++)
            for (int sx = 2 * (x - 20); sx < 2 * (x - 20) + 2; sx++)
                if (BrightnessKey(copy->At(sx, sy)) > BrightnessKey(brightest))
                    brightest = copy->At(sx, sy);
        return palette[brightest];
    });
    EXPECT_EQ(differing, 0) << detail;
}

TEST(Window, ClosedByTheUserLeavesTheProgramRunning) {
    XvfbServer server(320, 200);
    ASSERT_TRUE(server.Ok());
    Session session(server, "close");
    ASSERT_TRUE(session.shown);

    ASSERT_TRUE(CloseWindow(server.Display(), kWindowTitle));
    WaitUntil([&] { return !WindowExists(server.Display(), kWindowTitle); }, kPatience, 10ms);
    EXPECT_FALSE(WindowExists(server.Display(), kWindowTitle));

    // Drawing goes on, without a window and without stopping.
    session.probe.Send("draw\n");
    EXPECT_EQ(session.probe.ReadLine(), "drawn");
    EXPECT_TRUE(session.probe.Running());
    EXPECT_FALSE(WindowExists(server.Display(), kWindowTitle));
    session.probe.CloseInput();
    EXPECT_EQ(session.probe.Wait(), 0);
}

// The stop sequence closes the window before the report only when an error is pending.
struct StopCase {
    const char* command;
    int exit_code;
    bool report;
    bool window_during_stop;
};

void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.command;
}

class WindowAtStop : public ::testing::TestWithParam<StopCase> {};

TEST_P(WindowAtStop, ClosesOnlyForARunTimeError) {
    const StopCase stop = GetParam();
    XvfbServer server(320, 200);
    ASSERT_TRUE(server.Ok());
    Session session(server, "stop");
    ASSERT_TRUE(session.shown);

    session.probe.Send(std::string(stop.command) + "\n");
    // Everything written on the way out, up to where the probe holds the stop sequence.
    std::vector<std::string> lines;
    bool held = false;
    while (const std::optional<std::string> line = session.probe.ReadLine()) {
        held = *line == "held";
        if (held) break;
        lines.push_back(*line);
    }
    ASSERT_TRUE(held);
    ASSERT_EQ(lines.empty(), !stop.report);
    if (stop.report) {
        EXPECT_EQ(lines[0].rfind("Runtime error 201 at $", 0), 0u) << lines[0];
    }
    EXPECT_TRUE(session.probe.Running());
    EXPECT_EQ(WindowExists(server.Display(), kWindowTitle), stop.window_during_stop);
    session.probe.CloseInput();
    EXPECT_EQ(session.probe.Wait(), stop.exit_code);
}

INSTANTIATE_TEST_SUITE_P(Commands, WindowAtStop,
                         ::testing::Values(StopCase{"fault", 201, true, false},
                                           StopCase{"halt", 0, false, true}),
                         [](const auto& info) { return std::string(info.param.command); });

TEST(Window, WithoutADisplayTheFirstDrawingCallHalts) {
    const std::string path = dump_path("none");
    Probe probe("", path);
    expect_refused(probe,
                   "Window registration failed\n"
                   "Graphics error: no display: neither DISPLAY nor WAYLAND_DISPLAY is set\n");
    std::remove(path.c_str());
}

// An X display number no server holds (neither its lock file nor its socket exists).
std::string unused_display() {
    for (int number = 990;; number++) {
        const std::string n = std::to_string(number);
        if (access(("/tmp/.X" + n + "-lock").c_str(), F_OK) != 0 &&
            access(("/tmp/.X11-unix/X" + n).c_str(), F_OK) != 0)
            return ":" + n;
    }
}

TEST(Window, WithADisplayThatNoServerAnswersTheReasonNamesIt) {
    const std::string path = dump_path("unreachable");
    const std::string display = unused_display();
    Probe probe(display, path);
    expect_refused(probe,
                   "Window registration failed\n"
                   "Graphics error: no display: cannot reach the X display " +
                       display + "\n");
    std::remove(path.c_str());
}

bool has_state(const WindowPlacement& place, const std::string& state) {
    return std::find(place.states.begin(), place.states.end(), state) != place.states.end();
}

TEST(WindowUnderAWindowManager, OpensMaximisedOnTheScreenAndKeepsEveryLinePixelWhenShrunk) {
    XvfbServer server(640, 480);
    ASSERT_TRUE(server.Ok());
    WindowManager manager(server.Display());
    ASSERT_TRUE(manager.Ok());
    Session session(server, "managed");
    ASSERT_TRUE(session.shown) << session.info.value_or("no first line")
                               << (session.ready ? ", ready" : ", not ready");

    // Maximised, frame and all on the screen, and the client area is the surface.
    const std::optional<WindowPlacement> place = PlaceOf(server.Display(), kWindowTitle);
    ASSERT_TRUE(place.has_value());
    EXPECT_TRUE(has_state(*place, "_NET_WM_STATE_MAXIMIZED_VERT"));
    EXPECT_TRUE(has_state(*place, "_NET_WM_STATE_MAXIMIZED_HORZ"));
    EXPECT_GE(place->frame_x, 0);
    EXPECT_GE(place->frame_y, 0);
    EXPECT_LE(place->frame_x + place->frame_width, place->screen_width);
    EXPECT_LE(place->frame_y + place->frame_height, place->screen_height);
    EXPECT_LT(place->client_height, 480);  // the title bar has its rows
    EXPECT_EQ(session.info, "9 2 " + std::to_string(place->client_width - 1) + " " +
                                std::to_string(place->client_height - 1));
    const std::optional<Surface> copy = read_dump(session.path);
    ASSERT_TRUE(copy.has_value());
    ASSERT_EQ(copy->width, place->client_width);
    ASSERT_EQ(copy->height, place->client_height);
    EXPECT_EQ(wait_for_capture(server.Display(), kWindowTitle,
                               [&](const Screenshot& shot) {
                                   if (shot.width != copy->width || shot.height != copy->height)
                                       return std::string("size");
                                   return compare(shot, 0, 0, *copy);
                               }),
              "");

    // Made about two thirds as large: every drawn pixel still lights the window pixel it
    // falls in (the one holding its top-left corner), that pixel shows the brightest colour
    // falling in it, and black bars keep the aspect.
    const int width = copy->width * 2 / 3, height = copy->height * 2 / 3;
    ASSERT_TRUE(ResizeWindow(server.Display(), kWindowTitle, width, height));
    EXPECT_EQ(wait_for_capture(server.Display(), kWindowTitle,
                               [&](const Screenshot& shot) {
                                   if (shot.width != width || shot.height != height)
                                       return std::string("size");
                                   const Surface expected = ShownReduced(*copy, width, height);
                                   return compare(shot, 0, 0, expected);
                               }),
              "");
}

TEST(WindowOnWayland, ShowsThePictureThroughTheCompositor) {
    XvfbServer server(800, 600);
    ASSERT_TRUE(server.Ok());
    WaylandCompositor compositor(WaylandCompositor::Backend::X11, server.Display(), 640, 480);
    ASSERT_TRUE(compositor.Ok());
    // The compositor draws its own pointer where the X server's is: onto its panel, above
    // any window.
    ASSERT_TRUE(MovePointer(server.Display(), 200, 2));
    const std::string path = dump_path("wayland");
    Probe probe(DisplayName{"", compositor.RuntimeDir(), compositor.Socket()}, path);
    const std::optional<std::string> info = probe.ReadLine();
    ASSERT_EQ(probe.ReadLine(), "ready") << probe.ReadAllErrors();
    const std::optional<Surface> copy = read_dump(path);
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(info,
              "9 2 " + std::to_string(copy->width - 1) + " " + std::to_string(copy->height - 1));
    // Maximised inside the compositor's 640 x 480 output, below its panel and title bar.
    EXPECT_LE(copy->width, 640);
    EXPECT_LT(copy->height, 480);

    // The compositor's output is a window on the X server: the picture is somewhere in it,
    // pixel for pixel.
    EXPECT_EQ(wait_for_capture(server.Display(), "",
                               [&](const Screenshot& shot) { return FindOnScreen(shot, *copy); }),
              "");
    std::remove(path.c_str());
}

// A compositor with no input seat hosts the native window, which needs no input; SDL's
// Wayland driver, when the user asks for it, cannot, and says so.
TEST(WindowOnWayland, ACompositorWithoutAnInputSeatHostsTheWindowButNotSdls) {
    WaylandCompositor compositor(WaylandCompositor::Backend::Headless, "", 640, 480);
    ASSERT_TRUE(compositor.Ok());
    const std::string path = dump_path("seatless");
    {
        Probe probe(DisplayName{"", compositor.RuntimeDir(), compositor.Socket()}, path);
        const std::optional<std::string> info = probe.ReadLine();
        ASSERT_EQ(probe.ReadLine(), "ready") << probe.ReadAllErrors();
        const std::optional<Surface> copy = read_dump(path);
        ASSERT_TRUE(copy.has_value());
        EXPECT_EQ(info, "9 2 " + std::to_string(copy->width - 1) + " " +
                            std::to_string(copy->height - 1));
        EXPECT_LE(copy->width, 640);
        EXPECT_LE(copy->height, 480);
        probe.CloseInput();
        EXPECT_EQ(probe.ReadLine(), "held");
        EXPECT_EQ(probe.Wait(), 0);
        EXPECT_EQ(probe.ReadAllErrors(), "");
    }
    Probe probe(
        DisplayName{
            "", compositor.RuntimeDir(), compositor.Socket(), {{"SDL_VIDEODRIVER", "wayland"}}},
        path);
    expect_refused(probe,
                   "Window creation failed\n"
                   "Graphics error: the Wayland compositor has no input seat, which SDL needs to "
                   "open a window\n");
    std::remove(path.c_str());
}

// Screens of other depths: the picture where SDL can draw, else the reason in one line.
struct DepthCase {
    int depth;
    int bits_per_component;  // 0: no window
};

void PrintTo(const DepthCase& c, std::ostream* os) {
    *os << c.depth << " bits";
}

class WindowAtDepth : public ::testing::TestWithParam<DepthCase> {};

TEST_P(WindowAtDepth, ShowsThePictureOrSaysWhyNot) {
    const DepthCase c = GetParam();
    XvfbServer server(320, 200, c.depth);
    ASSERT_TRUE(server.Ok());
    const std::string path = dump_path("depth");
    Probe probe(server.Display(), path);
    if (c.bits_per_component == 0) {
        expect_refused(probe,
                       "Window creation failed\n"
                       "Graphics error: the display is colour-mapped (8 bits or fewer), which SDL "
                       "cannot draw on; a 16-, 24- or 30-bit display works\n");
        return;
    }
    EXPECT_EQ(probe.ReadLine(), "9 2 319 199");
    ASSERT_EQ(probe.ReadLine(), "ready");
    const std::optional<Surface> copy = read_dump(path);
    ASSERT_TRUE(copy.has_value());
    // Each component as the screen holds it: the nearest of its levels, read back to 8 bits
    // (within one step of rounding either way).
    const int levels = (1 << c.bits_per_component) - 1;
    auto close_enough = [&](std::uint32_t got, std::uint32_t want) {
        for (int shift : {16, 8, 0}) {
            const int g = static_cast<int>(got >> shift & 0xFF);
            const int w = static_cast<int>(want >> shift & 0xFF);
            if (std::abs(g - w) > 255 / levels + 1) return false;
        }
        return true;
    };
    const auto& palette = kPaletteRgb;
    EXPECT_EQ(wait_for_capture(
                  server.Display(), kWindowTitle,
                  [&](const Screenshot& shot) {
                      if (shot.width != 320 || shot.height != 200) return std::string("size");
                      for (int y = 0; y < 200; y++)
                          for (int x = 0; x < 320; x++)
                              if (!close_enough(shot.At(x, y), palette[copy->At(x, y)]))
                                  return "differs at (" + std::to_string(x) + ", " +
                                         std::to_string(y) + "): " + std::to_string(shot.At(x, y)) +
                                         " for " + std::to_string(palette[copy->At(x, y)]);
                      return std::string();
                  }),
              "");
    std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Depths, WindowAtDepth,
                         ::testing::Values(DepthCase{8, 0}, DepthCase{16, 5}, DepthCase{24, 8},
                                           DepthCase{30, 10}),
                         [](const auto& info) {
                             return std::to_string(info.param.depth) + "bits";
                         });

TEST(Window, DestroyedByAnotherClientLeavesTheProgramRunningQuietly) {
    XvfbServer server(320, 200);
    ASSERT_TRUE(server.Ok());
    Session session(server, "destroyed");
    ASSERT_TRUE(session.shown);

    ASSERT_TRUE(DestroyWindow(server.Display(), kWindowTitle));
    EXPECT_FALSE(WindowExists(server.Display(), kWindowTitle));
    // Drawing goes on off-screen, with no X error and no stop.
    for (int i = 0; i < 3; i++) {
        session.probe.Send("draw\n");
        EXPECT_EQ(session.probe.ReadLine(), "drawn");
    }
    EXPECT_TRUE(session.probe.Running());
    session.probe.CloseInput();
    EXPECT_EQ(session.probe.Wait(), 0);
    EXPECT_EQ(session.probe.ReadAllErrors(), "");
}

}  // namespace
