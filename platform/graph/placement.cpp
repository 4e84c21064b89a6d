#include "platform/graph/placement.h"

#include <algorithm>
#include <cstring>

namespace {

// ceil(value * numerator / denominator), for values that are not negative.
int ceil_scaled(int value, int numerator, int denominator) {
    const std::int64_t product = static_cast<std::int64_t>(value) * numerator;
    return static_cast<int>((product + denominator - 1) / denominator);
}

}  // namespace

Placement PlaceSurface(int surface_width, int surface_height, int window_width, int window_height) {
    Placement placement{surface_width, surface_height, window_width, window_height, {}};
    if (surface_width <= 0 || surface_height <= 0 || window_width <= 0 || window_height <= 0)
        return placement;
    // The scale is the smaller of the two ratios; compare them without dividing.
    int width = window_width, height = window_height;
    if (static_cast<std::int64_t>(window_width) * surface_height >
        static_cast<std::int64_t>(window_height) * surface_width) {
        width = static_cast<int>(static_cast<std::int64_t>(window_height) * surface_width /
                                 surface_height);
    } else {
        height = static_cast<int>(static_cast<std::int64_t>(window_width) * surface_height /
                                  surface_width);
    }
    width = std::max(width, 1);
    height = std::max(height, 1);
    const int left = (window_width - width) / 2, top = (window_height - height) / 2;
    placement.shown = {left, top, left + width, top + height};
    return placement;
}

Rect WindowArea(const Placement& placement, const Rect& part) {
    const Rect& shown = placement.shown;
    if (part.Empty() || shown.Empty()) return {};
    // Window column x shows source column floor((x - left) * W / width), which lies in
    // [part.left, part.right) exactly when x - left lies in [ceil(l * width / W),
    // ceil(r * width / W)); the same for rows.
    Rect area{shown.left + ceil_scaled(part.left, shown.Width(), placement.surface_width),
              shown.top + ceil_scaled(part.top, shown.Height(), placement.surface_height),
              shown.left + ceil_scaled(part.right, shown.Width(), placement.surface_width),
              shown.top + ceil_scaled(part.bottom, shown.Height(), placement.surface_height)};
    if (area.Empty()) return {};  // a part too thin to show in a smaller window
    return area;
}

void ScaleInto(const Placement& placement, const Rect& area, const Surface& surface,
               const std::uint32_t (&mapped)[256], std::uint8_t* window, int pitch,
               int bytes_per_pixel) {
    if (area.Empty()) return;
    std::vector<int> columns(static_cast<std::size_t>(area.Width()));
    for (int x = area.left; x < area.right; x++) columns[x - area.left] = placement.SourceX(x);
    for (int y = area.top; y < area.bottom; y++) {
        const std::uint8_t* source =
            surface.pixels.data() + static_cast<std::size_t>(placement.SourceY(y)) * surface.width;
        std::uint8_t* out = window + static_cast<std::ptrdiff_t>(y) * pitch +
                            static_cast<std::ptrdiff_t>(area.left) * bytes_per_pixel;
        if (bytes_per_pixel == 4) {
            for (int column : columns) {
                std::memcpy(out, &mapped[source[column]], 4);
                out += 4;
            }
        } else {
            // Narrower window pixels keep the low bytes of the value (little-endian).
            for (int column : columns) {
                std::memcpy(out, &mapped[source[column]],
                            static_cast<std::size_t>(bytes_per_pixel));
                out += bytes_per_pixel;
            }
        }
    }
}
