// The pointer of a Wayland seat over the window. The window reads nothing from it, but a
// client is to set its cursor each time the pointer enters it: otherwise the compositor
// keeps showing whichever cursor was last set (a terminal's I-beam). The cursor theme's
// default arrow is set, from XCURSOR_THEME and XCURSOR_SIZE (as every toolkit reads them),
// at the scale of the outputs the window is on. Used on the window thread only.
#pragma once

#include <cstdint>

struct wl_cursor_theme;
struct wl_pointer;
struct wl_surface;
struct WaylandConnection;

class WaylandPointer {
  public:
    WaylandPointer() = default;
    ~WaylandPointer() { Destroy(); }
    WaylandPointer(const WaylandPointer&) = delete;
    WaylandPointer& operator=(const WaylandPointer&) = delete;

    // The seat of `connection` has the capabilities it now states: its pointer is taken when
    // it has one, and let go when it no longer has. Only enters on `surface` are the
    // window's; libdecor sets the cursor over its own title bar.
    void Follow(WaylandConnection& connection, wl_surface* surface);
    // Lets the pointer, the cursor's surface and the theme go (before the seat goes).
    void Destroy();

  private:
    static void enter(void* data, wl_pointer*, std::uint32_t serial, wl_surface* surface,
                      std::int32_t, std::int32_t);
    void show_arrow(std::uint32_t serial);
    void show_image(std::uint32_t serial, int scale);
    wl_cursor_theme* load_theme(int scale);

    WaylandConnection* connection_ = nullptr;
    wl_surface* window_surface_ = nullptr;
    wl_pointer* pointer_ = nullptr;
    std::uint32_t pointer_version_ = 0;
    wl_surface* cursor_surface_ = nullptr;
    wl_cursor_theme* theme_ = nullptr;
    int theme_scale_ = 0;  // the scale the theme was loaded for
};
