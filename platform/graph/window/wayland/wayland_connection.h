// What a Wayland compositor offers the window: the globals it binds, and the outputs with
// their scales and which of them the window is on.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

struct wl_compositor;
struct wl_display;
struct wl_output;
struct wl_registry;
struct wl_seat;
struct wl_shm;
struct wl_surface;
struct xdg_wm_base;
struct zxdg_decoration_manager_v1;
struct wp_fractional_scale_manager_v1;
struct wp_viewporter;
struct zxdg_output_manager_v1;
struct zxdg_output_v1;

struct WaylandConnection {
    WaylandConnection() = default;
    ~WaylandConnection() { Disconnect(); }
    WaylandConnection(const WaylandConnection&) = delete;
    WaylandConnection& operator=(const WaylandConnection&) = delete;

    // Connects to the compositor WAYLAND_DISPLAY names and binds what it offers. False when
    // none answers, or it lacks surfaces, shared memory or desktop windows (xdg-shell).
    bool Connect();
    // Destroys the globals and disconnects (the window's own objects must be gone first).
    void Disconnect();

    // From now on, notes which outputs `surface` is on.
    void Follow(wl_surface* surface);
    // The largest scale of the outputs the surface is on (of all, before it is on any): a
    // window across two outputs is sharp on the finer one.
    int Scale() const;
    // Whether Scale() (and DerivedFraction()) is the one to stay: the surface is on an
    // output, or every output has the same scale. Before it is, a window on a desktop with outputs
    // of several scales may yet be given another.
    bool ScaleKnown() const;
    // The first output's size in logical pixels; false when no output told its size.
    bool OutputSize(int& width, int& height) const;
    // The fractional scale, in 120ths, of the output the surface is on (of the only output
    // before it is on one), told by its device and logical sizes where the compositor
    // states no scale in fractions; 0 where that scale is whole, or not exact in 120ths.
    int DerivedFraction() const;

    wl_display* display = nullptr;
    wl_compositor* compositor = nullptr;
    std::uint32_t compositor_version = 0;
    wl_shm* shm = nullptr;
    xdg_wm_base* wm_base = nullptr;
    zxdg_decoration_manager_v1* decorations = nullptr;  // null where not offered
    // A scale in fractions and a buffer shown at a size of its own; null where not offered.
    wp_fractional_scale_manager_v1* fractional_scales = nullptr;
    wp_viewporter* viewporter = nullptr;
    zxdg_output_manager_v1* output_sizes = nullptr;  // each output's logical size
    // The first seat, null where there is none (a headless compositor), with what it has
    // now (wl_seat's capability bits); seat_changed, when set, is called at every change.
    wl_seat* seat = nullptr;
    std::uint32_t seat_capabilities = 0;
    std::function<void()> seat_changed;

    struct Output {
        wl_output* output = nullptr;
        std::uint32_t name = 0;
        int scale = 1;
        int width = 0, height = 0;  // its current mode, in device pixels
        zxdg_output_v1* sizes = nullptr;
        int logical_width = 0, logical_height = 0;
        bool entered = false;  // the surface is on it
    };
    Output* Find(wl_output* output);
    wl_registry* registry = nullptr;
    std::vector<Output> outputs;
};
