/*
 * Asks the Wayland compositor, on a connection opened and closed here, which of three globals it
 * offers, by collecting the registry's announcements during one roundtrip.
 */
#include "platform/graph/window/sdl/sdl_wayland_probe.h"

#include <wayland-client.h>

#include <cstdint>
#include <string_view>

namespace {

void note_wayland_global(void* data, wl_registry*, std::uint32_t, const char* interface,
                         std::uint32_t) {
    auto& globals = *static_cast<WaylandGlobals*>(data);
    const std::string_view name(interface);
    // Flags only ever turn on, so repeated or reordered announcements change nothing.
    globals.compositor = globals.compositor || name == "wl_compositor";
    globals.shell = globals.shell || name == "xdg_wm_base";
    globals.seat = globals.seat || name == "wl_seat";
}
// Removals are ignored: the connection lives for one roundtrip only.
void forget_wayland_global(void*, wl_registry*, std::uint32_t) {}

}  // namespace

std::optional<WaylandGlobals> AskWaylandCompositor() {
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) return std::nullopt;
    WaylandGlobals globals;
    static const wl_registry_listener listener{note_wayland_global, forget_wayland_global};
    wl_registry* registry = wl_display_get_registry(display);
    bool answered = false;
    if (registry != nullptr) {
        wl_registry_add_listener(registry, &listener, &globals);
        // The roundtrip waits until the compositor has announced every global; a negative result
        // is a failed connection.
        answered = wl_display_roundtrip(display) >= 0;
        wl_registry_destroy(registry);
    }
    wl_display_disconnect(display);
    // No registry or a failed roundtrip counts as no compositor answering.
    if (!answered) return std::nullopt;
    return globals;
}
