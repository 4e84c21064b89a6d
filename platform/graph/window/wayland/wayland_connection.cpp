#include "platform/graph/window/wayland/wayland_connection.h"

#include <wayland-client.h>

#include <algorithm>
#include <string_view>

#include "fractional-scale-v1-client-protocol.h"
#include "viewporter-client-protocol.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace {

void ping(void*, xdg_wm_base* base, std::uint32_t serial) {
    xdg_wm_base_pong(base, serial);
}

void output_mode(void* data, wl_output* output, std::uint32_t flags, std::int32_t width,
                 std::int32_t height, std::int32_t) {
    WaylandConnection::Output* known = static_cast<WaylandConnection*>(data)->Find(output);
    if (known != nullptr && (flags & WL_OUTPUT_MODE_CURRENT) != 0)
        known->width = width, known->height = height;
}

void output_scale(void* data, wl_output* output, std::int32_t factor) {
    if (WaylandConnection::Output* known = static_cast<WaylandConnection*>(data)->Find(output))
        known->scale = std::max(1, factor);
}

void surface_enter(void* data, wl_surface*, wl_output* output) {
    if (WaylandConnection::Output* known = static_cast<WaylandConnection*>(data)->Find(output))
        known->entered = true;
}

void surface_leave(void* data, wl_surface*, wl_output* output) {
    if (WaylandConnection::Output* known = static_cast<WaylandConnection*>(data)->Find(output))
        known->entered = false;
}

// Asks the output's logical size, once both the output and the manager are known (the
// compositor may announce them in either order).
void follow_logical_size(WaylandConnection& connection, WaylandConnection::Output& output) {
    if (connection.output_sizes == nullptr || output.sizes != nullptr) return;
    output.sizes = zxdg_output_manager_v1_get_xdg_output(connection.output_sizes, output.output);
    static const zxdg_output_v1_listener listener{
        .logical_position = [](void*, zxdg_output_v1*, std::int32_t, std::int32_t) {},
        .logical_size =
            [](void* data, zxdg_output_v1* sizes, std::int32_t width, std::int32_t height) {
                for (WaylandConnection::Output& known :
                     static_cast<WaylandConnection*>(data)->outputs)
                    if (known.sizes == sizes)
                        known.logical_width = width, known.logical_height = height;
            },
        .done = [](void*, zxdg_output_v1*) {},
        .name = [](void*, zxdg_output_v1*, const char*) {},
        .description = [](void*, zxdg_output_v1*, const char*) {}};
    zxdg_output_v1_add_listener(output.sizes, &listener, &connection);
}

// An output's scale in 120ths as its device and logical sizes tell it: 0 where they do not
// tell it (no logical size, not the same both ways, not exact in 120ths) or it is whole,
// which the buffer scale gives.
int fraction_of(const WaylandConnection::Output& output) {
    if (output.logical_width <= 0 || output.logical_height <= 0) return 0;
    const long device = static_cast<long>(output.width) * 120;
    if (device % output.logical_width != 0) return 0;
    const long fraction = device / output.logical_width;
    if (static_cast<long>(output.logical_height) * fraction !=
            static_cast<long>(output.height) * 120 ||
        fraction % 120 == 0)
        return 0;
    return static_cast<int>(fraction);
}

void seat_capabilities(void* data, wl_seat*, std::uint32_t capabilities) {
    auto& connection = *static_cast<WaylandConnection*>(data);
    connection.seat_capabilities = capabilities;
    if (connection.seat_changed) connection.seat_changed();
}

void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
            std::uint32_t version) {
    auto& connection = *static_cast<WaylandConnection*>(data);
    const std::string_view kind(interface);
    // Each bound at the lowest version that has what is used of it: damage in buffer
    // pixels needs wl_compositor 4, an output's scale wl_output 2.
    if (kind == wl_compositor_interface.name && connection.compositor == nullptr) {
        connection.compositor_version = std::min(version, 4u);
        connection.compositor = static_cast<wl_compositor*>(wl_registry_bind(
            registry, name, &wl_compositor_interface, connection.compositor_version));
    } else if (kind == wl_shm_interface.name && connection.shm == nullptr) {
        connection.shm =
            static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (kind == xdg_wm_base_interface.name && connection.wm_base == nullptr) {
        connection.wm_base =
            static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
        static const xdg_wm_base_listener listener{.ping = ping};
        xdg_wm_base_add_listener(connection.wm_base, &listener, &connection);
    } else if (kind == zxdg_decoration_manager_v1_interface.name &&
               connection.decorations == nullptr) {
        connection.decorations = static_cast<zxdg_decoration_manager_v1*>(
            wl_registry_bind(registry, name, &zxdg_decoration_manager_v1_interface, 1));
    } else if (kind == wp_fractional_scale_manager_v1_interface.name &&
               connection.fractional_scales == nullptr) {
        connection.fractional_scales = static_cast<wp_fractional_scale_manager_v1*>(
            wl_registry_bind(registry, name, &wp_fractional_scale_manager_v1_interface, 1));
    } else if (kind == wp_viewporter_interface.name && connection.viewporter == nullptr) {
        connection.viewporter = static_cast<wp_viewporter*>(
            wl_registry_bind(registry, name, &wp_viewporter_interface, 1));
    } else if (kind == zxdg_output_manager_v1_interface.name &&
               connection.output_sizes == nullptr) {
        connection.output_sizes = static_cast<zxdg_output_manager_v1*>(
            wl_registry_bind(registry, name, &zxdg_output_manager_v1_interface, 1));
        for (WaylandConnection::Output& output : connection.outputs)
            follow_logical_size(connection, output);
    } else if (kind == wl_seat_interface.name && connection.seat == nullptr) {
        // Version 5 has the keyboard's repeat (4) and its release request (3).
        connection.seat = static_cast<wl_seat*>(
            wl_registry_bind(registry, name, &wl_seat_interface, std::min(version, 5u)));
        static const wl_seat_listener listener{.capabilities = seat_capabilities,
                                               .name = [](void*, wl_seat*, const char*) {}};
        wl_seat_add_listener(connection.seat, &listener, &connection);
    } else if (kind == wl_output_interface.name && version >= 2) {
        WaylandConnection::Output output;
        output.name = name;
        output.output =
            static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 2));
        static const wl_output_listener listener{
            .geometry = [](void*, wl_output*, std::int32_t, std::int32_t, std::int32_t,
                           std::int32_t, std::int32_t, const char*, const char*, std::int32_t) {},
            .mode = output_mode,
            .done = [](void*, wl_output*) {},
            .scale = output_scale,
            .name = [](void*, wl_output*, const char*) {},
            .description = [](void*, wl_output*, const char*) {}};
        wl_output_add_listener(output.output, &listener, &connection);
        connection.outputs.push_back(output);
        follow_logical_size(connection, connection.outputs.back());
    }
}

void global_remove(void* data, wl_registry*, std::uint32_t name) {
    auto& outputs = static_cast<WaylandConnection*>(data)->outputs;
    for (auto it = outputs.begin(); it != outputs.end(); ++it) {
        if (it->name != name) continue;
        if (it->sizes != nullptr) zxdg_output_v1_destroy(it->sizes);
        wl_output_destroy(it->output);
        outputs.erase(it);
        return;
    }
}

}  // namespace

bool WaylandConnection::Connect() {
    display = wl_display_connect(nullptr);
    if (display == nullptr) return false;
    registry = wl_display_get_registry(display);
    static const wl_registry_listener listener{.global = global, .global_remove = global_remove};
    wl_registry_add_listener(registry, &listener, this);
    // The connection, then what the outputs say about themselves.
    if (wl_display_roundtrip(display) < 0 || wl_display_roundtrip(display) < 0) return false;
    return compositor != nullptr && shm != nullptr && wm_base != nullptr;
}

void WaylandConnection::Disconnect() {
    for (const Output& output : outputs) {
        if (output.sizes != nullptr) zxdg_output_v1_destroy(output.sizes);
        wl_output_destroy(output.output);
    }
    outputs.clear();
    if (seat != nullptr) {
        if (wl_seat_get_version(seat) >= WL_SEAT_RELEASE_SINCE_VERSION)
            wl_seat_release(seat);
        else
            wl_seat_destroy(seat);
    }
    seat = nullptr, seat_capabilities = 0;
    seat_changed = nullptr;
    if (decorations != nullptr) zxdg_decoration_manager_v1_destroy(decorations);
    if (fractional_scales != nullptr) wp_fractional_scale_manager_v1_destroy(fractional_scales);
    if (viewporter != nullptr) wp_viewporter_destroy(viewporter);
    if (output_sizes != nullptr) zxdg_output_manager_v1_destroy(output_sizes);
    fractional_scales = nullptr, viewporter = nullptr, output_sizes = nullptr;
    if (wm_base != nullptr) xdg_wm_base_destroy(wm_base);
    if (shm != nullptr) wl_shm_destroy(shm);
    if (compositor != nullptr) wl_compositor_destroy(compositor);
    if (registry != nullptr) wl_registry_destroy(registry);
    decorations = nullptr, wm_base = nullptr, shm = nullptr, compositor = nullptr;
    registry = nullptr;
    if (display != nullptr) wl_display_disconnect(display);
    display = nullptr;
}

void WaylandConnection::Follow(wl_surface* surface) {
    static const wl_surface_listener listener{.enter = surface_enter, .leave = surface_leave};
    wl_surface_add_listener(surface, &listener, this);
}

int WaylandConnection::Scale() const {
    // A buffer scale needs wl_compositor 3; an older compositor scales the window itself.
    if (compositor_version < 3) return 1;
    int on = 0, any = 1;
    for (const Output& output : outputs) {
        any = std::max(any, output.scale);
        if (output.entered) on = std::max(on, output.scale);
    }
    return on > 0 ? on : any;
}

bool WaylandConnection::ScaleKnown() const {
    if (compositor_version < 3) return true;
    bool on_one = false, one_scale = true;
    for (const Output& output : outputs) {
        on_one = on_one || output.entered;
        one_scale = one_scale && output.scale == outputs.front().scale &&
                    fraction_of(output) == fraction_of(outputs.front());
    }
    return on_one || one_scale;
}

bool WaylandConnection::OutputSize(int& width, int& height) const {
    for (const Output& output : outputs)
        if (output.logical_width > 0 && output.logical_height > 0) {
            // At a fractional scale the mode divided by the whole scale would fall short.
            width = output.logical_width, height = output.logical_height;
            return true;
        } else if (output.width > 0 && output.height > 0) {
            width = output.width / output.scale;
            height = output.height / output.scale;
            return true;
        }
    return false;
}

int WaylandConnection::DerivedFraction() const {
    const Output* on = outputs.size() == 1 ? &outputs.front() : nullptr;
    for (const Output& output : outputs)
        if (output.entered) on = &output;
    return on != nullptr ? fraction_of(*on) : 0;
}

WaylandConnection::Output* WaylandConnection::Find(wl_output* output) {
    for (Output& known : outputs)
        if (known.output == output) return &known;
    return nullptr;
}
