// The window on a Wayland compositor, spoken to natively through libwayland-client:
// shared-memory buffers that carry only what changed, presents paced by the compositor's
// frame callbacks (the display's pace, and none while the window is hidden), and buffers
// of device pixels on a scaled output, at an integer scale or, where the compositor states
// one, a fractional one. Every Wayland call of the window is here and in
// wayland_connection.cpp, wayland_buffers.cpp, wayland_keyboard.cpp (the keys typed into the
// window) and wayland_decoration.cpp (the frame libdecor draws where the compositor draws
// none), on the window thread.

#include "platform/graph/window/wayland/window_wayland.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "fractional-scale-v1-client-protocol.h"
#include "platform/graph/core/damage.h"
#include "platform/graph/core/placement.h"
#include "platform/graph/window/wayland/wayland_buffers.h"
#include "platform/graph/window/wayland/wayland_connection.h"
#include "platform/graph/window/wayland/wayland_decoration.h"
#include "platform/graph/window/wayland/wayland_keyboard.h"
#include "platform/graph/window/wayland/wayland_pointer.h"
#include "platform/graph/window/wayland/wayland_sizing.h"
#include "platform/graph/window/window_backend.h"
#include "platform/graph/window/window_title.h"
#include "runtime/errors/errors.h"
#include "runtime/posix_io.h"
#include "viewporter-client-protocol.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Made once and never closed: a signal handler may write to it at any moment.
std::atomic<int> wake_fd{-1};

// Two buffers let the next picture be written while the compositor reads the last; a third
// covers a compositor that holds one a frame longer.
constexpr int kBuffers = 3;

class WaylandWindow final : public WindowBackend, ClientDecoration::Listener {
  public:
    ~WaylandWindow() override { Destroy(); }
    Opening Open(const char*& why) override;
    void Serve() override;
    // Async-signal-safe: a write to an eventfd that is never closed.
    void Wake() override {
        const std::uint64_t one = 1;
        if (write(wake_fd.load(), &one, sizeof one) < 0) {
            // A full counter wakes the window already.
        }
    }
    // Gone from the screen when this returns: the compositor has answered after it.
    void Destroy() override;

  private:
    void make_surface();
    void create();
    void follow_fractional_scale();
    OutputScale output_scale() const;
    bool map();
    void take_client_size();
    bool wait(milliseconds timeout);
    bool geometry_changed() const;
    bool rebuild();
    void present();
    // Whether the next present waits for the compositor to have shown this one.
    enum class Pace { Frame, None };
    void hand_over(ShmBuffers::Buffer& buffer, const Rect& changed, const std::vector<Rect>& damage,
                   Pace pace = Pace::Frame);
    void find_damage(const Rect& part, const Rect& changed);
    void configured(int offered_width, int offered_height, bool maximised);

    // What the client-drawn frame tells.
    void Configure(int& width, int& height, bool maximised) override {
        configured(width, height, maximised);
        width = sizing_.Width(), height = sizing_.Height();
    }
    void Close() override { closed_ = true; }
    void Commit() override { wl_surface_commit(surface_); }

    // The listeners, each forwarding to the window it was given.
    static void surface_configure(void* data, xdg_surface* surface, std::uint32_t serial);
    static void toplevel_configure(void* data, xdg_toplevel*, std::int32_t width,
                                   std::int32_t height, wl_array*);
    static void toplevel_close(void* data, xdg_toplevel*) {
        static_cast<WaylandWindow*>(data)->closed_ = true;
    }
    static void frame_done(void* data, wl_callback* callback, std::uint32_t);
    static void preferred_scale(void* data, wp_fractional_scale_v1*, std::uint32_t scale) {
        static_cast<WaylandWindow*>(data)->sizing_.PreferredFraction(static_cast<int>(scale));
    }

    WaylandConnection connection_;
    WaylandKeyboard keyboard_;
    WaylandPointer pointer_;

    wl_surface* surface_ = nullptr;
    xdg_surface* xdg_surface_ = nullptr;
    xdg_toplevel* toplevel_ = nullptr;
    zxdg_toplevel_decoration_v1* decoration_ = nullptr;
    ClientDecoration client_decoration_;  // where the compositor draws no frame
    // A present's frame callback, until the compositor calls it.
    wl_callback* frame_callback_ = nullptr;

    int offered_width_ = 0, offered_height_ = 0;  // the last configure's size (0: ours to pick)
    bool offered_maximised_ = false;              // and whether it said maximised or fullscreen
    WaylandSizing sizing_;
    BufferGeometry geometry_;  // of the buffers now in use
    wp_fractional_scale_v1* fractional_scale_ = nullptr;
    wp_viewport* viewport_ = nullptr;
    bool closed_ = false, lost_ = false;
    bool shown_ = false;      // given its role: on its way to the screen
    bool on_screen_ = false;  // mapped: its first buffer handed over, or its first picture's to be
    bool pending_ = false, everything_ = false;

    ShmBuffers buffers_;
    Surface mirror_;            // the canvas as of the last present
    Surface presented_;         // the mirror as the compositor was last handed it
    std::vector<Rect> damage_;  // the last present's, kept for its room
    Placement placement_;
    std::uint32_t palette_xrgb_[256] = {};  // the palette as the buffers' pixels
};

void WaylandWindow::toplevel_configure(void* data, xdg_toplevel*, std::int32_t width,
                                       std::int32_t height, wl_array* states) {
    auto& window = *static_cast<WaylandWindow*>(data);
    window.offered_width_ = width;
    window.offered_height_ = height;
    window.offered_maximised_ = false;
    const auto* state = static_cast<const std::uint32_t*>(states->data);
    for (std::size_t i = 0; i < states->size / sizeof *state; i++)
        window.offered_maximised_ = window.offered_maximised_ ||
                                    state[i] == XDG_TOPLEVEL_STATE_MAXIMIZED ||
                                    state[i] == XDG_TOPLEVEL_STATE_FULLSCREEN;
}

// A configure is a whole new state: the toplevel's size came just before it.
void WaylandWindow::surface_configure(void* data, xdg_surface* surface, std::uint32_t serial) {
    auto& window = *static_cast<WaylandWindow*>(data);
    xdg_surface_ack_configure(surface, serial);
    window.configured(window.offered_width_, window.offered_height_, window.offered_maximised_);
}

void WaylandWindow::configured(int offered_width, int offered_height, bool maximised) {
    int screen_width = 800, screen_height = 600;
    if (!connection_.OutputSize(screen_width, screen_height))
        screen_width = 800, screen_height = 600;
    sizing_.Configured(offered_width, offered_height, screen_width, screen_height, maximised);
}

void WaylandWindow::frame_done(void* data, wl_callback* callback, std::uint32_t) {
    wl_callback_destroy(callback);
    static_cast<WaylandWindow*>(data)->frame_callback_ = nullptr;
}

OutputScale WaylandWindow::output_scale() const {
    return {connection_.Scale(), connection_.DerivedFraction(), connection_.ScaleKnown()};
}

bool WaylandWindow::geometry_changed() const {
    return sizing_.Changed(output_scale(), geometry_);
}

// New buffers for the client area at the wanted scale, the surface placed in them.
bool WaylandWindow::rebuild() {
    geometry_ = sizing_.Wanted(output_scale());
    if (!buffers_.Create(connection_.shm, geometry_.width, geometry_.height, kBuffers))
        return false;
    if (geometry_.fraction > 0) {
        // Each buffer pixel lands on one device pixel: the buffer at scale 1, shown at the
        // logical size.
        wl_surface_set_buffer_scale(surface_, 1);
        wp_viewport_set_destination(viewport_, sizing_.Width(), sizing_.Height());
    } else {
        wl_surface_set_buffer_scale(surface_, geometry_.scale);
        if (viewport_ != nullptr) wp_viewport_set_destination(viewport_, -1, -1);
    }
    placement_ = PlaceSurface(mirror_.width, mirror_.height, buffers_.Width(), buffers_.Height());
    pending_ = everything_ = true;
    return true;
}

// The surface without a role: nothing on the screen yet, and nothing a compositor could
// give the keyboard to.
void WaylandWindow::make_surface() {
    surface_ = wl_compositor_create_surface(connection_.compositor);
    connection_.Follow(surface_);
    follow_fractional_scale();
    const auto& palette = DefaultPalette();
    std::copy(palette.begin(), palette.end(), palette_xrgb_);  // XRGB8888 is 0xRRGGBB
    // A compositor that draws no frame (weston, GNOME's mutter) gets one drawn by libdecor,
    // started now so that the frame costs no more than a request when the window shows.
    if (connection_.decorations == nullptr && !client_decoration_.Start(connection_.display))
        client_decoration_.Destroy();
}

// Gives the surface its role and its first commit: the compositor answers with the first
// configure.
void WaylandWindow::create() {
    // libdecor makes the toplevel where it frames the window; a compositor that draws its
    // own frame is asked for it below.
    if (client_decoration_.Started() && client_decoration_.Create(surface_, WindowTitle(), *this))
        return;
    client_decoration_.Destroy();
    xdg_surface_ = xdg_wm_base_get_xdg_surface(connection_.wm_base, surface_);
    static const xdg_surface_listener xdg_listener{.configure = surface_configure};
    xdg_surface_add_listener(xdg_surface_, &xdg_listener, this);
    toplevel_ = xdg_surface_get_toplevel(xdg_surface_);
    static const xdg_toplevel_listener toplevel_listener{
        .configure = toplevel_configure,
        .close = toplevel_close,
        .configure_bounds = [](void*, xdg_toplevel*, std::int32_t, std::int32_t) {},
        .wm_capabilities = [](void*, xdg_toplevel*, wl_array*) {}};
    xdg_toplevel_add_listener(toplevel_, &toplevel_listener, this);
    xdg_toplevel_set_title(toplevel_, WindowTitle());
    xdg_toplevel_set_app_id(toplevel_, kWindowClass);
    // The compositor's own frame where it offers one; before the first commit, as the
    // protocol asks.
    if (connection_.decorations != nullptr) {
        decoration_ =
            zxdg_decoration_manager_v1_get_toplevel_decoration(connection_.decorations, toplevel_);
        zxdg_toplevel_decoration_v1_set_mode(decoration_,
                                             ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
    }
    xdg_toplevel_set_maximized(toplevel_);
    wl_surface_commit(surface_);
}

// A compositor that scales by a fraction and says so (kwin) gets buffers of its device
// pixels; one that only rounds its scale up to a whole one would shrink a buffer of that
// scale by dropping rows and columns.
void WaylandWindow::follow_fractional_scale() {
    if (connection_.viewporter == nullptr) return;
    viewport_ = wp_viewporter_get_viewport(connection_.viewporter, surface_);
    sizing_.Offered(connection_.fractional_scales != nullptr, true);
    if (connection_.fractional_scales == nullptr) return;
    fractional_scale_ = wp_fractional_scale_manager_v1_get_fractional_scale(
        connection_.fractional_scales, surface_);
    static const wp_fractional_scale_v1_listener listener{.preferred_scale = preferred_scale};
    wp_fractional_scale_v1_add_listener(fractional_scale_, &listener, this);
}

void WaylandWindow::Destroy() {
    keyboard_.Destroy();
    pointer_.Destroy();
    if (frame_callback_ != nullptr) wl_callback_destroy(frame_callback_);
    frame_callback_ = nullptr;
    if (decoration_ != nullptr) zxdg_toplevel_decoration_v1_destroy(decoration_);
    if (toplevel_ != nullptr) xdg_toplevel_destroy(toplevel_);
    if (xdg_surface_ != nullptr) xdg_surface_destroy(xdg_surface_);
    client_decoration_.Destroy();
    if (viewport_ != nullptr) wp_viewport_destroy(viewport_);
    if (fractional_scale_ != nullptr) wp_fractional_scale_v1_destroy(fractional_scale_);
    viewport_ = nullptr, fractional_scale_ = nullptr;
    if (surface_ != nullptr) wl_surface_destroy(surface_);
    decoration_ = nullptr, toplevel_ = nullptr, xdg_surface_ = nullptr, surface_ = nullptr;
    buffers_.Destroy();
    if (connection_.display != nullptr && !lost_) wl_display_roundtrip(connection_.display);
    connection_.Disconnect();
}

// Reads and handles the compositor's events and our wake-ups, waiting at most `timeout`
// (or for ever when it is negative) for one to come. False once the compositor is gone.
bool WaylandWindow::wait(milliseconds timeout) {
    while (wl_display_prepare_read(connection_.display) != 0) {
        if (wl_display_dispatch_pending(connection_.display) < 0) return !(lost_ = true);
    }
    if (wl_display_flush(connection_.display) < 0 && errno != EAGAIN) {
        wl_display_cancel_read(connection_.display);
        return !(lost_ = true);
    }
    pollfd ready[2] = {{wl_display_get_fd(connection_.display), POLLIN, 0},
                       {wake_fd.load(), POLLIN, 0}};
    const int count = poll(ready, 2, static_cast<int>(timeout.count()));
    if (count > 0 && ready[0].revents != 0) {
        if (wl_display_read_events(connection_.display) < 0) return !(lost_ = true);
    } else {
        wl_display_cancel_read(connection_.display);
    }
    if (wl_display_dispatch_pending(connection_.display) < 0) return !(lost_ = true);
    client_decoration_.Dispatch();
    if (count > 0 && (ready[1].revents & POLLIN) != 0) {
        std::uint64_t wakes;
        if (read(wake_fd.load(), &wakes, sizeof wakes) > 0) pending_ = true;
    }
    return true;
}

// Fills the pixels of `whole` (a buffer, row by row) outside `inside` with `colour`.
void fill_around(std::uint32_t* pixels, const Rect& whole, const Rect& inside,
                 std::uint32_t colour) {
    const auto row = [&](int y) { return pixels + static_cast<std::ptrdiff_t>(y) * whole.right; };
    if (inside.Empty()) {
        std::fill(row(0), row(whole.bottom), colour);
        return;
    }
    std::fill(row(0), row(inside.top), colour);
    for (int y = inside.top; y < inside.bottom; y++) {
        std::fill(row(y), row(y) + inside.left, colour);
        std::fill(row(y) + inside.right, row(y) + whole.right, colour);
    }
    std::fill(row(inside.bottom), row(whole.bottom), colour);
}

// `changed` is what the buffer was brought up to date in; `damage` is what differs from the
// picture the compositor shows.
void WaylandWindow::hand_over(ShmBuffers::Buffer& buffer, const Rect& changed,
                              const std::vector<Rect>& damage, Pace pace) {
    wl_surface_attach(surface_, buffer.buffer, 0, 0);
    if (connection_.compositor_version >= 4) {
        for (const Rect& r : damage) {
            const Rect wide =
                WidenToWholePixels(r, geometry_.fraction, buffers_.Width(), buffers_.Height());
            wl_surface_damage_buffer(surface_, wide.left, wide.top, wide.Width(), wide.Height());
        }
    } else {
        wl_surface_damage(surface_, 0, 0, INT32_MAX, INT32_MAX);
    }
    if (pace == Pace::Frame) {
        frame_callback_ = wl_surface_frame(surface_);
        static const wl_callback_listener listener{.done = frame_done};
        wl_callback_add_listener(frame_callback_, &listener, this);
    }
    wl_surface_commit(surface_);
    buffers_.HandedOver(buffer, changed);
}

// What the compositor is to repaint of `changed` (the window pixels that show `part` of the
// mirror): the tiles where the mirror differs from what the compositor was last handed.
void WaylandWindow::find_damage(const Rect& part, const Rect& changed) {
    if (everything_ || presented_.width != mirror_.width || presented_.height != mirror_.height) {
        presented_ = mirror_;
        damage_.assign(1, changed);
        return;
    }
    FindDamage(presented_, mirror_, part, damage_);
    for (int y = part.top; y < part.bottom; y++) {
        const auto at = static_cast<std::ptrdiff_t>(y) * mirror_.width + part.left;
        std::copy_n(mirror_.pixels.begin() + at, part.Width(), presented_.pixels.begin() + at);
    }
    for (Rect& r : damage_) r = WindowArea(placement_, r);  // surface pixels to the window's
}

// Copies what changed (or everything) out of the canvas under its lock, then brings a free
// buffer up to date outside it and hands the buffer over with only the change damaged.
void WaylandWindow::present() {
    ShmBuffers::Buffer* buffer = buffers_.Free();
    if (buffer == nullptr) return;  // one comes back with a release, and pending_ stays set
    const CanvasChanges changes = TakeCanvasChanges(mirror_, everything_);
    if (changes.resized) {
        placement_ =
            PlaceSurface(mirror_.width, mirror_.height, buffers_.Width(), buffers_.Height());
        everything_ = true;
    }
    const Rect part = changes.part;
    pending_ = false;
    const Rect whole{0, 0, buffers_.Width(), buffers_.Height()};
    const Rect changed = everything_ ? whole : WindowArea(placement_, part);
    if (changed.Empty()) return;
    auto* pixels = reinterpret_cast<std::uint8_t*>(buffer->pixels);
    if (buffer->blank || everything_) {
        // The picture covers its part; only the margins around it are filled here.
        fill_around(buffer->pixels, whole, placement_.shown, palette_xrgb_[0]);
        ScaleInto(placement_, placement_.shown, mirror_, palette_xrgb_, pixels, buffers_.Stride(),
                  4);
    } else {
        // What this buffer missed while the compositor held it, and what changed now.
        Rect stale = buffer->stale;
        stale.Include(changed);
        const Rect& shown = placement_.shown;
        const Rect area{std::max(stale.left, shown.left), std::max(stale.top, shown.top),
                        std::min(stale.right, shown.right), std::min(stale.bottom, shown.bottom)};
        if (!area.Empty())
            ScaleInto(placement_, area, mirror_, palette_xrgb_, pixels, buffers_.Stride(), 4);
    }
    find_damage(part, changed);
    everything_ = false;
    if (damage_.empty()) {
        // Drawn over with the same colours: nothing to show, and a commit that damages
        // nothing might never be answered with a frame callback.
        buffers_.Refreshed(*buffer, changed);
        return;
    }
    hand_over(*buffer, changed, damage_);
}

Opening WaylandWindow::Open(const char*&) {
    if (!connection_.Connect()) {
        connection_.Disconnect();
        return Opening::NoWindowSystem;
    }
    if (wake_fd.load() < 0) {
        const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (fd < 0) return Opening::Refused;
        wake_fd.store(fd);
    }
    make_surface();
    // The keyboard is bound now, so that its keymap is here before the window can have the
    // keyboard; a seat that gains one later is followed. A compositor without a seat has
    // none to give.
    keyboard_.Follow(connection_.seat, connection_.seat_capabilities);
    pointer_.Follow(connection_, surface_);
    connection_.seat_changed = [this] {
        keyboard_.Follow(connection_.seat, connection_.seat_capabilities);
        pointer_.Follow(connection_, surface_);
    };
    // Until the window shows, the canvas follows the screen's area, as a floating window's
    // first configure gives it.
    int width = 800, height = 600;
    connection_.OutputSize(width, height);
    OfferClientSize(width * connection_.Scale(), height * connection_.Scale());
    return Opening::Opened;
}

// Offers the client area in device pixels. Where the canvas takes it, it is a fresh black
// surface that nothing has drawn on yet (the program draws only once the size is fixed): the
// buffers' black shows it already, and presenting it would only hold the program's first
// picture back by a frame of the compositor's. That picture wakes the window.
void WaylandWindow::take_client_size() {
    if (OfferClientSize(buffers_.Width(), buffers_.Height())) pending_ = false;
}

// After the first configure: a first picture, black, maps the window; a tiling compositor
// gives it its tile only then, in the configure that follows: that one is the desktop's
// decision. Where the first configure has decided already (weston, kwin), the program's
// first picture maps the window itself: a black one first would have the compositor
// repaint its output for it, and the picture wait for that repaint.
bool WaylandWindow::map() {
    if (!rebuild()) return false;
    sizing_.Mapped();
    DesktopTookUp();  // it has configured the window
    on_screen_ = true;
    if (!sizing_.Decided(output_scale())) {
        ShmBuffers::Buffer* first = buffers_.Free();
        const Rect whole{0, 0, buffers_.Width(), buffers_.Height()};
        // The reserved memory and a new shared-memory file read as zeros, black in
        // XRGB8888: written only for another background.
        if (palette_xrgb_[0] != 0) fill_around(first->pixels, whole, Rect{}, palette_xrgb_[0]);
        // The program draws its first picture as soon as the desktop has decided: it goes
        // out at once then, not a frame of the compositor's later.
        hand_over(*first, whole, {whole}, Pace::None);
    }
    take_client_size();
    return true;
}

void WaylandWindow::Serve() {
    bool decided = false;
    // While the questions are asked, the memory of a maximised window's buffers is made and
    // written, so that the first picture does not pay for its first touches; a piece at a
    // time, so that the show never waits for more than one.
    bool touching = false;
    if (!ShowRequested()) {
        int width = 800, height = 600;
        connection_.OutputSize(width, height);
        touching = buffers_.Reserve(connection_.shm, width * connection_.Scale(),
                                    height * connection_.Scale(), kBuffers);
    }
    while (!CloseRequested() && !closed_ && !lost_) {
        // Kept off the screen until the program first needs it, so that it neither covers
        // the terminal nor takes the keyboard while the questions are asked.
        if (!shown_ && ShowRequested()) {
            create();
            shown_ = true;
        }
        if (!on_screen_) {
            // The first configure says what the window is to be before it has a picture.
            if (sizing_.Configures() == 0) {
                touching = touching && !shown_ && buffers_.TouchReserved();
                wait(milliseconds(touching ? 0 : -1));
                continue;
            }
            if (!map()) return;
        }
        // The client area in device pixels is offered at every change: until the size is
        // fixed the canvas follows it.
        if (geometry_changed()) {
            if (!rebuild()) return;
            take_client_size();
        }
        // On outputs of several scales the device pixels are known only once the surface is
        // on one of them, and a fractional scale once the compositor has stated it.
        if (!decided && sizing_.Decided(output_scale())) {
            DesktopDecided();
            decided = true;
        }
        if (pending_ && frame_callback_ == nullptr) present();
        wait(milliseconds(keyboard_.RepeatWait(Clock::now())));
        keyboard_.Repeat(Clock::now());
    }
    // As when the X server goes: said in one line, and the program ends through the stop
    // sequence, which restores the terminal.
    if (lost_ && !CloseRequested()) {
        WriteErrorLine("Graphics error: the connection to the Wayland compositor was lost");
        Halt(1);
    }
}

}  // namespace

std::unique_ptr<WindowBackend> MakeWaylandWindow() {
    return std::make_unique<WaylandWindow>();
}
