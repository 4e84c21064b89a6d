#include "platform/graph/window/wayland/wayland_pointer.h"

#include <wayland-client.h>
#include <wayland-cursor.h>

#include <cstdlib>

#include "platform/graph/window/wayland/wayland_connection.h"

namespace {

// The cursor's size in logical pixels: XCURSOR_SIZE, or the usual 24 where it names none
// that makes sense.
int cursor_size() {
    const char* text = std::getenv("XCURSOR_SIZE");
    const long size = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
    return size > 0 && size <= 256 ? static_cast<int>(size) : 24;
}

}  // namespace

void WaylandPointer::Follow(WaylandConnection& connection, wl_surface* surface) {
    connection_ = &connection;
    window_surface_ = surface;
    const bool has = (connection.seat_capabilities & WL_SEAT_CAPABILITY_POINTER) != 0;
    if (has == (pointer_ != nullptr)) return;
    if (!has) {
        Destroy();
        return;
    }
    pointer_ = wl_seat_get_pointer(connection.seat);
    pointer_version_ = wl_pointer_get_version(pointer_);
    // Motion, buttons and the wheel change nothing.
    static const wl_pointer_listener listener{
        .enter = enter,
        .leave = [](void*, wl_pointer*, std::uint32_t, wl_surface*) {},
        .motion = [](void*, wl_pointer*, std::uint32_t, std::int32_t, std::int32_t) {},
        .button = [](void*, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t,
                     std::uint32_t) {},
        .axis = [](void*, wl_pointer*, std::uint32_t, std::uint32_t, std::int32_t) {},
        .frame = [](void*, wl_pointer*) {},
        .axis_source = [](void*, wl_pointer*, std::uint32_t) {},
        .axis_stop = [](void*, wl_pointer*, std::uint32_t, std::uint32_t) {},
        .axis_discrete = [](void*, wl_pointer*, std::uint32_t, std::int32_t) {},
        .axis_value120 = [](void*, wl_pointer*, std::uint32_t, std::int32_t) {},
    };
    wl_pointer_add_listener(pointer_, &listener, this);
}

void WaylandPointer::Destroy() {
    if (pointer_ != nullptr) {
        if (pointer_version_ >= WL_POINTER_RELEASE_SINCE_VERSION)
            wl_pointer_release(pointer_);
        else
            wl_pointer_destroy(pointer_);
    }
    if (cursor_surface_ != nullptr) wl_surface_destroy(cursor_surface_);
    if (theme_ != nullptr) wl_cursor_theme_destroy(theme_);
    pointer_ = nullptr, cursor_surface_ = nullptr, theme_ = nullptr;
    theme_scale_ = 0;
}

void WaylandPointer::enter(void* data, wl_pointer*, std::uint32_t serial, wl_surface* surface,
                           std::int32_t, std::int32_t) {
    auto& pointer = *static_cast<WaylandPointer*>(data);
    // libdecor's title bar and borders are surfaces of their own, whose cursor it sets.
    if (surface == nullptr || surface != pointer.window_surface_) return;
    pointer.show_arrow(serial);
}

// The theme at its size times `scale`, so that the arrow is as sharp as the output. The
// one it replaces is returned, to be let go once the new arrow is shown.
wl_cursor_theme* WaylandPointer::load_theme(int scale) {
    if (theme_ != nullptr && theme_scale_ == scale) return nullptr;
    const char* name = std::getenv("XCURSOR_THEME");
    if (name != nullptr && *name == '\0') name = nullptr;  // the theme called "default"
    wl_cursor_theme* theme = wl_cursor_theme_load(name, cursor_size() * scale, connection_->shm);
    if (theme == nullptr) return nullptr;
    wl_cursor_theme* replaced = theme_;
    theme_ = theme;
    theme_scale_ = scale;
    return replaced;
}

void WaylandPointer::show_arrow(std::uint32_t serial) {
    // At a fractional scale the output's integer scale is the one above it: the compositor
    // shrinks that arrow a little rather than blur a smaller one.
    const int scale = connection_->Scale();
    wl_cursor_theme* replaced = load_theme(scale);
    show_image(serial, scale);
    if (replaced != nullptr) wl_cursor_theme_destroy(replaced);
}

void WaylandPointer::show_image(std::uint32_t serial, int scale) {
    if (theme_ == nullptr) return;
    wl_cursor* arrow = wl_cursor_theme_get_cursor(theme_, "left_ptr");
    if (arrow == nullptr) arrow = wl_cursor_theme_get_cursor(theme_, "default");
    if (arrow == nullptr || arrow->image_count == 0) return;
    wl_cursor_image* image = arrow->images[0];
    // A buffer scale must divide the buffer's size; a theme without the size asked for may
    // give one it does not, which is then shown at scale 1 (larger, but not refused).
    if (image->width % scale != 0 || image->height % scale != 0) scale = 1;
    wl_buffer* buffer = wl_cursor_image_get_buffer(image);
    if (buffer == nullptr) return;
    if (cursor_surface_ == nullptr)
        cursor_surface_ = wl_compositor_create_surface(connection_->compositor);
    wl_surface_set_buffer_scale(cursor_surface_, scale);
    wl_surface_attach(cursor_surface_, buffer, 0, 0);
    wl_surface_damage(cursor_surface_, 0, 0, INT32_MAX, INT32_MAX);
    wl_surface_commit(cursor_surface_);
    wl_pointer_set_cursor(pointer_, serial, cursor_surface_,
                          static_cast<std::int32_t>(image->hotspot_x) / scale,
                          static_cast<std::int32_t>(image->hotspot_y) / scale);
}
