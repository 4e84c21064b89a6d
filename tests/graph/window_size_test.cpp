// How the window's size becomes the picture's, the way a user meets it: the built program
// under a real window manager, its three answers pasted at once at the first prompt, so the
// program needs the size within milliseconds of its window's opening, while the desktop may
// still be deciding it. The picture must then be the maximised client area's, shown 1:1.
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/picture_model.h"
#include "tests/support/proc.h"
#include "tests/support/program_session.h"
#include "tests/support/pty_session.h"
#include "tests/support/wait.h"
#include "tests/support/window_name.h"
#include "tests/support/window_picture.h"
#include "tests/support/xserver.h"

namespace {

using namespace std::chrono_literals;

enum class Desktop {
    Openbox,        // a window manager that maximises before it maps the window
    WestonXWayland  // weston's X window manager: it maximises once the window has shown a picture
};

// A private desktop whose X display the program's window goes to; ended by the destructor.
class DesktopSession {
  public:
    explicit DesktopSession(Desktop desktop) {
        if (desktop == Desktop::Openbox) {
            server_ = std::make_unique<XvfbServer>(640, 480);
            if (!server_->Ok()) return;
            manager_ = std::make_unique<WindowManager>(server_->Display());
            if (manager_->Ok()) display_ = server_->Display();
        } else {
            server_ = std::make_unique<XvfbServer>(800, 600);
            if (!server_->Ok()) return;
            compositor_ = std::make_unique<WaylandCompositor>(WaylandCompositor::Backend::X11,
                                                              server_->Display(), 640, 480,
                                                              WaylandCompositor::XWayland::Yes);
            if (compositor_->Ok()) display_ = compositor_->XDisplay();
        }
    }
    const std::string& Display() const { return display_; }  // empty: it did not start
    int ScreenWidth() const { return 640; }
    int ScreenHeight() const { return 480; }

  private:
    std::unique_ptr<XvfbServer> server_;
    std::unique_ptr<WindowManager> manager_;
    std::unique_ptr<WaylandCompositor> compositor_;
    std::string display_;
};

// Maximised: below the title bar (and weston's panel), within the screen, the picture of 12
// spokes at distance 200 that fills the client area 1:1. The client area may still change
// while the window manager decides; the picture is checked against the area it settles at.
::testing::AssertionResult shows_the_client_area(const std::string& display, int screen_width,
                                                 int screen_height) {
    std::optional<WindowPlacement> place;
    ::testing::AssertionResult shown = ::testing::AssertionFailure() << "no window";
    WaitUntil(
        [&] {
            place = PlaceOf(display, kWindowTitle);
            if (!place) return false;
            SpokeModel model(place->client_width, place->client_height, 12, 200.0);
            model.circle();
            shown = WindowShows(display, kWindowTitle, model.surface(), 1s);
            return static_cast<bool>(shown);
        },
        20s);
    if (!place) return ::testing::AssertionFailure() << "no window";
    if (!shown)
        return shown << " client area " << place->client_width << "x" << place->client_height;
    if (place->client_height >= screen_height || place->client_width > screen_width)
        return ::testing::AssertionFailure()
               << "not maximised: " << place->client_width << "x" << place->client_height;
    return ::testing::AssertionSuccess();
}

class WindowSize : public ::testing::TestWithParam<Desktop> {};

TEST_P(WindowSize, AnswersPastedAtOnceGiveThePictureOfTheMaximisedClientArea) {
    DesktopSession desktop(GetParam());
    ASSERT_FALSE(desktop.Display().empty());
    auto session = StartOnDisplay(kSpokesProgram, desktop.Display(), {.env = {"WAYLAND_DISPLAY="}});
    ASSERT_TRUE(session->WaitForText(kCountPrompt, 20s)) << session->Screen();
    // A long pause holds the first picture still.
    session->Send("12\r200\r30000\r");
    ASSERT_TRUE(WaitForWindow(desktop.Display(), kWindowTitle, 20s));

    EXPECT_TRUE(
        shows_the_client_area(desktop.Display(), desktop.ScreenWidth(), desktop.ScreenHeight()));
}

INSTANTIATE_TEST_SUITE_P(Desktops, WindowSize,
                         ::testing::Values(Desktop::Openbox, Desktop::WestonXWayland),
                         [](const auto& info) {
                             return std::string(info.param == Desktop::Openbox ? "Openbox"
                                                                               : "WestonXWayland");
                         });

// ---- A desktop slow to decide ----

// openbox stopped once the first question is asked, as a loaded desktop is slow: whatever
// the window asks of it from then on (to be managed, maximised) waits until it is continued,
// some time after the answers, or never until the test ends. The answers are pasted at once.
struct SlowCase {
    const char* name;
    std::optional<std::chrono::milliseconds> continued;  // after the answers; none: never
};

void PrintTo(const SlowCase& c, std::ostream* os) {
    *os << c.name;
}

class SlowDesktop : public ::testing::TestWithParam<SlowCase> {};

TEST_P(SlowDesktop, ThePictureWaitsForTheDesktopToTakeTheWindowUpAndDecide) {
    const SlowCase& c = GetParam();
    XvfbServer server(640, 480);
    ASSERT_TRUE(server.Ok());
    WindowManager manager(server.Display());
    ASSERT_TRUE(manager.Ok());
    auto session = StartOnDisplay(kSpokesProgram, server.Display(), {.env = {"WAYLAND_DISPLAY="}});
    ASSERT_TRUE(session->WaitForText(kCountPrompt, 20s)) << session->Screen();
    ASSERT_EQ(kill(manager.Pid(), SIGSTOP), 0);
    // A long pause holds the first picture still.
    session->Send("12\r200\r30000\r");
    const auto answered = std::chrono::steady_clock::now();
    ASSERT_TRUE(session->WaitForText(kDelayPrompt + std::string(" 30000"), 20s))
        << session->Screen();
    if (c.continued) {
        // The desktop's delay is the point of the pause.
        std::this_thread::sleep_until(answered + *c.continued);
        ASSERT_EQ(kill(manager.Pid(), SIGCONT), 0);
        // The picture of the size decided, not of the one before.
        EXPECT_TRUE(shows_the_client_area(server.Display(), 640, 480));
        return;
    }
    // The program's main thread asleep in poll again after its last answer: at its key
    // wait, past the wait for the desktop. A bound, and a generous one: the program gives up
    // waiting for a desktop that does not take the window up after about five seconds.
    ASSERT_TRUE(WaitUntil([&] { return WaitingInPoll(session->Pid(), session->Pid()); }, 20s, 1ms));
    EXPECT_LT(std::chrono::steady_clock::now() - answered, 8s);
}

INSTANTIATE_TEST_SUITE_P(Decisions, SlowDesktop,
                         ::testing::Values(SlowCase{"InHalfASecond", 500ms},
                                           // Past a second: still the size it decides.
                                           SlowCase{"InTwoAndAHalfSeconds", 2500ms},
                                           SlowCase{"Never", std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
