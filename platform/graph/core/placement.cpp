#include "platform/graph/core/placement.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// floor and ceil of value * numerator / denominator, for values that are not negative.
int floor_scaled(int value, int numerator, int denominator) {
    return static_cast<int>(static_cast<std::int64_t>(value) * numerator / denominator);
}
int ceil_scaled(int value, int numerator, int denominator) {
    const std::int64_t product = static_cast<std::int64_t>(value) * numerator;
    return static_cast<int>((product + denominator - 1) / denominator);
}

// Window pixel i of `shown` pixels shows these of `size` surface pixels. Enlarged (or at
// size): the nearest one. Reduced: every surface pixel s with floor(s * shown / size) = i,
// so each surface pixel belongs to exactly one window pixel.
Span source_span(int i, int size, int shown) {
    if (shown >= size) {
        const int first = floor_scaled(i, size, shown);
        return {first, first + 1};
    }
    return {ceil_scaled(i, size, shown), ceil_scaled(i + 1, size, shown)};
}

// The window pixels (relative to `shown`'s start) whose span meets [first, last).
Span window_span(int first, int last, int size, int shown) {
    if (shown >= size) return {ceil_scaled(first, shown, size), ceil_scaled(last, shown, size)};
    return {floor_scaled(first, shown, size), floor_scaled(last - 1, shown, size) + 1};
}

// An order of the palette indices by the brightness of their colour (ITU-R BT.601 weights),
// the index breaking ties: the index sits in the low byte, so the key's maximum names it.
const std::array<std::uint32_t, 256>& brightness_keys() {
    static const std::array<std::uint32_t, 256> keys = [] {
        std::array<std::uint32_t, 256> built{};
        const auto& palette = DefaultPalette();
        for (std::uint32_t i = 0; i < 256; i++) {
            const std::uint32_t r = (palette[i] >> 16) & 0xFF, g = (palette[i] >> 8) & 0xFF,
                                b = palette[i] & 0xFF;
            built[i] = (299 * r + 587 * g + 114 * b) << 8 | i;
        }
        return built;
    }();
    return keys;
}

void store(std::uint8_t* out, std::uint32_t value, int bytes_per_pixel) {
    // Narrower window pixels keep the low bytes of the value (little-endian).
    std::memcpy(out, &value, static_cast<std::size_t>(bytes_per_pixel));
}

}  // namespace

Span Placement::SourceColumns(int x) const {
    return source_span(x - shown.left, surface_width, shown.Width());
}

Span Placement::SourceRows(int y) const {
    return source_span(y - shown.top, surface_height, shown.Height());
}

Placement PlaceSurface(int surface_width, int surface_height, int window_width, int window_height) {
    Placement placement{surface_width, surface_height, window_width, window_height, {}};
    if (surface_width <= 0 || surface_height <= 0 || window_width <= 0 || window_height <= 0)
        return placement;
    // The scale is the smaller of the two ratios; compare them without dividing.
    int width = window_width, height = window_height;
    if (static_cast<std::int64_t>(window_width) * surface_height >
        static_cast<std::int64_t>(window_height) * surface_width) {
        width = floor_scaled(window_height, surface_width, surface_height);
    } else {
        height = floor_scaled(window_width, surface_height, surface_width);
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
    const Span columns = window_span(part.left, part.right, placement.surface_width, shown.Width());
    const Span rows = window_span(part.top, part.bottom, placement.surface_height, shown.Height());
    const Rect area{shown.left + columns.first, shown.top + rows.first, shown.left + columns.last,
                    shown.top + rows.last};
    if (area.Empty()) return {};  // a part too thin to show in a larger window
    return area;
}

namespace {

// The window's pixels as ScaleInto writes them.
struct WindowPixels {
    std::uint8_t* window;
    int pitch;
    int bytes_per_pixel;
    const std::uint32_t (&mapped)[256];

    // Where window row `y` of `area` starts.
    std::uint8_t* row(const Rect& area, int y) const {
        return window + static_cast<std::ptrdiff_t>(y) * pitch +
               static_cast<std::ptrdiff_t>(area.left) * bytes_per_pixel;
    }
};

// One to one, the window's usual case: each row is a plain look-up.
void copy_one_to_one(const Rect& shown, const Rect& area, const Surface& surface,
                     const WindowPixels& out) {
    const auto& mapped = out.mapped;
    for (int y = area.top; y < area.bottom; y++) {
        const std::uint8_t* source = surface.pixels.data() +
                                     static_cast<std::size_t>(y - shown.top) * surface.width +
                                     (area.left - shown.left);
        std::uint8_t* pixel = out.row(area, y);
        if (out.bytes_per_pixel == 4) {
            for (int i = 0; i < area.Width(); i++, pixel += 4)
                std::memcpy(pixel, &mapped[source[i]], 4);
        } else {
            for (int i = 0; i < area.Width(); i++, pixel += out.bytes_per_pixel)
                store(pixel, mapped[source[i]], out.bytes_per_pixel);
        }
    }
}

// Nearest pixel: one surface pixel of the row `source` for each window pixel of `pixel`'s row.
void copy_nearest_row(const std::uint8_t* source, const std::vector<Span>& columns,
                      std::uint8_t* pixel, const WindowPixels& out) {
    const auto& mapped = out.mapped;
    if (out.bytes_per_pixel == 4) {
        for (const Span& column : columns) {
            std::memcpy(pixel, &mapped[source[column.first]], 4);
            pixel += 4;
        }
    } else {
        for (const Span& column : columns) {
            store(pixel, mapped[source[column.first]], out.bytes_per_pixel);
            pixel += out.bytes_per_pixel;
        }
    }
}

// Reduced: the brightest key over each window pixel's block of surface pixels, the block's
// rows `rows` of the surface from `source` on. `brightest` is scratch of one key a column.
void copy_brightest_row(const std::uint8_t* source, const Surface& surface, Span rows,
                        const std::vector<Span>& columns, std::vector<std::uint32_t>& brightest,
                        std::uint8_t* pixel, const WindowPixels& out) {
    const auto& keys = brightness_keys();
    std::fill(brightest.begin(), brightest.end(), keys[0]);
    for (int row = rows.first; row < rows.last; row++, source += surface.width) {
        for (std::size_t i = 0; i < columns.size(); i++) {
            std::uint32_t best = brightest[i];
            for (int column = columns[i].first; column < columns[i].last; column++)
                best = std::max(best, keys[source[column]]);
            brightest[i] = best;
        }
    }
    for (const std::uint32_t key : brightest) {
        store(pixel, out.mapped[key & 0xFF], out.bytes_per_pixel);
        pixel += out.bytes_per_pixel;
    }
}

}  // namespace

void ScaleInto(const Placement& placement, const Rect& area, const Surface& surface,
               const std::uint32_t (&mapped)[256], std::uint8_t* window, int pitch,
               int bytes_per_pixel) {
    if (area.Empty()) return;
    const Rect& shown = placement.shown;
    const WindowPixels out{window, pitch, bytes_per_pixel, mapped};
    if (shown.Width() == surface.width && shown.Height() == surface.height) {
        copy_one_to_one(shown, area, surface, out);
        return;
    }
    std::vector<Span> columns(static_cast<std::size_t>(area.Width()));
    bool one_column_each = true;
    for (int x = area.left; x < area.right; x++) {
        columns[x - area.left] = placement.SourceColumns(x);
        one_column_each =
            one_column_each && columns[x - area.left].last == columns[x - area.left].first + 1;
    }
    std::vector<std::uint32_t> brightest(columns.size());
    for (int y = area.top; y < area.bottom; y++) {
        const Span rows = placement.SourceRows(y);
        const std::uint8_t* source =
            surface.pixels.data() + static_cast<std::size_t>(rows.first) * surface.width;
        if (one_column_each && rows.last == rows.first + 1) {
            copy_nearest_row(source, columns, out.row(area, y), out);
        } else {
            copy_brightest_row(source, surface, rows, columns, brightest, out.row(area, y), out);
        }
    }
}
