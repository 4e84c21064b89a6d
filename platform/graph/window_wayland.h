// The window on a Wayland compositor, spoken to natively through libwayland-client: shared-
// memory buffers that carry only what changed, presents paced by the compositor's frame
// callbacks, and buffers of device pixels on a scaled output. Run on the window thread,
// which then makes every Wayland call of the process.
#pragma once

#include <atomic>

// What the window thread gives the Wayland window.
struct WaylandHost {
    // The window's size is decided: its client area is width x height device pixels. False
    // when nobody waits for the window any more; it is given up then.
    bool (*opened)(int width, int height);
    // Set (by any thread, or a signal handler) when the window is to go.
    const std::atomic<bool>* close_requested;
};

enum class WaylandRun {
    NoCompositor,  // none answers at WAYLAND_DISPLAY, or it lacks the surfaces, shared
                   // memory or desktop windows (xdg-shell) this window needs
    Failed,        // it has them, but the window could not be made
    Served,        // the window was shown and is gone now (closed, or the compositor left)
};

// Connects to the compositor WAYLAND_DISPLAY names, opens a maximised window, reports its
// size through `host.opened` and serves it until it is closed.
WaylandRun RunWaylandWindow(const WaylandHost& host);

// Wakes the Wayland window to present the canvas's changes, or to look at the close
// request. Async-signal-safe; false (and nothing done) when no Wayland window runs.
bool WakeWaylandWindow();
