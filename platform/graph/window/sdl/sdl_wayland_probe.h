// What a Wayland compositor offers, asked on a connection of our own before any window
// system starts.
#pragma once

#include <optional>

struct WaylandGlobals {
    bool compositor = false;  // wl_compositor: surfaces
    bool shell = false;       // xdg_wm_base: desktop windows
    bool seat = false;        // wl_seat: input
};

// Nothing when no compositor answers at WAYLAND_DISPLAY.
std::optional<WaylandGlobals> AskWaylandCompositor();
