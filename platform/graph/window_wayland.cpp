// Every Wayland call of the program is here and in wayland_buffers.cpp, on the window thread.
#include "platform/graph/window_wayland.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/graph/canvas.h"
#include "platform/graph/placement.h"
#include "platform/graph/wayland_buffers.h"
#include "runtime/posix_io.h"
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
// How long the desktop may take to decide the window's size once it has a first buffer.
constexpr milliseconds kDecisionLimit{1000};
constexpr milliseconds kFirstConfigureLimit{3000};

struct Output {
    wl_output* output = nullptr;
    std::uint32_t name = 0;
    int scale = 1;
    int width = 0, height = 0;  // its current mode, in device pixels
    bool entered = false;       // the window is on it
};

class WaylandWindow {
  public:
    explicit WaylandWindow(const WaylandHost& host) : host_(host) {}
    ~WaylandWindow() { disconnect(); }
    WaylandRun run();

  private:
    bool connect();
    bool create();
    void destroy_window();
    void disconnect();
    bool wait(milliseconds timeout);
    void wait_until(Clock::time_point until);
    int wanted_scale() const;
    bool geometry_changed() const;
    bool rebuild();
    void present();
    void hand_over(ShmBuffers::Buffer& buffer, const Rect& changed);

    // The listeners, each forwarding to the window it was given.
    static void global(void* data, wl_registry*, std::uint32_t name, const char* interface,
                       std::uint32_t version);
    static void global_remove(void* data, wl_registry*, std::uint32_t name);
    static void ping(void*, xdg_wm_base* base, std::uint32_t serial) {
        xdg_wm_base_pong(base, serial);
    }
    static void surface_configure(void* data, xdg_surface* surface, std::uint32_t serial);
    static void toplevel_configure(void* data, xdg_toplevel*, std::int32_t width,
                                   std::int32_t height, wl_array*);
    static void toplevel_close(void* data, xdg_toplevel*) {
        static_cast<WaylandWindow*>(data)->closed_ = true;
    }
    static void frame_done(void* data, wl_callback* callback, std::uint32_t);
    static void output_mode(void* data, wl_output* output, std::uint32_t flags, std::int32_t width,
                            std::int32_t height, std::int32_t);
    static void output_scale(void* data, wl_output* output, std::int32_t factor);
    static void surface_enter(void* data, wl_surface*, wl_output* output);
    static void surface_leave(void* data, wl_surface*, wl_output* output);
    Output* find(wl_output* output);

    const WaylandHost& host_;
    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_compositor* compositor_ = nullptr;
    std::uint32_t compositor_version_ = 0;
    wl_shm* shm_ = nullptr;
    xdg_wm_base* wm_base_ = nullptr;
    zxdg_decoration_manager_v1* decorations_ = nullptr;
    std::vector<Output> outputs_;

    wl_surface* surface_ = nullptr;
    xdg_surface* xdg_surface_ = nullptr;
    xdg_toplevel* toplevel_ = nullptr;
    zxdg_toplevel_decoration_v1* decoration_ = nullptr;
    wl_callback* frame_ = nullptr;  // a present's frame callback, until the compositor calls it

    int offered_width_ = 0, offered_height_ = 0;  // the last configure's size (0: ours to pick)
    int width_ = 0, height_ = 0;                  // the client area in logical pixels
    int configures_ = 0;
    int scale_ = 1;  // of the buffers now in use
    bool closed_ = false, lost_ = false;
    bool pending_ = false, everything_ = false;

    ShmBuffers buffers_;
    Surface mirror_;  // what the window shows, as of the last present
    Placement placement_;
    std::uint32_t mapped_[256] = {};
};

void WaylandWindow::global(void* data, wl_registry* registry, std::uint32_t name,
                           const char* interface, std::uint32_t version) {
    auto& window = *static_cast<WaylandWindow*>(data);
    const std::string_view kind(interface);
    // Each bound at the lowest version that has what is used of it.
    if (kind == wl_compositor_interface.name && window.compositor_ == nullptr) {
        window.compositor_version_ = std::min(version, 4u);
        window.compositor_ = static_cast<wl_compositor*>(
            wl_registry_bind(registry, name, &wl_compositor_interface, window.compositor_version_));
    } else if (kind == wl_shm_interface.name && window.shm_ == nullptr) {
        window.shm_ = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (kind == xdg_wm_base_interface.name && window.wm_base_ == nullptr) {
        window.wm_base_ =
            static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
        static const xdg_wm_base_listener listener{ping};
        xdg_wm_base_add_listener(window.wm_base_, &listener, &window);
    } else if (kind == zxdg_decoration_manager_v1_interface.name &&
               window.decorations_ == nullptr) {
        window.decorations_ = static_cast<zxdg_decoration_manager_v1*>(
            wl_registry_bind(registry, name, &zxdg_decoration_manager_v1_interface, 1));
    } else if (kind == wl_output_interface.name && version >= 2) {
        Output output;
        output.name = name;
        output.output =
            static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 2));
        static const wl_output_listener listener{
            [](void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
               std::int32_t, const char*, const char*, std::int32_t) {},
            output_mode,
            [](void*, wl_output*) {},
            output_scale,
            [](void*, wl_output*, const char*) {},
            [](void*, wl_output*, const char*) {}};
        wl_output_add_listener(output.output, &listener, &window);
        window.outputs_.push_back(output);
    }
}

void WaylandWindow::global_remove(void* data, wl_registry*, std::uint32_t name) {
    auto& outputs = static_cast<WaylandWindow*>(data)->outputs_;
    for (auto it = outputs.begin(); it != outputs.end(); ++it) {
        if (it->name != name) continue;
        wl_output_destroy(it->output);
        outputs.erase(it);
        return;
    }
}

Output* WaylandWindow::find(wl_output* output) {
    for (Output& known : outputs_)
        if (known.output == output) return &known;
    return nullptr;
}

void WaylandWindow::output_mode(void* data, wl_output* output, std::uint32_t flags,
                                std::int32_t width, std::int32_t height, std::int32_t) {
    Output* known = static_cast<WaylandWindow*>(data)->find(output);
    if (known != nullptr && (flags & WL_OUTPUT_MODE_CURRENT) != 0)
        known->width = width, known->height = height;
}

void WaylandWindow::output_scale(void* data, wl_output* output, std::int32_t factor) {
    if (Output* known = static_cast<WaylandWindow*>(data)->find(output))
        known->scale = std::max(1, factor);
}

void WaylandWindow::surface_enter(void* data, wl_surface*, wl_output* output) {
    if (Output* known = static_cast<WaylandWindow*>(data)->find(output)) known->entered = true;
}

void WaylandWindow::surface_leave(void* data, wl_surface*, wl_output* output) {
    if (Output* known = static_cast<WaylandWindow*>(data)->find(output)) known->entered = false;
}

void WaylandWindow::toplevel_configure(void* data, xdg_toplevel*, std::int32_t width,
                                       std::int32_t height, wl_array*) {
    auto& window = *static_cast<WaylandWindow*>(data);
    window.offered_width_ = width;
    window.offered_height_ = height;
}

// A configure is a whole new state: the toplevel's size came just before it.
void WaylandWindow::surface_configure(void* data, xdg_surface* surface, std::uint32_t serial) {
    auto& window = *static_cast<WaylandWindow*>(data);
    xdg_surface_ack_configure(surface, serial);
    window.configures_++;
    if (window.offered_width_ > 0 && window.offered_height_ > 0) {
        window.width_ = window.offered_width_;
        window.height_ = window.offered_height_;
    } else if (window.width_ == 0) {
        // Ours to pick (a floating window): the screen's area, as on a bare X server.
        window.width_ = 800, window.height_ = 600;
        for (const Output& output : window.outputs_)
            if (output.width > 0 && output.height > 0) {
                window.width_ = output.width / output.scale;
                window.height_ = output.height / output.scale;
                break;
            }
    }
}

void WaylandWindow::frame_done(void* data, wl_callback* callback, std::uint32_t) {
    wl_callback_destroy(callback);
    static_cast<WaylandWindow*>(data)->frame_ = nullptr;
}

// The largest scale of the outputs the window is on (of all, before it is on any): a
// window across two outputs is sharp on the finer one.
int WaylandWindow::wanted_scale() const {
    int on = 0, any = 1;
    for (const Output& output : outputs_) {
        any = std::max(any, output.scale);
        if (output.entered) on = std::max(on, output.scale);
    }
    return on > 0 ? on : any;
}

bool WaylandWindow::geometry_changed() const {
    return width_ > 0 && (wanted_scale() != scale_ || width_ * scale_ != buffers_.Width() ||
                          height_ * scale_ != buffers_.Height());
}

// New buffers for the client area at the wanted scale, the surface placed in them.
bool WaylandWindow::rebuild() {
    scale_ = wanted_scale();
    if (!buffers_.Create(shm_, width_ * scale_, height_ * scale_, kBuffers)) return false;
    wl_surface_set_buffer_scale(surface_, scale_);
    placement_ = PlaceSurface(mirror_.width, mirror_.height, buffers_.Width(), buffers_.Height());
    pending_ = everything_ = true;
    return true;
}

bool WaylandWindow::connect() {
    display_ = wl_display_connect(nullptr);
    if (display_ == nullptr) return false;
    registry_ = wl_display_get_registry(display_);
    static const wl_registry_listener listener{global, global_remove};
    wl_registry_add_listener(registry_, &listener, this);
    // The globals, then what the outputs say about themselves.
    if (wl_display_roundtrip(display_) < 0 || wl_display_roundtrip(display_) < 0) return false;
    return compositor_ != nullptr && shm_ != nullptr && wm_base_ != nullptr;
}

bool WaylandWindow::create() {
    surface_ = wl_compositor_create_surface(compositor_);
    static const wl_surface_listener surface_listener{surface_enter, surface_leave};
    wl_surface_add_listener(surface_, &surface_listener, this);
    xdg_surface_ = xdg_wm_base_get_xdg_surface(wm_base_, surface_);
    static const xdg_surface_listener xdg_listener{surface_configure};
    xdg_surface_add_listener(xdg_surface_, &xdg_listener, this);
    toplevel_ = xdg_surface_get_toplevel(xdg_surface_);
    static const xdg_toplevel_listener toplevel_listener{
        toplevel_configure, toplevel_close, [](void*, xdg_toplevel*, std::int32_t, std::int32_t) {},
        [](void*, xdg_toplevel*, wl_array*) {}};
    xdg_toplevel_add_listener(toplevel_, &toplevel_listener, this);
    xdg_toplevel_set_title(toplevel_, "spokes");
    xdg_toplevel_set_app_id(toplevel_, "spokes");
    // The compositor's own frame where it offers one; before the first commit, as the
    // protocol asks.
    if (decorations_ != nullptr) {
        decoration_ = zxdg_decoration_manager_v1_get_toplevel_decoration(decorations_, toplevel_);
        zxdg_toplevel_decoration_v1_set_mode(decoration_,
                                             ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
    }
    xdg_toplevel_set_maximized(toplevel_);
    wl_surface_commit(surface_);
    const auto& palette = DefaultPalette();
    std::copy(palette.begin(), palette.end(), mapped_);  // XRGB8888 is 0xRRGGBB
    return true;
}

void WaylandWindow::destroy_window() {
    if (frame_ != nullptr) wl_callback_destroy(frame_);
    frame_ = nullptr;
    if (decoration_ != nullptr) zxdg_toplevel_decoration_v1_destroy(decoration_);
    if (toplevel_ != nullptr) xdg_toplevel_destroy(toplevel_);
    if (xdg_surface_ != nullptr) xdg_surface_destroy(xdg_surface_);
    if (surface_ != nullptr) wl_surface_destroy(surface_);
    decoration_ = nullptr, toplevel_ = nullptr, xdg_surface_ = nullptr, surface_ = nullptr;
    buffers_.Destroy();
    // Gone from the screen once the compositor has answered after the destruction.
    if (display_ != nullptr && !lost_) wl_display_roundtrip(display_);
}

void WaylandWindow::disconnect() {
    destroy_window();
    for (const Output& output : outputs_) wl_output_destroy(output.output);
    outputs_.clear();
    if (decorations_ != nullptr) zxdg_decoration_manager_v1_destroy(decorations_);
    if (wm_base_ != nullptr) xdg_wm_base_destroy(wm_base_);
    if (shm_ != nullptr) wl_shm_destroy(shm_);
    if (compositor_ != nullptr) wl_compositor_destroy(compositor_);
    if (registry_ != nullptr) wl_registry_destroy(registry_);
    decorations_ = nullptr, wm_base_ = nullptr, shm_ = nullptr, compositor_ = nullptr;
    registry_ = nullptr;
    if (display_ != nullptr) wl_display_disconnect(display_);
    display_ = nullptr;
}

// Reads and handles the compositor's events and our wake-ups, waiting at most `timeout`
// (or for ever when it is negative) for one to come. False once the compositor is gone.
bool WaylandWindow::wait(milliseconds timeout) {
    while (wl_display_prepare_read(display_) != 0) {
        if (wl_display_dispatch_pending(display_) < 0) return !(lost_ = true);
    }
    if (wl_display_flush(display_) < 0 && errno != EAGAIN) {
        wl_display_cancel_read(display_);
        return !(lost_ = true);
    }
    pollfd ready[2] = {{wl_display_get_fd(display_), POLLIN, 0}, {wake_fd.load(), POLLIN, 0}};
    const int count = poll(ready, 2, static_cast<int>(timeout.count()));
    if (count > 0 && ready[0].revents != 0) {
        if (wl_display_read_events(display_) < 0) return !(lost_ = true);
    } else {
        wl_display_cancel_read(display_);
    }
    if (wl_display_dispatch_pending(display_) < 0) return !(lost_ = true);
    if (count > 0 && (ready[1].revents & POLLIN) != 0) {
        std::uint64_t wakes;
        if (read(wake_fd.load(), &wakes, sizeof wakes) > 0) pending_ = true;
    }
    return true;
}

void WaylandWindow::wait_until(Clock::time_point until) {
    const auto left = std::chrono::ceil<milliseconds>(until - Clock::now());
    wait(std::max(left, milliseconds(0)));
}

void WaylandWindow::hand_over(ShmBuffers::Buffer& buffer, const Rect& changed) {
    wl_surface_attach(surface_, buffer.buffer, 0, 0);
    if (compositor_version_ >= 4) {
        wl_surface_damage_buffer(surface_, changed.left, changed.top, changed.Width(),
                                 changed.Height());
    } else {
        wl_surface_damage(surface_, 0, 0, INT32_MAX, INT32_MAX);
    }
    frame_ = wl_surface_frame(surface_);
    static const wl_callback_listener listener{frame_done};
    wl_callback_add_listener(frame_, &listener, this);
    wl_surface_commit(surface_);
    buffers_.HandedOver(buffer, changed);
}

// Copies what changed (or everything) out of the canvas under its lock, then brings a free
// buffer up to date outside it and hands the buffer over with only the change damaged.
void WaylandWindow::present() {
    ShmBuffers::Buffer* buffer = buffers_.Free();
    if (buffer == nullptr) return;  // one comes back with a release, and pending_ stays set
    Canvas& canvas = TheCanvas();
    Rect part;
    {
        std::lock_guard hold(canvas.lock);
        part = everything_ ? Rect{0, 0, mirror_.width, mirror_.height} : canvas.dirty;
        canvas.dirty = {};
        for (int y = part.top; y < part.bottom; y++) {
            const std::size_t row = static_cast<std::size_t>(y) * mirror_.width;
            std::copy(canvas.surface.pixels.begin() + row + part.left,
                      canvas.surface.pixels.begin() + row + part.right,
                      mirror_.pixels.begin() + row + part.left);
        }
    }
    pending_ = false;
    const Rect whole{0, 0, buffers_.Width(), buffers_.Height()};
    const Rect changed = everything_ ? whole : WindowArea(placement_, part);
    if (changed.Empty()) return;
    auto* pixels = reinterpret_cast<std::uint8_t*>(buffer->pixels);
    if (buffer->blank || everything_) {
        std::fill(buffer->pixels,
                  buffer->pixels + static_cast<std::size_t>(whole.right) *
                                       static_cast<std::size_t>(whole.bottom),
                  mapped_[0]);
        ScaleInto(placement_, placement_.shown, mirror_, mapped_, pixels, buffers_.Stride(), 4);
    } else {
        // What this buffer missed while the compositor held it, and what changed now.
        Rect stale = buffer->stale;
        stale.Include(changed);
        const Rect& shown = placement_.shown;
        const Rect area{std::max(stale.left, shown.left), std::max(stale.top, shown.top),
                        std::min(stale.right, shown.right), std::min(stale.bottom, shown.bottom)};
        if (!area.Empty())
            ScaleInto(placement_, area, mirror_, mapped_, pixels, buffers_.Stride(), 4);
    }
    everything_ = false;
    hand_over(*buffer, changed);
}

WaylandRun WaylandWindow::run() {
    if (!connect()) return WaylandRun::NoCompositor;
    if (wake_fd.load() < 0) {
        const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (fd < 0) return WaylandRun::Failed;
        wake_fd.store(fd);
    }
    create();
    // The first configure says what the window is to be before it has a picture.
    const Clock::time_point first_limit = Clock::now() + kFirstConfigureLimit;
    while (configures_ == 0 && !lost_ && !closed_ && Clock::now() < first_limit)
        wait_until(first_limit);
    if (configures_ == 0 || lost_ || closed_ || !rebuild()) return WaylandRun::Failed;
    // A first picture, black, maps the window; a tiling compositor gives it its tile only
    // then. The size is decided at the configure that follows, or once that is overdue.
    ShmBuffers::Buffer* first = buffers_.Free();
    std::fill(first->pixels,
              first->pixels + static_cast<std::size_t>(buffers_.Width()) * buffers_.Height(),
              mapped_[0]);
    hand_over(*first, Rect{0, 0, buffers_.Width(), buffers_.Height()});
    const int mapped_at = configures_;
    const Clock::time_point decision_limit = Clock::now() + kDecisionLimit;
    while (configures_ == mapped_at && !lost_ && !closed_ && Clock::now() < decision_limit)
        wait_until(decision_limit);
    if (lost_ || closed_) return WaylandRun::Failed;
    scale_ = wanted_scale();
    mirror_ = Surface(width_ * scale_, height_ * scale_);
    if (!host_.opened(mirror_.width, mirror_.height)) return WaylandRun::Served;
    if (!rebuild()) return WaylandRun::Served;

    while (!host_.close_requested->load() && !closed_ && !lost_) {
        if (geometry_changed() && !rebuild()) break;
        if (pending_ && frame_ == nullptr) present();
        wait(milliseconds(-1));
    }
    return WaylandRun::Served;
}

}  // namespace

WaylandRun RunWaylandWindow(const WaylandHost& host) {
    WaylandWindow window(host);
    return window.run();
}

bool WakeWaylandWindow() {
    const int fd = wake_fd.load();
    if (fd < 0) return false;
    const std::uint64_t one = 1;
    // A full counter already wakes the window.
    return write(fd, &one, sizeof one) >= 0 || errno == EAGAIN;
}
