// The native Wayland window as the user meets it: real compositors nested in a private Xvfb,
// the window found on the X screen pixel for pixel against the probe's off-screen copy.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/graph/core/surface.h"
#include "tests/support/child_process.h"
#include "tests/support/nested_desktop.h"
#include "tests/support/picture_model.h"
#include "tests/support/probe_session.h"
#include "tests/support/proc.h"
#include "tests/support/program_session.h"
#include "tests/support/pty_session.h"
#include "tests/support/window_name.h"
#include "tests/support/xserver.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The probe's copy once it has drawn `command` ("draw", "burst N"); nothing if it did not.
std::optional<Surface> draw(Probe& probe, const std::string& path, const std::string& command) {
    probe.Send(command + "\n");
    if (probe.ReadLine() != std::optional<std::string>("drawn")) return std::nullopt;
    return read_dump(path);
}

std::string sizes_line(const Surface& surface) {
    return "9 2 " + std::to_string(surface.width - 1) + " " + std::to_string(surface.height - 1);
}

class WaylandWindowUnder : public ::testing::TestWithParam<Desktop> {};

// The surface is the size the compositor gave the window (a tiling compositor's tile, given
// only once the window has its first buffer), shown one to one; closed by the user, the
// window goes and the program draws on; Ctrl+C ends it.
TEST_P(WaylandWindowUnder, ShowsThePictureOneToOneGoesOnAfterACloseAndEndsOnCtrlC) {
    const Desktop desktop = GetParam();
    NestedDesktop nested(desktop);
    ASSERT_TRUE(nested.Ok());
    ASSERT_TRUE(park_pointer(nested.x.Display()));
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

// ---- The picture changed in quick succession ----

// What WAYLAND_DEBUG=client logged of the window's own surface, read as the protocol's
// rules for a client of shared-memory buffers: a buffer the compositor holds (committed,
// and no wl_buffer.release since) is not attached again, and a buffer is committed only
// once the frame callback asked with the one before is done. The first broken rule, or
// nothing; `held_across_a_commit` tells whether the compositor ever held a buffer past the
// next commit, which is what makes the first rule bite.
struct ProtocolReading {
    std::string fault;
    int commits = 0;
    bool held_across_a_commit = false;
    // The largest scale of the outputs the compositor last said the surface is on (enter
    // and leave), and the buffer scale the window last set.
    int entered_scale = 0, buffer_scale = 1;
};

ProtocolReading read_protocol(const std::string& log) {
    static const std::regex kMessage(
        R"(^\[\s*[0-9.]+\]\s+(?:\{[^}]*\}\s+)?(-> )?(\w+)[@#]([0-9]+)\.(\w+)\((.*)\)\s*$)");
    static const std::regex kObject(R"((\w+)[@#]([0-9]+))");
    ProtocolReading reading;
    std::string surface;  // the window's wl_surface, the one its xdg_surface is made for
    std::string attached, frame;
    std::set<std::string> held, frames_asked, entered;
    std::map<std::string, int> output_scales;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line) && reading.fault.empty();) {
        std::smatch m;
        if (!std::regex_match(line, m, kMessage)) continue;
        const bool request = m[1].matched;
        const std::string object = m[2].str() + "@" + m[3].str(), message = m[4], arguments = m[5];
        std::vector<std::string> named;
        for (auto it = std::sregex_iterator(arguments.begin(), arguments.end(), kObject);
             it != std::sregex_iterator(); ++it)
            named.push_back((*it)[1].str() + "@" + (*it)[2].str());
        if (request && message == "get_xdg_surface" && named.size() == 2) {
            surface = named[1];
        } else if (request && object == surface && message == "attach") {
            attached = named.empty() ? "" : named[0];
        } else if (request && object == surface && message == "frame" && !named.empty()) {
            frame = named[0];
        } else if (request && object == surface && message == "commit") {
            if (!attached.empty()) {
                reading.commits++;
                if (held.count(attached) != 0)
                    reading.fault = attached + " attached again before its release: " + line;
                else if (!frames_asked.empty())
                    reading.fault = "a buffer committed before the frame callback " +
                                    *frames_asked.begin() + " was done: " + line;
                reading.held_across_a_commit |= !held.empty();
                held.insert(attached);
            }
            if (!frame.empty()) frames_asked.insert(frame);
            attached.clear();
            frame.clear();
        } else if (!request && message == "scale" && object.rfind("wl_output@", 0) == 0) {
            output_scales[object] = std::stoi(arguments);
        } else if (!request && object == surface && message == "enter" && !named.empty()) {
            entered.insert(named[0]);
        } else if (!request && object == surface && message == "leave" && !named.empty()) {
            entered.erase(named[0]);
        } else if (request && object == surface && message == "set_buffer_scale") {
            reading.buffer_scale = std::stoi(arguments);
        } else if (!request && message == "release") {
            held.erase(object);
        } else if (request && message == "destroy") {
            held.erase(object);
        } else if (!request && message == "done") {
            frames_asked.erase(object);
        }
    }
    reading.entered_scale = 0;
    for (const std::string& output : entered)
        reading.entered_scale = std::max(reading.entered_scale, output_scales[output]);
    return reading;
}

// Compositors whose renderer holds a shared-memory buffer until the next commit: weston's
// pixman renderer and sway's (wlroots') pixman renderer.
enum class Holding { WestonPixman, SwayPixman };

const char* holding_name(Holding holding) {
    return holding == Holding::WestonPixman ? "WestonPixman" : "SwayPixman";
}

void PrintTo(Holding holding, std::ostream* os) {
    *os << holding_name(holding);
}

class ChangedInQuickSuccession : public ::testing::TestWithParam<Holding> {};

// Bursts of hundreds of small changes a millisecond apart, a few in each frame: after
// each burst the screen settles on the surface pixel for pixel, and the protocol shows
// buffers used again only once released and one commit per frame callback.
TEST_P(ChangedInQuickSuccession, EachSettledScreenIsTheSurfaceAndBuffersWaitForTheCompositor) {
    const bool weston_renders = GetParam() == Holding::WestonPixman;
    XvfbServer x(1280, 1024);
    ASSERT_TRUE(x.Ok());
    std::unique_ptr<WaylandCompositor> weston;
    std::unique_ptr<NestedCompositor> sway;
    DisplayName name;
    if (weston_renders) {
        weston = std::make_unique<WaylandCompositor>(WaylandCompositor::Backend::X11, x.Display(),
                                                     1024, 768, WaylandCompositor::XWayland::No, 1,
                                                     WaylandCompositor::Renderer::Pixman);
        ASSERT_TRUE(weston->Ok());
        name = DisplayName{"", weston->RuntimeDir(), weston->Socket()};
    } else {
        sway = std::make_unique<NestedCompositor>(NestedCompositor::Kind::Sway, x.Display());
        ASSERT_TRUE(sway->Ok());
        name = DisplayName{"", sway->RuntimeDir(), sway->Socket()};
    }
    name.environment.emplace_back("WAYLAND_DEBUG", "client");
    ASSERT_TRUE(park_pointer(x.Display()));
    const std::string path = dump_path(weston_renders ? "burst_weston" : "burst_sway");
    const std::string log_path = path + "_protocol";
    Probe probe(name, path, log_path);
    Opened opened = open_probe(probe, path);
    ASSERT_TRUE(opened.copy.has_value());
    EXPECT_EQ(wait_for_picture(x.Display(), *opened.copy, true), "");
    for (int round = 0; round < 6; round++) {
        SCOPED_TRACE("burst " + std::to_string(round));
        const std::optional<Surface> copy =
            draw(probe, path, "burst " + std::to_string(100 + 60 * round));
        ASSERT_TRUE(copy.has_value());
        EXPECT_EQ(wait_for_picture(x.Display(), *copy, true), "");
    }
    probe.CloseInput();
    EXPECT_EQ(probe.ReadLine(), "held");
    EXPECT_EQ(probe.Wait(), 0);
    const ProtocolReading reading = read_protocol(ReadFile(log_path));
    EXPECT_EQ(reading.fault, "");
    EXPECT_GE(reading.commits, 7) << "a commit for the first picture and each burst at least";
    EXPECT_TRUE(reading.held_across_a_commit) << "the compositor never held a buffer";
    std::remove(path.c_str());
    std::remove(log_path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Compositors, ChangedInQuickSuccession,
                         ::testing::Values(Holding::WestonPixman, Holding::SwayPixman),
                         [](const auto& info) {
                             return std::string(info.param == Holding::WestonPixman ? "WestonPixman"
                                                                                    : "SwayPixman");
                         });

// The built program turning its spokes at pause 0 under weston's pixman renderer: it draws
// on without a pause, and the protocol shows one commit per frame callback and no buffer
// attached before its release, the compositor holding buffers meanwhile.
TEST(WaylandWindow, AtPauseZeroCommitsOncePerFrameCallback) {
    XvfbServer x(1280, 1024);
    ASSERT_TRUE(x.Ok());
    WaylandCompositor weston(WaylandCompositor::Backend::X11, x.Display(), 1024, 768,
                             WaylandCompositor::XWayland::No, 1,
                             WaylandCompositor::Renderer::Pixman);
    ASSERT_TRUE(weston.Ok());
    const std::string log_path = dump_path("pause_zero_protocol");
    PtyOptions options;
    options.env = {"DISPLAY=", "WAYLAND_DISPLAY=" + weston.Socket(),
                   "XDG_RUNTIME_DIR=" + weston.RuntimeDir(), "LC_ALL=C.UTF-8",
                   "WAYLAND_DEBUG=client"};
    options.stderr_path = log_path;
    PtySession session(kSpokesProgram, {}, options);
    ASSERT_TRUE(session.WaitForText(kCountPrompt, 20s)) << session.Screen();
    session.Send("12\r200\r0\r ");
    // Turning: many frames shown one after another. They come however slowly a loaded
    // machine draws them, so the wait has no deadline of its own (the suite's time-out ends a
    // real hang); the program's end stops it early. The log is read seldom: it grows with
    // every message, and reading it often takes the processor the program draws with.
    const pid_t pid = session.Pid();
    const auto ended = [pid] {
        const std::vector<std::string> fields = ProcStatFields(pid);
        return fields.empty() || fields[0] == "Z";
    };
    WaitUntil([&] { return ended() || read_protocol(ReadFile(log_path)).commits >= 40; }, 24h,
              500ms);
    ASSERT_FALSE(ended()) << session.Screen();
    session.Send("\x03");
    const int status = session.WaitExit();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    const ProtocolReading reading = read_protocol(ReadFile(log_path));
    EXPECT_EQ(reading.fault, "");
    EXPECT_TRUE(reading.held_across_a_commit) << "the compositor never held a buffer";
    std::remove(log_path.c_str());
}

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

// A desktop at 150 % with its output of 1600 x 1000 logical pixels filling an X screen of
// 2400 x 1500: kwin, which states the scale in fractions, and sway, which states only a
// scale of 2 (its output's sizes tell the fraction) and here draws no borders, so that its
// tile is the whole output.
enum class FractionalDesktop { Kwin, Sway };

// Waits until the X screen shows `picture` from its top left, pixel for pixel.
std::string wait_for_picture_at_origin(const std::string& display, const Surface& picture) {
    return wait_for_capture(display, "", [&](const Screenshot& shot) {
        if (shot.width < picture.width || shot.height < picture.height)
            return std::string("the screen is smaller than the picture");
        return compare(shot, 0, 0, picture);
    });
}

struct AtOneAndAHalf {
    explicit AtOneAndAHalf(FractionalDesktop desktop) : x(2400, 1500) {
        if (!x.Ok()) return;
        compositor = desktop == FractionalDesktop::Kwin
                         ? std::make_unique<NestedCompositor>(
                               x.Display(), NestedCompositor::KwinOutput{1600, 1000, 1.5})
                         : std::make_unique<NestedCompositor>(
                               NestedCompositor::Kind::Sway, x.Display(), 1,
                               "output X11-1 mode 2400x1500 pos 0 0 scale 1.5\n"
                               "default_border none\n");
    }
    bool Ok() const { return x.Ok() && compositor->Ok(); }

    XvfbServer x;
    std::unique_ptr<NestedCompositor> compositor;
};

// A case: the desktop, and the scale its output is set to once the picture is shown (the
// whole output is 2400 x 1500 device pixels at each of these), or none.
struct FractionalCase {
    FractionalDesktop desktop;
    const char* later_scale;
    const char* name;
};

void PrintTo(const FractionalCase& c, std::ostream* os) {
    *os << c.name;
}

class WaylandWindowAtAFractionalScale : public ::testing::TestWithParam<FractionalCase> {};

// The surface is the output's device pixels, each of its pixels one pixel of the screen, as
// is a change drawn later, after the output's scale changed too. A buffer of scale 2 shrunk
// by the compositor would drop one row and one column in four; buffers kept at the old
// logical size would be scaled by the new ratio.
TEST_P(WaylandWindowAtAFractionalScale, ShowsEachPixelAsOneDevicePixel) {
    const FractionalCase& c = GetParam();
    AtOneAndAHalf desktop(c.desktop);
    ASSERT_TRUE(desktop.Ok());
    const std::string path = dump_path("fractional");
    Probe probe(DisplayName{"", desktop.compositor->RuntimeDir(), desktop.compositor->Socket()},
                path);
    const Opened opened = open_probe(probe, path);
    ASSERT_TRUE(opened.copy.has_value()) << probe.ReadAllErrors();
    EXPECT_EQ(opened.info, "9 2 2399 1499");
    const std::string& x = desktop.x.Display();
    ASSERT_EQ(wait_for_picture_at_origin(x, *opened.copy), "");
    // The output has its new scale when swaymsg or kscreen-doctor returns: the change drawn
    // after it can only be shown in the new geometry.
    if (c.later_scale != nullptr && c.desktop == FractionalDesktop::Sway) {
        ASSERT_TRUE(
            desktop.compositor->Run({"swaymsg", "output", "X11-1", "scale", c.later_scale}));
    } else if (c.later_scale != nullptr) {
        ASSERT_TRUE(desktop.compositor->Run(
            {"kscreen-doctor", std::string("output.X11-0.scale.") + c.later_scale}));
    }
    probe.Send("draw\n");
    ASSERT_EQ(probe.ReadLine(), "drawn");
    const std::optional<Surface> changed = read_dump(path);
    ASSERT_TRUE(changed.has_value());
    EXPECT_EQ(wait_for_picture_at_origin(x, *changed), "");
    probe.CloseInput();
    EXPECT_EQ(probe.ReadLine(), "held");
    EXPECT_EQ(probe.Wait(), 0);
    std::remove(path.c_str());
}

// A window whose size is its own to pick (floating under sway, with no largest size, keeps
// the size of its first picture) takes the output's logical area: an output of 1024 x 768
// device pixels at scale 2 is 512 x 384 logical, so the surface has the output's 1024 x 768
// device pixels, shown one to one.
TEST(WaylandWindow, FloatingOnAnOutputOfScaleTwoTakesItsLogicalArea) {
    XvfbServer x(1280, 1024);
    ASSERT_TRUE(x.Ok());
    NestedCompositor sway(NestedCompositor::Kind::Sway, x.Display(), 1,
                          "output X11-1 scale 2\nfor_window [app_id=spokes] floating enable\n"
                          "default_floating_border none\nfloating_maximum_size -1 x -1\n");
    ASSERT_TRUE(sway.Ok());
    ASSERT_TRUE(MovePointer(x.Display(), 1200, 1000));
    const std::string path = dump_path("floating");
    Probe probe(DisplayName{"", sway.RuntimeDir(), sway.Socket()}, path);
    const Opened opened = open_probe(probe, path);
    ASSERT_TRUE(opened.copy.has_value()) << probe.ReadAllErrors();
    EXPECT_EQ(opened.copy->width, 1024);
    EXPECT_EQ(opened.copy->height, 768);
    EXPECT_EQ(wait_for_picture(x.Display(), *opened.copy, true), "");
    probe.CloseInput();
    EXPECT_EQ(probe.ReadLine(), "held");
    EXPECT_EQ(probe.Wait(), 0);
    std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, WaylandWindowAtAFractionalScale,
    ::testing::Values(FractionalCase{FractionalDesktop::Kwin, nullptr, "kwin"},
                      FractionalCase{FractionalDesktop::Kwin, "1.25", "kwin_then_125"},
                      FractionalCase{FractionalDesktop::Kwin, "2", "kwin_then_200"},
                      FractionalCase{FractionalDesktop::Sway, nullptr, "sway"},
                      FractionalCase{FractionalDesktop::Sway, "1.25", "sway_then_125"},
                      FractionalCase{FractionalDesktop::Sway, "2", "sway_then_200"}),
    [](const auto& info) { return std::string(info.param.name); });

// The built program under kwin at 150 %: 12 spokes at 200 (a circle 401 device pixels
// across) turn, and each pass the screen shows is the picture of a 2400 x 1500 surface,
// later than the last.
TEST(WaylandWindow, AtAFractionalScaleTheSpokesTurnOneToOne) {
    AtOneAndAHalf desktop(FractionalDesktop::Kwin);
    ASSERT_TRUE(desktop.Ok());
    const NestedCompositor& kwin = *desktop.compositor;
    const std::string& x = desktop.x.Display();
    PtyOptions options;
    options.env = {"DISPLAY=", "WAYLAND_DISPLAY=" + kwin.Socket(),
                   "XDG_RUNTIME_DIR=" + kwin.RuntimeDir(), "LC_ALL=C.UTF-8"};
    PtySession session(kSpokesProgram, {}, options);
    Answer(session, kCountPrompt, "12");
    Answer(session, kDistancePrompt, "200");
    // A pause long enough that the passes listed below outlast the looks at a slow capture.
    Answer(session, kDelayPrompt, "600");
    SpokeModel model(2400, 1500, 12, 200.0);
    model.circle();
    ASSERT_EQ(wait_for_picture_at_origin(x, model.surface()), "");
    std::vector<Surface> passes;
    for (int k = 0; k < 60; k++) {
        model.pass();
        passes.push_back(model.surface());
    }
    // Only the square round the circle differs from pass to pass: a pass is looked for
    // there, then the whole screen compared with it.
    const Rect square{model.x0() - 201, model.y0() - 201, model.x0() + 202, model.y0() + 202};
    const auto square_matches = [&](const Screenshot& shot, const Surface& pass) {
        for (int row = square.top; row < square.bottom; row++)
            for (int column = square.left; column < square.right; column++)
                if (shot.At(column, row) != kPaletteRgb[pass.At(column, row)]) return false;
        return true;
    };
    session.Send(" ");
    // The first pass seen, then a later one.
    int seen = -1;
    for (int looks = 0; looks < 2; looks++) {
        const int after = seen;
        EXPECT_EQ(wait_for_capture(x, "",
                                   [&](const Screenshot& shot) {
                                       for (int k = after + 1; k < static_cast<int>(passes.size());
                                            k++)
                                           if (square_matches(shot, passes[k])) {
                                               seen = k;
                                               return compare(shot, 0, 0, passes[k]);
                                           }
                                       return std::string("no later pass on the screen");
                                   }),
                  "")
            << "after pass " << after;
    }
}

// Moved between outputs of scale 1 and 2 (sway's two outputs side by side), the window
// keeps the picture it has: on the output of scale 2 reduced into the device pixels of the
// tile it gets there, nothing lost, and back on the first output one to one again; a
// change drawn after each move is shown there in the same way, and the buffer scale the
// window sets is that of the output the compositor says it is on. The tile's size there is
// the one the probe's window got there a moment before.
TEST(WaylandWindow, MovedToAnOutputOfAnotherScaleKeepsThePicture) {
    XvfbServer x(2048 + 256, 1024);
    ASSERT_TRUE(x.Ok());
    NestedCompositor sway(NestedCompositor::Kind::Sway, x.Display(), 2,
                          "output X11-1 pos 0 0 scale 1\noutput X11-2 pos 1024 0 scale 2\n");
    ASSERT_TRUE(sway.Ok());
    ASSERT_TRUE(MovePointer(x.Display(), 2200, 1000));
    DisplayName name{"", sway.RuntimeDir(), sway.Socket()};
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
    name.environment.emplace_back("WAYLAND_DEBUG", "client");
    const std::string log_path = path + "_protocol";
    Probe probe(name, path, log_path);
    const Opened opened = open_probe(probe, path);
    ASSERT_TRUE(opened.copy.has_value()) << probe.ReadAllErrors();
    const Surface& picture = *opened.copy;
    EXPECT_EQ(wait_for_picture(x.Display(), picture, true), "");
    // Reduced on the way: the tile of scale 2 has fewer device pixels both ways.
    ASSERT_LT(tile->width, picture.width);
    ASSERT_LT(tile->height, picture.height);
    auto scales = [&] {
        const ProtocolReading reading = read_protocol(ReadFile(log_path));
        return std::to_string(reading.entered_scale) + " " + std::to_string(reading.buffer_scale);
    };

    ASSERT_TRUE(
        sway.Run({"swaymsg", "[app_id=spokes]", "move", "container", "to", "output", "X11-2"}));
    EXPECT_EQ(wait_for_picture(x.Display(), ShownReduced(picture, tile->width, tile->height), true),
              "");
    EXPECT_EQ(scales(), "2 2") << "the output's scale, and the buffer's";
    const std::optional<Surface> changed = draw(probe, path, "draw");
    ASSERT_TRUE(changed.has_value());
    EXPECT_EQ(
        wait_for_picture(x.Display(), ShownReduced(*changed, tile->width, tile->height), true), "");

    ASSERT_TRUE(
        sway.Run({"swaymsg", "[app_id=spokes]", "move", "container", "to", "output", "X11-1"}));
    EXPECT_EQ(wait_for_picture(x.Display(), *changed, true), "");
    EXPECT_EQ(scales(), "1 1") << "the output's scale, and the buffer's";
    const std::optional<Surface> changed_again = draw(probe, path, "burst 60");
    ASSERT_TRUE(changed_again.has_value());
    EXPECT_EQ(wait_for_picture(x.Display(), *changed_again, true), "");
    probe.CloseInput();
    EXPECT_EQ(probe.ReadLine(), "held");
    EXPECT_EQ(probe.Wait(), 0);
    EXPECT_EQ(read_protocol(ReadFile(log_path)).fault, "");
    std::remove(path.c_str());
    std::remove(log_path.c_str());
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
        // What the answers lead to: at a prompt, the line editor waiting in poll; with the
        // key typed too, the spokes turning with no pause, the program's own thread busy
        // drawing (a fifth of a second of processor time, far more than the dialogue and
        // the first picture take).
        const pid_t pid = session.Pid();
        if (answers[2] == '\0') {
            ASSERT_TRUE(WaitUntil([&] { return WaitingInPoll(pid, pid); }, 10s, 1ms));
        } else {
            const long before = ThreadCpuTicks(pid, pid);
            ASSERT_GE(before, 0);
            // However slowly a loaded machine gives it the processor: no deadline of its own,
            // only the thread's end (-1) stops the wait early.
            long ticks = before;
            WaitUntil(
                [&] {
                    ticks = ThreadCpuTicks(pid, pid);
                    return ticks < 0 || ticks >= before + 20;
                },
                24h);
            ASSERT_GE(ticks, before + 20) << session.Screen();
        }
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
        EXPECT_FALSE(WindowExists(weston.XDisplay(), kWindowTitle));
    }
    Probe probe(
        DisplayName{
            weston.XDisplay(), weston.RuntimeDir(), weston.Socket(), {{"SDL_VIDEODRIVER", "x11"}}},
        path);
    const Opened opened = open_probe(probe, path);
    ASSERT_TRUE(opened.copy.has_value()) << probe.ReadAllErrors();
    EXPECT_TRUE(WaitForWindow(weston.XDisplay(), kWindowTitle, kPatience));
    std::remove(path.c_str());
}

}  // namespace
