// Every SDL call of the program is in this file, on the window thread it starts.
#include "platform/graph/window.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/graph/canvas.h"
#include "platform/graph/placement.h"
#include "platform/graph/window_wayland.h"
#include "runtime/errors.h"
#include "runtime/posix_io.h"

namespace {

using Clock = std::chrono::steady_clock;

enum class Phase { Starting, Opened, RegistrationFailed, CreationFailed };

// What the window thread and the others share besides the canvas. Never destroyed, for the
// same reason as the canvas.
struct Control {
    std::mutex lock;
    std::condition_variable reported;
    bool started = false;                      // guarded by lock: one window thread at most
    Phase phase = Phase::Starting;             // guarded by lock
    const char* why = nullptr;                 // guarded by lock: a failure's one-line reason
    bool abandoned = false;                    // guarded by lock: InitGraph stopped waiting
    std::atomic<std::uint32_t> wake_event{0};  // SDL event type of our wake-ups; 0 before SDL
    std::atomic<bool> close_requested{false};
    std::atomic<bool> window_gone{false};
    std::atomic<long> thread_id{0};
};

Control& control() {
    static Control* shared = new Control;
    return *shared;
}

// The window thread computes nothing that may trap, whatever the creating thread unmasked.
void mask_float_exceptions() {
    std::uint16_t control_word;
    asm volatile("fnstcw %0" : "=m"(control_word));
    control_word |= 0x3F;
    asm volatile("fnclex\n\tfldcw %0" : : "m"(control_word));
    std::uint32_t mxcsr;
    asm volatile("stmxcsr %0" : "=m"(mxcsr));
    mxcsr = (mxcsr | 0x1F80) & ~0x3Fu;
    asm volatile("ldmxcsr %0" : : "m"(mxcsr));
}

void report(Phase phase, const char* why = nullptr) {
    Control& shared = control();
    std::lock_guard<std::mutex> hold(shared.lock);
    shared.phase = phase;
    shared.why = why;
    shared.reported.notify_all();
}

enum class Driver { Unavailable, X11, Wayland };

// What a Wayland compositor offers, asked before SDL starts: SDL 2.26 crashes in its
// Wayland start-up where the compositor has no input seat.
struct WaylandGlobals {
    bool compositor = false, shell = false, seat = false;
};

void note_wayland_global(void* data, wl_registry*, std::uint32_t, const char* interface,
                         std::uint32_t) {
    auto& globals = *static_cast<WaylandGlobals*>(data);
    const std::string_view name(interface);
    globals.compositor = globals.compositor || name == "wl_compositor";
    globals.shell = globals.shell || name == "xdg_wm_base";
    globals.seat = globals.seat || name == "wl_seat";
}
void forget_wayland_global(void*, wl_registry*, std::uint32_t) {}

// Nothing when no compositor answers at WAYLAND_DISPLAY.
std::optional<WaylandGlobals> ask_wayland_compositor() {
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) return std::nullopt;
    WaylandGlobals globals;
    static const wl_registry_listener listener{note_wayland_global, forget_wayland_global};
    wl_registry* registry = wl_display_get_registry(display);
    bool answered = false;
    if (registry != nullptr) {
        wl_registry_add_listener(registry, &listener, &globals);
        answered = wl_display_roundtrip(display) >= 0;
        wl_registry_destroy(registry);
    }
    wl_display_disconnect(display);
    if (!answered) return std::nullopt;
    return globals;
}

// The video driver the user chose for SDL: "x11", "wayland", or empty when none.
std::string_view chosen_driver() {
    const char* chosen = std::getenv("SDL_VIDEODRIVER");
    return chosen != nullptr ? chosen : "";
}

bool named_wayland_display() {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    return name != nullptr && *name != '\0';
}

// A desktop window or nothing: the console-only video drivers would take over the screen
// and the terminal the program is talking through. Wayland is tried only where a Wayland
// display is named, since its client library complains on stderr wherever there is none.
// On failure `why` may name the reason.
Driver init_video(const char*& why) {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");       // SIGINT and SIGTERM belong to the runtime
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");  // an ordinary desktop window
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    if (SDL_Init(0) != 0) return Driver::Unavailable;
    const std::string_view chosen = chosen_driver();
    if (chosen != "wayland" && SDL_VideoInit("x11") == 0) return Driver::X11;
    if (chosen != "x11" && named_wayland_display()) {
        if (const std::optional<WaylandGlobals> globals = ask_wayland_compositor()) {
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

// The X server went away under the window (it ended, or the connection broke). Xlib's own
// handler would print an obscure line and exit; this one says what happened in one line and
// ends the program through the stop sequence, which restores the terminal. A handler that
// returned would be followed by Xlib's exit anyway, so it halts here.
int x_connection_lost(Display*) {
    WriteErrorLine("Graphics error: the connection to the X server was lost");
    Halt(1);
}

// Another client may destroy the window outright (not asking, as a close button does). The
// requests SDL and we still make on it then fail with BadWindow or BadDrawable; those are
// expected and dropped, and the window counts as closed. Any other error goes to the
// handler that was there before.
std::atomic<unsigned long> x_window{0};
std::atomic<bool> x_window_destroyed{false};
XErrorHandler earlier_x_error_handler = nullptr;

int x_error(Display* display, XErrorEvent* error) {
    if (error->resourceid == x_window.load() && x_window.load() != 0 &&
        (error->error_code == BadWindow || error->error_code == BadDrawable ||
         x_window_destroyed.load())) {
        x_window_destroyed.store(true);
        return 0;
    }
    return earlier_x_error_handler != nullptr ? earlier_x_error_handler(display, error) : 0;
}

// Only the window's own events wake this thread: input goes to the console.
void ignore_input_events() {
    for (std::uint32_t type :
         {SDL_KEYDOWN, SDL_KEYUP, SDL_TEXTEDITING, SDL_TEXTINPUT, SDL_KEYMAPCHANGED,
          SDL_MOUSEMOTION, SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP, SDL_MOUSEWHEEL, SDL_FINGERDOWN,
          SDL_FINGERUP, SDL_FINGERMOTION, SDL_MULTIGESTURE, SDL_DOLLARGESTURE, SDL_DROPFILE,
          SDL_DROPTEXT, SDL_DROPBEGIN, SDL_DROPCOMPLETE, SDL_CLIPBOARDUPDATE})
        SDL_EventState(type, SDL_IGNORE);
    SDL_StopTextInput();
}

// Presents through the window's own surface (shared memory with the X server): only the
// changed part is converted and sent, and no GL renderer runs, which on a machine without
// a graphics card would cost whole processor cores at the screen's size.
class Window {
  public:
    ~Window() { destroy(); }

    // Creates the window, asks the window manager to maximise it and waits for its size to
    // settle; the window's client area is then the surface. On failure `why` may name the
    // reason.
    bool create(Driver driver, bool through_gl, const char*& why) {
        SDL_Rect bounds;
        if (SDL_GetDisplayUsableBounds(0, &bounds) != 0 || bounds.w <= 0 || bounds.h <= 0) {
            if (SDL_GetDisplayBounds(0, &bounds) != 0 || bounds.w <= 0 || bounds.h <= 0)
                return false;
        }
        // Created over the usable area, so with no window manager (nobody to maximise it)
        // that area is the client area. An X window is mapped maximised at once; SDL 2.26
        // gives a Wayland window created maximised the wrong size, which the compositor
        // refuses, so there it is maximised once it exists.
        std::uint32_t flags = SDL_WINDOW_RESIZABLE;
        if (driver == Driver::X11) flags |= SDL_WINDOW_MAXIMIZED;
        if (through_gl) flags |= SDL_WINDOW_OPENGL;
        window_ = SDL_CreateWindow("spokes", bounds.x, bounds.y, bounds.w, bounds.h, flags);
        if (window_ == nullptr) {
            if (driver == Driver::X11) why = unsupported_visual();
            return false;
        }
        if (driver == Driver::Wayland) SDL_MaximizeWindow(window_);
        take_x_window();
        if (x_display_ != nullptr) earlier_x_error_handler = XSetErrorHandler(x_error);
        if (driver == Driver::Wayland || window_manager_runs()) settle();
        const bool attached = attach_surface();
        take_x_window();  // in case SDL made the window anew for its images
        if (!attached) {
            why = unsupported_visual();
            return false;
        }
        width_ = window_surface_->w;
        height_ = window_surface_->h;
        placement_ = PlaceSurface(width_, height_, width_, height_);  // one to one
        SDL_DisplayMode display_mode;
        const int display = SDL_GetWindowDisplayIndex(window_);
        if (display >= 0 && SDL_GetCurrentDisplayMode(display, &display_mode) == 0 &&
            display_mode.refresh_rate > 0)
            frame_ = std::chrono::microseconds(1000000 / display_mode.refresh_rate);
        mirror_ = Surface(width_, height_);
        return true;
    }

    // False once another client has destroyed the window under us.
    bool exists() {
        if (x_display_ == nullptr) return true;
        XWindowAttributes attributes;
        if (!x_window_destroyed.load())
            XGetWindowAttributes(x_display_, x_window.load(), &attributes);
        return !x_window_destroyed.load();
    }

    int width() const { return width_; }
    int height() const { return height_; }
    std::chrono::microseconds frame() const { return frame_; }

    // The window changed size: its surface is renewed at the next present.
    void resized() { window_surface_ = nullptr; }

    // Copies what changed (or everything) out of the canvas under its lock, then converts
    // and sends it outside the lock.
    void present(bool everything) {
        if (window_surface_ == nullptr) {
            if (!attach_surface()) return;
            everything = true;
        }
        Canvas& canvas = TheCanvas();
        Rect part;
        {
            std::lock_guard hold(canvas.lock);
            part = everything ? Rect{0, 0, width_, height_} : canvas.dirty;
            canvas.dirty = {};
            for (int y = part.top; y < part.bottom; y++) {
                const std::size_t row = static_cast<std::size_t>(y) * width_;
                std::copy(canvas.surface.pixels.begin() + row + part.left,
                          canvas.surface.pixels.begin() + row + part.right,
                          mirror_.pixels.begin() + row + part.left);
            }
        }
        const Rect area = WindowArea(placement_, part);
        if (area.Empty()) return;
        if (SDL_MUSTLOCK(window_surface_) && SDL_LockSurface(window_surface_) != 0) return;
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
    }

    // Gone from the screen when this returns: the X server has processed the destruction.
    void destroy() {
        if (window_ == nullptr) return;
        SDL_DestroyWindow(window_);
        if (x_display_ != nullptr) XSync(x_display_, False);
        x_window_destroyed.store(true);  // later errors about it are no news
        window_ = nullptr;
        window_surface_ = nullptr;
    }

  private:
    void take_x_window() {
        SDL_SysWMinfo wm;
        SDL_VERSION(&wm.version);
        if (SDL_GetWindowWMInfo(window_, &wm) && wm.subsystem == SDL_SYSWM_X11) {
            x_display_ = wm.info.x11.display;
            x_window.store(wm.info.x11.window);
        }
    }

    // A window manager holds the ICCCM selection WM_S<screen> of the screen it manages.
    bool window_manager_runs() const {
        if (x_display_ == nullptr) return false;
        char name[32];
        std::snprintf(name, sizeof name, "WM_S%d", DefaultScreen(x_display_));
        return XGetSelectionOwner(x_display_, XInternAtom(x_display_, name, False)) != None;
    }

    // Waits until the window manager has maximised the window and its size has stayed the
    // same for a moment, or about a second has passed (a manager that cannot maximise).
    void settle() {
        constexpr auto kLimit = std::chrono::milliseconds(1000);
        constexpr auto kQuiet = std::chrono::milliseconds(50);
        const Clock::time_point start = Clock::now();
        Clock::time_point changed = start;
        for (;;) {
            const bool maximized = (SDL_GetWindowFlags(window_) & SDL_WINDOW_MAXIMIZED) != 0;
            const Clock::time_point until =
                maximized ? std::min(start + kLimit, changed + kQuiet) : start + kLimit;
            const Clock::time_point now = Clock::now();
            if (now >= until) return;
            SDL_Event event;
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
            if (SDL_WaitEventTimeout(&event, static_cast<int>(wait)) &&
                event.type == SDL_WINDOWEVENT &&
                (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                 event.window.event == SDL_WINDOWEVENT_RESIZED ||
                 event.window.event == SDL_WINDOWEVENT_MAXIMIZED ||
                 event.window.event == SDL_WINDOWEVENT_MOVED))
                changed = Clock::now();
        }
    }

    // Why SDL found no way to draw on this X screen, when its visual is the reason. Asked on
    // a connection of its own when there is no window to ask through.
    const char* unsupported_visual() const {
        Display* display = x_display_ != nullptr ? x_display_ : XOpenDisplay(nullptr);
        if (display == nullptr) return nullptr;
        const int screen = DefaultScreen(display);
        const int depth = DefaultDepth(display, screen);
        const int visual_class = DefaultVisual(display, screen)->c_class;
        if (display != x_display_) XCloseDisplay(display);
        if (visual_class == PseudoColor || visual_class == StaticColor ||
            visual_class == GrayScale || visual_class == StaticGray || depth < 15)
            return "Graphics error: the display is colour-mapped (8 bits or fewer), which SDL "
                   "cannot draw on; a 16-, 24- or 30-bit display works";
        return nullptr;
    }

    // Takes the window's current surface, where the surface sits in it, and the palette in
    // its pixel format.
    bool attach_surface() {
        window_surface_ = SDL_GetWindowSurface(window_);
        if (window_surface_ == nullptr || window_surface_->format->BytesPerPixel < 1 ||
            window_surface_->format->BytesPerPixel > 4)
            return window_surface_ = nullptr, false;
        placement_ = PlaceSurface(width_, height_, window_surface_->w, window_surface_->h);
        const auto& palette = DefaultPalette();
        for (int i = 0; i < 256; i++) {
            mapped_[i] = SDL_MapRGB(window_surface_->format, (palette[i] >> 16) & 0xFF,
                                    (palette[i] >> 8) & 0xFF, palette[i] & 0xFF);
        }
        return true;
    }

    SDL_Window* window_ = nullptr;
    SDL_Surface* window_surface_ = nullptr;  // owned by the window
    Display* x_display_ = nullptr;
    int width_ = 0, height_ = 0;
    std::chrono::microseconds frame_{16667};  // 60 Hz when the display does not say
    Surface mirror_;                          // what the window shows, as of the last present
    Placement placement_;
    std::uint32_t mapped_[256] = {};
};

// Serves the window until it is closed (by the user, or by the stop sequence).
void serve(Window& window) {
    Control& shared = control();
    const std::uint32_t wake = shared.wake_event.load();
    bool pending = true, everything = true;
    Clock::time_point next_present = Clock::now();
    for (;;) {
        if (shared.close_requested.load()) return;
        SDL_Event event;
        int got;
        if (pending) {
            const Clock::time_point now = Clock::now();
            if (now >= next_present) {
                // What a present shows is on the screen when it ends, and it takes its copy
                // when it starts. Starting the next one a frame less this one's length after
                // it puts the screen's updates a frame apart, so a change made just after a
                // copy is shown within a frame, not a frame plus a present. (A real vertical
                // sync blocks inside the present and sets the pace itself.)
                window.present(everything);
                const auto took = std::min<Clock::duration>(Clock::now() - now, window.frame() / 2);
                next_present = now + window.frame() - took;
                pending = everything = false;
                continue;
            }
            const auto wait =
                std::chrono::ceil<std::chrono::milliseconds>(next_present - now).count();
            got = SDL_WaitEventTimeout(&event, static_cast<int>(wait));
        } else {
            got = SDL_WaitEvent(&event);
        }
        if (!got) {
            if (!pending) return;  // SDL_WaitEvent failed: the display is lost
            continue;              // the pacing wait ran out
        }
        if (event.type == wake) {
            pending = true;
        } else if (event.type == SDL_QUIT) {
            return;
        } else if (event.type == SDL_WINDOWEVENT) {
            switch (event.window.event) {
                case SDL_WINDOWEVENT_CLOSE:
                    return;
                case SDL_WINDOWEVENT_RESIZED:
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    window.resized();
                    pending = everything = true;
                    break;
                case SDL_WINDOWEVENT_HIDDEN:
                    // Unmapped: minimised, or destroyed by another client.
                    if (!window.exists()) return;
                    break;
                case SDL_WINDOWEVENT_SHOWN:
                case SDL_WINDOWEVENT_EXPOSED:
                case SDL_WINDOWEVENT_MAXIMIZED:
                case SDL_WINDOWEVENT_RESTORED:
                    pending = everything = true;
                    break;
                default:
                    break;
            }
        }
    }
}

// The window is up with a client area of width x height: the canvas takes that size and
// InitGraph hears of it. False when InitGraph stopped waiting: the window is to go.
bool announce_opened(int width, int height) {
    Control& shared = control();
    Canvas& canvas = TheCanvas();
    std::lock_guard<std::mutex> hold(shared.lock);
    if (shared.abandoned) return false;
    {
        std::lock_guard hold_canvas(canvas.lock);
        canvas.surface = Surface(width, height);
        canvas.dirty = {};
    }
    canvas.window_shown.store(true);
    shared.phase = Phase::Opened;
    shared.reported.notify_all();
    return true;
}

void run_window_thread() {
    Control& shared = control();
    shared.thread_id.store(CurrentThreadId());
    PrepareThreadForFaults();
    mask_float_exceptions();

    // A Wayland compositor is spoken to natively unless the user chose an SDL driver: SDL
    // 2.26 would present the whole window through a GL texture at every change.
    if (chosen_driver().empty() && named_wayland_display()) {
        const WaylandHost host{announce_opened, &shared.close_requested};
        switch (RunWaylandWindow(host)) {
            case WaylandRun::NoCompositor:
                break;
            case WaylandRun::Failed:
                shared.window_gone.store(true);
                report(Phase::CreationFailed);
                return;
            case WaylandRun::Served:
                TheCanvas().window_shown.store(false);
                shared.window_gone.store(true);
                return;
        }
    }

    const char* why = nullptr;
    const Driver driver = init_video(why);
    if (driver == Driver::Unavailable) {
        shared.window_gone.store(true);
        report(why != nullptr ? Phase::CreationFailed : Phase::RegistrationFailed, why);
        return;
    }
    XSetIOErrorHandler(x_connection_lost);
    const bool through_gl = choose_presenting_path(driver);
    const std::uint32_t wake = SDL_RegisterEvents(1);
    Window window;
    if (wake == static_cast<std::uint32_t>(-1) || !window.create(driver, through_gl, why)) {
        window.destroy();
        shared.window_gone.store(true);
        SDL_Quit();
        report(Phase::CreationFailed, why);
        return;
    }
    shared.wake_event.store(wake);
    ignore_input_events();

    if (!announce_opened(window.width(), window.height())) {
        window.destroy();
        shared.window_gone.store(true);
        SDL_Quit();
        return;
    }

    serve(window);

    // SDL stays initialised from here on, so a late wake-up pushed by another thread is
    // harmless; but no thread waits for events any more, which would poll without a window.
    TheCanvas().window_shown.store(false);
    window.destroy();
    shared.window_gone.store(true);
}

std::int64_t monotonic_ms() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void push_wake() {
    if (WakeWaylandWindow()) return;
    SDL_Event event{};
    event.type = control().wake_event.load();
    SDL_PushEvent(&event);
}

}  // namespace

WindowStart StartWindow(std::chrono::milliseconds timeout) {
    Control& shared = control();
    std::unique_lock<std::mutex> hold(shared.lock);
    // A second start answers as the first did: SDL is initialised once per process.
    if (!shared.started) {
        try {
            std::thread(run_window_thread).detach();
        } catch (...) {
            return WindowStart::CreationFailed;
        }
        shared.started = true;
    }
    shared.reported.wait_for(hold, timeout, [&] { return shared.phase != Phase::Starting; });
    switch (shared.phase) {
        case Phase::Opened:
            return WindowStart::Opened;
        case Phase::RegistrationFailed:
            return WindowStart::RegistrationFailed;
        case Phase::CreationFailed:
            return WindowStart::CreationFailed;
        case Phase::Starting:
            break;
    }
    shared.abandoned = true;
    return WindowStart::CreationFailed;
}

const char* WindowStartFailure() {
    Control& shared = control();
    std::lock_guard<std::mutex> hold(shared.lock);
    return shared.why;
}

void WakeWindow() {
    if (TheCanvas().window_shown.load()) push_wake();
}

bool CloseWindowNow(std::chrono::milliseconds timeout) {
    Control& shared = control();
    // No lock of ours is taken below, so the same path serves a fault handler; the push
    // takes only SDL's own queue lock, which the program's thread holds only inside a push.
    if (!TheCanvas().window_shown.load() || shared.window_gone.load()) return true;
    if (shared.thread_id.load() == CurrentThreadId()) return false;
    shared.close_requested.store(true);
    push_wake();
    const std::int64_t deadline = monotonic_ms() + timeout.count();
    while (!shared.window_gone.load()) {
        if (monotonic_ms() >= deadline) return false;
        SleepOneMillisecond();
    }
    return true;
}
