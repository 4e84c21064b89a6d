// How the window's size becomes the picture's, the way a user meets it: the built program
// under a real window manager, its three answers pasted at once at the first prompt, so the
// program needs the size within milliseconds of its window's opening, while the desktop may
// still be deciding it. The picture must then be the maximised client area's, shown 1:1.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "tests/animation/picture_model.h"
#include "tests/support/program_session.h"
#include "tests/support/pty_session.h"
#include "tests/support/window_picture.h"
#include "tests/support/xserver.h"

namespace {

using namespace std::chrono_literals;

const std::string kProgram = SPOKES_BINARY_DIR "/animation/spokes";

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

class WindowSize : public ::testing::TestWithParam<Desktop> {};

TEST_P(WindowSize, AnswersPastedAtOnceGiveThePictureOfTheMaximisedClientArea) {
    DesktopSession desktop(GetParam());
    ASSERT_FALSE(desktop.Display().empty());
    auto session = StartOnDisplay(kProgram, desktop.Display(), {.env = {"WAYLAND_DISPLAY="}});
    ASSERT_TRUE(session->WaitForText(kCountPrompt, 20s)) << session->Screen();
    // A long pause holds the first picture still.
    session->Send("12\r200\r30000\r");
    ASSERT_TRUE(WaitForWindow(desktop.Display(), "spokes", 20s));

    // Maximised: below the title bar (and weston's panel), within the screen. The client
    // area may still change while the window manager decides; the picture is checked
    // against the area it settles at.
    std::optional<WindowPlacement> place;
    Surface expected;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    ::testing::AssertionResult shown = ::testing::AssertionFailure() << "no window";
    do {
        place = PlaceOf(desktop.Display(), "spokes");
        if (!place) continue;
        SpokeModel model(place->client_width, place->client_height, 12, 200.0);
        model.circle();
        expected = model.surface();
        shown = WindowShows(desktop.Display(), "spokes", expected, 1s);
    } while (!shown && std::chrono::steady_clock::now() < deadline);
    ASSERT_TRUE(place.has_value());
    EXPECT_TRUE(shown) << "client area " << place->client_width << "x" << place->client_height;
    EXPECT_LT(place->client_height, desktop.ScreenHeight());
    EXPECT_LE(place->client_width, desktop.ScreenWidth());
}

INSTANTIATE_TEST_SUITE_P(Desktops, WindowSize,
                         ::testing::Values(Desktop::Openbox, Desktop::WestonXWayland),
                         [](const auto& info) {
                             return std::string(info.param == Desktop::Openbox ? "Openbox"
                                                                               : "WestonXWayland");
                         });

}  // namespace
