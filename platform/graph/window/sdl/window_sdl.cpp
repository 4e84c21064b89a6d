// The window through SDL: on X11 (XWayland included), and through SDL's own Wayland driver
// where no X server answers. On X11 it presents through an image in memory shared with the X
// server (XSharedImage), elsewhere through the window's own SDL surface: only the changed
// part is converted and sent, and no GL renderer runs, which on a machine without a graphics
// card would cost whole processor cores at the screen's size.
#include "platform/graph/window/sdl/window_sdl.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/graph/core/placement.h"
#include "platform/graph/window/sdl/frame_pacer.h"
#include "platform/graph/window/sdl/sdl_wayland_probe.h"
#include "platform/graph/window/sdl/window_face.h"
#include "platform/graph/window/sdl/window_sdl_keys.h"
#include "platform/graph/window/sdl/window_x11.h"
#include "platform/graph/window/window_title.h"
#include "runtime/console/window_keys.h"
#include "runtime/environment.h"

namespace {

using Clock = std::chrono::steady_clock;

enum class Driver { Unavailable, X11, Wayland };

// A desktop window or nothing: the console-only video drivers would take over the screen
// and the terminal the program is talking through. Wayland is tried only where a Wayland
// display is named, since its client library complains on stderr wherever there is none;
// and only where the compositor has an input seat, since SDL 2.26 crashes in its Wayland
// start-up without one. On failure `why` may name the reason.
Driver init_video(const char*& why) {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");       // SIGINT and SIGTERM belong to the runtime
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");  // an ordinary desktop window
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    // SDL's RandR handling lists the outputs of every screen, screen 0's first, and opens
    // the window there; without it SDL knows only the screen DISPLAY names. So on any other
    // screen RandR is left out, and the window opens on that screen at its size.
    if (XScreenNamed() != 0) SDL_SetHint(SDL_HINT_VIDEO_X11_XRANDR, "0");
    if (SDL_Init(0) != 0) return Driver::Unavailable;
    const std::string_view chosen = ChosenSdlDriver();
    if (chosen != "wayland" && SDL_VideoInit("x11") == 0) return Driver::X11;
    if (chosen != "x11" && VariableSet("WAYLAND_DISPLAY")) {
        if (const std::optional<WaylandGlobals> globals = AskWaylandCompositor()) {
            if (!globals->compositor || !globals->shell) {
                why =
                    "Graphics error: the Wayland compositor offers no desktop windows "
                    "(xdg-shell)";
            } else if (!globals->seat) {
                why =
                    "Graphics error: the Wayland compositor has no input seat, which SDL "
                    "needs to open a window";
            } else if (SDL_VideoInit("wayland") == 0) {
                return Driver::Wayland;
            }
        }
    }
    SDL_Quit();
    return Driver::Unavailable;
}

// SDL decides once per video start whether window images go through a renderer: choose
// before the first window surface. The X server's own images where SDL knows the screen's
// pixel format (16 and 24 bits); a GL texture elsewhere (30-bit deep colour, and Wayland,
// which has no window images of its own). True for GL: the window must then be created
// for it, or SDL destroys and recreates it when the first image is asked for.
bool choose_presenting_path(Driver driver) {
    SDL_DisplayMode mode;
    const bool own_images = driver == Driver::X11 && SDL_GetDesktopDisplayMode(0, &mode) == 0 &&
                            mode.format != SDL_PIXELFORMAT_UNKNOWN;
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, own_images ? "0" : "1");
    return !own_images;
}

// Only the window's own events and the keys typed into it wake this thread: the keys go to
// the console (window_keys.h), the pointer is nobody's.
void ignore_input_events() {
    for (std::uint32_t type :
         {SDL_KEYUP, SDL_TEXTEDITING, SDL_KEYMAPCHANGED, SDL_MOUSEMOTION, SDL_MOUSEBUTTONDOWN,
          SDL_MOUSEBUTTONUP, SDL_MOUSEWHEEL, SDL_FINGERDOWN, SDL_FINGERUP, SDL_FINGERMOTION,
          SDL_MULTIGESTURE, SDL_DOLLARGESTURE, SDL_DROPFILE, SDL_DROPTEXT, SDL_DROPBEGIN,
          SDL_DROPCOMPLETE, SDL_CLIPBOARDUPDATE})
        SDL_EventState(type, SDL_IGNORE);
    // Characters come as text, in whatever layout the person types.
    SDL_StartTextInput();
}

// The window pixels `area` of a surface (`pixels`, `pitch` bytes a row) painted `value`.
void fill(std::uint8_t* pixels, int pitch, int bytes_per_pixel, const Rect& area,
          std::uint32_t value) {
    for (int y = area.top; y < area.bottom; y++) {
        std::uint8_t* row = pixels + static_cast<std::ptrdiff_t>(y) * pitch;
        for (int x = area.left; x < area.right; x++)
            std::memcpy(row + static_cast<std::ptrdiff_t>(x) * bytes_per_pixel, &value,
                        static_cast<std::size_t>(bytes_per_pixel));
    }
}

class SdlWindow final : public WindowBackend {
  public:
    Opening Open(const char*& why) override {
        const Driver driver = init_video(why);
        if (driver == Driver::Unavailable)
            return why != nullptr ? Opening::Refused : Opening::NoWindowSystem;
        WatchXConnection();
        const bool through_gl = choose_presenting_path(driver);
        const std::uint32_t wake = SDL_RegisterEvents(1);
        SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);  // the window's X events
        if (wake == static_cast<std::uint32_t>(-1) || !create(driver, through_gl, why)) {
            Destroy();
            SDL_Quit();
            return Opening::Refused;
        }
        ignore_input_events();
        wake_event_.store(wake);
        return Opening::Opened;
    }

    void Serve() override;

    // SDL stays initialised for the rest of the process, so a late wake-up is harmless. The
    // push takes only SDL's own queue lock, which is recursive and which the window thread
    // holds only briefly.
    void Wake() override {
        SDL_Event event{};
        event.type = wake_event_.load();
        if (event.type != 0) SDL_PushEvent(&event);
    }

    // Gone from the screen when this returns: the X server has processed the destruction.
    void Destroy() override {
        if (window_ == nullptr) return;
        shared_.Release();
        SDL_DestroyWindow(window_);
        if (x_display_ != nullptr) XSync(x_display_, False);
        ForgetXWindow();
        window_ = nullptr;
        window_surface_ = nullptr;
    }

  private:
    // Creates the window hidden, asks the window manager to maximise it when it is shown, and
    // offers its client area as the surface's size; the window manager may still change it
    // (see Serve). On failure `why` may name the reason.
    bool create(Driver driver, bool through_gl, const char*& why) {
        SDL_Rect bounds;
        if (SDL_GetDisplayUsableBounds(0, &bounds) != 0 || bounds.w <= 0 || bounds.h <= 0) {
            if (SDL_GetDisplayBounds(0, &bounds) != 0 || bounds.w <= 0 || bounds.h <= 0)
                return false;
        }
        // Created over the usable area, so with no window manager (nobody to maximise it)
        // that area is the client area. An X window is mapped maximised at once; SDL 2.26
        // gives a Wayland window created maximised the wrong size, which the compositor
        // refuses, so there it is maximised once it is shown.
        // Hidden until the program first needs it (ShowRequested): the questions stay in view.
        std::uint32_t flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN;
        if (driver == Driver::X11) flags |= SDL_WINDOW_MAXIMIZED;
        if (through_gl) flags |= SDL_WINDOW_OPENGL;
        window_ = SDL_CreateWindow(WindowTitle(), bounds.x, bounds.y, bounds.w, bounds.h, flags);
        if (window_ == nullptr) {
            if (driver == Driver::X11) why = XVisualProblem(nullptr);
            return false;
        }
        driver_ = driver;
        bool attached = false;
        if (driver == Driver::X11 && !through_gl) {
            take_x_window();
            attached = x_display_ != nullptr && shared_.Create(x_display_, x_window_);
            if (attached) map_palette();
        }
        if (!attached) {
            attached = attach_surface();
            take_x_window();  // after the images: SDL may have made the window anew for them
        }
        if (!attached) {
            why = XVisualProblem(x_display_);
            return false;
        }
        if (x_display_ != nullptr) {
            XDeclineKeyboard(x_display_, x_window_);
            XSetDesktopFace(x_display_, x_window_);
            focus_return_.Note(x_display_);
        }
        // The size it was made at, until the desktop decides one when it is shown.
        int width = 0, height = 0;
        SDL_GetWindowSize(window_, &width, &height);
        OfferClientSize(width, height);
        SDL_DisplayMode display_mode;
        const int display = SDL_GetWindowDisplayIndex(window_);
        if (display >= 0 && SDL_GetCurrentDisplayMode(display, &display_mode) == 0 &&
            display_mode.refresh_rate > 0)
            pacer_.SetFrame(std::chrono::microseconds(1000000 / display_mode.refresh_rate));
        return true;
    }

    // The program's first need of the window: on the screen now, above the terminal (SDL maps
    // it raised, and waits for the X server to have mapped it), and from here the desktop's
    // decision of its size is watched.
    void show() {
        shown_ = true;
        if (x_display_ != nullptr && !XWindowManagerRuns(x_display_)) {
            // SDL gives a window the keyboard as it maps it where no window manager runs
            // (revert-to None): what the person types next would miss the terminal, and once
            // the window went the focus would be on nothing, with nobody to put it back. So
            // it is mapped here, and the focus stays where the person left it.
            XMapRaised(x_display_, x_window_);
            XSync(x_display_, False);
        } else {
            if (x_display_ != nullptr) focus_return_.Note(x_display_);
            SDL_ShowWindow(window_);
            if (x_display_ != nullptr) XAskRaise(x_display_, x_window_);
        }
        if (driver_ == Driver::Wayland) SDL_MaximizeWindow(window_);
        if (x_display_ != nullptr) {
            // The server's size is newer than SDL's, whose events about it are still to come.
            decision_.Start(x_display_, x_window_);
            OfferClientSize(decision_.Width(), decision_.Height());
            if (decision_.Managed()) DesktopTookUp();
            if (decision_.Decided()) DesktopDecided();
        } else {
            // SDL's Wayland driver tells nothing of the compositor's taking it up: counted
            // from here.
            DesktopTookUp();
        }
        pacer_.Request();
    }

    // A key pressed or text typed while the window has the keyboard: the console's.
    static void post_key(const SDL_Event& event) {
        if (event.type == SDL_TEXTINPUT) {
            PostWindowText(event.text.text);
        } else if (const std::optional<Key> key = ConsoleKey(event.key.keysym)) {
            PostWindowKey(*key);
        }
    }

    // False once another client has destroyed the window under us.
    bool exists() { return x_display_ == nullptr || XWindowExists(x_display_); }

    bool present(bool everything);
    bool window_event(const SDL_WindowEvent& event, bool& everything);

    // The client sizes on X11, each in the order the server sent it (SDL's own size events
    // may come from before the decision's start).
    void note_x_event(const XEvent& event) {
        if (focus_return_.Offered(x_display_, event)) return;
        const XSizeDecision::News news = decision_.Note(event);
        if (news.resized) OfferClientSize(decision_.Width(), decision_.Height());
        if (decision_.Managed()) DesktopTookUp();
        if (news.decided) DesktopDecided();
    }

    void take_x_window() {
        SDL_SysWMinfo wm;
        SDL_VERSION(&wm.version);
        if (SDL_GetWindowWMInfo(window_, &wm) && wm.subsystem == SDL_SYSWM_X11) {
            x_display_ = wm.info.x11.display;
            x_window_ = wm.info.x11.window;
            WatchXWindow(x_display_, x_window_);
        }
    }

    // Takes the window's current surface, where the mirror sits in it, and the palette in
    // its pixel format.
    bool attach_surface() {
        window_surface_ = SDL_GetWindowSurface(window_);
        if (window_surface_ == nullptr || window_surface_->format->BytesPerPixel < 1 ||
            window_surface_->format->BytesPerPixel > 4)
            return window_surface_ = nullptr, false;
        map_palette();
        return true;
    }

    // The palette's colours as the window's pixels: in the shared image's visual where there
    // is one, else in the SDL surface's format.
    void map_palette() {
        const auto& palette = DefaultPalette();
        for (int i = 0; i < 256; i++) {
            const unsigned red = (palette[i] >> 16) & 0xFF, green = (palette[i] >> 8) & 0xFF,
                           blue = palette[i] & 0xFF;
            mapped_[i] = shared_.Ready()
                             ? static_cast<std::uint32_t>(shared_.Pixel(red, green, blue))
                             : SDL_MapRGB(window_surface_->format, red, green, blue);
        }
    }

    SDL_Window* window_ = nullptr;
    SDL_Surface* window_surface_ = nullptr;  // owned by the window
    Driver driver_ = Driver::Unavailable;
    bool shown_ = false;  // on the screen since the program first needed it
    Display* x_display_ = nullptr;
    Window x_window_ = 0;
    XSharedImage shared_;                       // on X11 where the server shares memory
    XSizeDecision decision_;                    // on X11
    XFocusReturn focus_return_;                 // on X11
    bool presented_ = false;                    // a first picture is on its way
    std::atomic<std::uint32_t> wake_event_{0};  // SDL event type of our wake-ups; 0 before
    FramePacer pacer_;
    Surface mirror_;  // what the window shows, as of the last present
    Placement placement_;
    std::uint32_t mapped_[256] = {};
};

// Takes what changed (or everything) out of the canvas, then converts and sends it; false
// when it could not yet (the changes still wait in the canvas).
bool SdlWindow::present(bool everything) {
    int width = 0, height = 0;
    if (shared_.Ready()) {
        // The server's newest size, which the image, of the screen's size, holds (a window
        // larger than the screen shows the part that fits).
        width = std::min(decision_.Width(), shared_.Width());
        height = std::min(decision_.Height(), shared_.Height());
    } else {
        // Not into an image of a size SDL has not caught up with (the window manager sized
        // the window as it mapped it): a compositing manager (mutter) may keep showing that
        // picture, misplaced. SDL's own resize, soon after, presents everything.
        if (x_display_ != nullptr) {
            SDL_GetWindowSize(window_, &width, &height);
            if (width != decision_.Width() || height != decision_.Height()) return false;
        }
        if (window_surface_ == nullptr) {
            if (!attach_surface()) return false;
            everything = true;
        }
        width = window_surface_->w;
        height = window_surface_->h;
    }
    if (width <= 0 || height <= 0) return false;
    everything =
        everything || width != placement_.window_width || height != placement_.window_height;
    const CanvasChanges changes = TakeCanvasChanges(mirror_, everything);
    everything = everything || changes.resized;
    if (everything) placement_ = PlaceSurface(mirror_.width, mirror_.height, width, height);
    const Rect area = WindowArea(placement_, changes.part);
    if (area.Empty() && !everything) return true;
    const Rect whole{0, 0, width, height};
    if (shared_.Ready()) {
        if (everything)
            fill(shared_.Pixels(), shared_.Pitch(), shared_.BytesPerPixel(), whole, mapped_[0]);
        ScaleInto(placement_, area, mirror_, mapped_, shared_.Pixels(), shared_.Pitch(),
                  shared_.BytesPerPixel());
        const Rect sent = everything ? whole : area;
        shared_.Put(sent.left, sent.top, sent.Width(), sent.Height());
        return true;
    }
    if (SDL_MUSTLOCK(window_surface_) && SDL_LockSurface(window_surface_) != 0) return true;
    if (everything) SDL_FillRect(window_surface_, nullptr, mapped_[0]);
    ScaleInto(placement_, area, mirror_, mapped_,
              static_cast<std::uint8_t*>(window_surface_->pixels), window_surface_->pitch,
              window_surface_->format->BytesPerPixel);
    if (SDL_MUSTLOCK(window_surface_)) SDL_UnlockSurface(window_surface_);
    if (everything) {
        SDL_UpdateWindowSurface(window_);
    } else {
        const SDL_Rect changed{area.left, area.top, area.Width(), area.Height()};
        SDL_UpdateWindowSurfaceRects(window_, &changed, 1);
    }
    return true;
}

// A change of the window's state; false when the window is gone and Serve should return.
// `everything` is set where the whole window must be drawn again.
bool SdlWindow::window_event(const SDL_WindowEvent& event, bool& everything) {
    switch (event.event) {
        case SDL_WINDOWEVENT_CLOSE:
            return false;
        case SDL_WINDOWEVENT_RESIZED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            // X11's sizes come with its events (note_x_event), in order.
            if (x_display_ == nullptr) {
                OfferClientSize(event.data1, event.data2);
                // On Wayland the compositor sizes the window (a tile, say) once it has its
                // first picture.
                if (presented_) DesktopDecided();
            }
            window_surface_ = nullptr;  // renewed at the next present
            pacer_.Request();
            everything = true;
            return true;
        case SDL_WINDOWEVENT_HIDDEN:
            // Unmapped: minimised, or destroyed by another client.
            return exists();
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_RESTORED:
            pacer_.Request();
            everything = true;
            return true;
        default:
            return true;
    }
}

// Serves the window until it is closed (by the user, or by the stop sequence).
void SdlWindow::Serve() {
    const std::uint32_t wake = wake_event_.load();
    bool everything = true;
    // While the questions are asked, the shared image's page faults on both sides, which
    // would otherwise come between the answers and the picture.
    shared_.Warm();
    for (;;) {
        if (CloseRequested()) return;
        if (!shown_ && ShowRequested()) show();
        const Clock::time_point now = Clock::now();
        // Nothing is presented while the window is hidden: it waits for events.
        const int wait = shown_ ? pacer_.WaitMilliseconds(now) : -1;
        if (wait == 0) {
            const bool taken = present(everything);
            pacer_.Presented(now, Clock::now());
            if (taken) {
                presented_ = true;
                everything = false;
            } else {
                // The drawing calls, finding changes still waiting, wake no one: tried again
                // a frame on.
                pacer_.Request();
            }
            continue;
        }
        SDL_Event event;
        if (!(wait < 0 ? SDL_WaitEvent(&event) : SDL_WaitEventTimeout(&event, wait))) {
            if (wait < 0) return;  // SDL_WaitEvent failed: the display is lost
            continue;              // the pacing wait ran out
        }
        if (event.type == wake) {
            pacer_.Request();
        } else if (event.type == SDL_KEYDOWN || event.type == SDL_TEXTINPUT) {
            post_key(event);
        } else if (event.type == SDL_SYSWMEVENT) {
            note_x_event(event.syswm.msg->msg.x11.event);
        } else if (event.type == SDL_QUIT) {
            return;
        } else if (event.type == SDL_WINDOWEVENT && !window_event(event.window, everything)) {
            return;
        }
    }
}

}  // namespace

std::unique_ptr<WindowBackend> MakeSdlWindow() {
    return std::make_unique<SdlWindow>();
}

std::string_view ChosenSdlDriver() {
    const char* chosen = std::getenv("SDL_VIDEODRIVER");
    const std::string_view driver = chosen != nullptr ? chosen : "";
    return driver == "x11" || driver == "wayland" ? driver : std::string_view();
}
