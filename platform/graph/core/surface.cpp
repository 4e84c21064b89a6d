#include "platform/graph/core/surface.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <utility>

namespace {

using Wide = __int128;  // the clipping set-up multiplies two 33-bit spans

// Floor and ceiling of a / b for b > 0, rounding toward minus and plus infinity.
Wide floor_div(Wide a, Wide b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}
Wide ceil_div(Wide a, Wide b) {
    return -floor_div(-a, b);
}

std::int64_t clamp_to(Wide value, std::int64_t low, std::int64_t high) {
    return static_cast<std::int64_t>(std::clamp<Wide>(value, low, high));
}

// Tracks the box of the pixels actually written.
struct Box {
    std::int64_t left = INT64_MAX, top = INT64_MAX, right = INT64_MIN, bottom = INT64_MIN;
    void add(std::int64_t x, std::int64_t y) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
    Rect rect() const {
        if (left > right) return {};
        return {static_cast<int>(left), static_cast<int>(top), static_cast<int>(right + 1),
                static_cast<int>(bottom + 1)};
    }
};

// The largest x with x * (x - 1) < bound: where the midpoint walk of a circle stands in
// the octant from 0 to 45 degrees, at a given y (bound = r^2 - y^2, see DrawArc).
std::int64_t midpoint_x(std::int64_t bound) {
    auto x = static_cast<std::int64_t>((1 + std::sqrt(4.0 * static_cast<double>(bound) + 1)) / 2);
    while (x > 0 && x * (x - 1) >= bound) x--;
    while ((x + 1) * x < bound) x++;
    return x;
}

// The midpoint walk of a circle's octant from 0 to 45 degrees: from (x, y), whose error
// term is `err` (see DrawArc), up the rows to the diagonal or to row `last_y`, whichever
// comes first. Each point goes to `plot` together with its seven mirror images in the
// other octants (a point on an axis or the diagonal more than once).
template <typename Plot>
void walk_octant(std::int64_t x, std::int64_t y, std::int64_t err, std::int64_t last_y,
                 Plot&& plot) {
    while (x >= y && y <= last_y) {
        plot(x, y);
        plot(y, x);
        plot(-y, x);
        plot(-x, y);
        plot(-x, -y);
        plot(-y, -x);
        plot(y, -x);
        plot(x, -y);
        y++;
        if (err < 0) {
            err += 2 * y + 1;
        } else {
            x--;
            err += 2 * (y - x) + 1;
        }
    }
}

// The direction of (dx, dy) from the centre in degrees, counter-clockwise on the screen
// (y grows downwards), in [0, 360).
double direction(std::int64_t dx, std::int64_t dy) {
    double degrees = std::atan2(static_cast<double>(-dy), static_cast<double>(dx)) * (180 / M_PI);
    if (degrees < 0) degrees += 360;
    return degrees;
}

// A line seen along its major axis, for DrawClipped: it walks t = 0 .. n along the major
// axis, and at step t the minor axis has moved by f(t) = floor((2a t + n) / 2n),
// a = |d minor|: the incremental Bresenham whose decision value of 0 steps diagonally, in
// closed form. Both coordinates are monotone in t, so the visible steps form one interval,
// found without walking the invisible ones.
struct MajorAxisLine {
    bool x_major;
    std::int64_t major1, minor1;  // the first end
    std::int64_t n, a;
    int major_sign, minor_sign;
    std::int64_t major_max, minor_max;  // the surface's last cell along each axis
};

MajorAxisLine along_major_axis(const Surface& surface, std::int64_t x1, std::int64_t y1,
                               std::int64_t x2, std::int64_t y2) {
    const std::int64_t width = surface.width, height = surface.height;
    const std::int64_t dx = x2 - x1, dy = y2 - y1;
    const bool x_major = std::llabs(dx) >= std::llabs(dy);
    const std::int64_t major_delta = x_major ? dx : dy, minor_delta = x_major ? dy : dx;
    return {x_major,
            x_major ? x1 : y1,
            x_major ? y1 : x1,
            std::llabs(major_delta),
            std::llabs(minor_delta),
            major_delta > 0 ? 1 : -1,
            minor_delta > 0 ? 1 : (minor_delta < 0 ? -1 : 0),
            (x_major ? width : height) - 1,
            (x_major ? height : width) - 1};
}

// The steps [first, last] of the line that land on the surface; none when no step does.
std::optional<std::pair<std::int64_t, std::int64_t>> visible_steps(const MajorAxisLine& line) {
    const std::int64_t n = line.n, a = line.a, major1 = line.major1, minor1 = line.minor1;
    // Steps whose major coordinate lies on the surface.
    std::int64_t first = 0, last = n;
    if (line.major_sign > 0) {
        first = std::max(first, -major1);
        last = std::min(last, line.major_max - major1);
    } else {
        first = std::max(first, major1 - line.major_max);
        last = std::min(last, major1);
    }
    if (first > last) return std::nullopt;

    // Minor offsets that stay on the surface: f(t) in [offset_low, offset_high].
    const std::int64_t offset_low = line.minor_sign >= 0 ? -minor1 : minor1 - line.minor_max;
    const std::int64_t offset_high = line.minor_sign >= 0 ? line.minor_max - minor1 : minor1;
    if (a == 0) {
        if (offset_low > 0 || offset_high < 0) return std::nullopt;
    } else {
        // f(t) >= k  <=>  t >= ceil((2n k - n) / 2a);  f(t) <= k  <=>  t < (2n (k+1) - n) / 2a.
        const Wide wide_two_n = 2 * static_cast<Wide>(n), wide_two_a = 2 * static_cast<Wide>(a);
        first =
            std::max(first, clamp_to(ceil_div(wide_two_n * offset_low - n, wide_two_a), 0, n + 1));
        last = std::min(
            last, clamp_to(ceil_div(wide_two_n * (offset_high + 1) - n, wide_two_a) - 1, -1, n));
        if (first > last) return std::nullopt;
    }
    return std::pair{first, last};
}

// Stores the line's steps `first` to `last`, all on the surface, and returns their box.
Rect walk_steps(Surface& surface, const MajorAxisLine& line, std::int64_t first, std::int64_t last,
                std::uint8_t color) {
    const std::int64_t width = surface.width, n = line.n, major1 = line.major1;
    const std::int64_t minor1 = line.minor1, two_n = 2 * n, two_a = 2 * line.a;
    const bool x_major = line.x_major;
    const std::int64_t major_stride = line.major_sign * (x_major ? 1 : width);
    const std::int64_t minor_stride = line.minor_sign * (x_major ? width : 1);
    // The walk starts at step `first` with the minor axis at `minor` and the decision's
    // remainder (of 2n) at `remainder`.
    const Wide numerator = static_cast<Wide>(two_a) * first + n;
    std::int64_t remainder = static_cast<std::int64_t>(numerator % two_n);
    const std::int64_t minor =
        minor1 + line.minor_sign * static_cast<std::int64_t>(numerator / two_n);
    const std::int64_t major_first = major1 + line.major_sign * first;
    const std::int64_t major_last = major1 + line.major_sign * last;
    const std::int64_t minor_last =
        minor1 +
        line.minor_sign * static_cast<std::int64_t>((static_cast<Wide>(two_a) * last + n) / two_n);
    std::int64_t offset = x_major ? minor * width + major_first : major_first * width + minor;
    if (n <= line_detail::kFixedSpan) {
        // The fraction rounded up, as the step is: see Walk.
        const auto fraction = static_cast<std::uint32_t>(
            ((static_cast<std::uint64_t>(remainder) << 32) + two_n - 1) / two_n);
        line_detail::Walk(surface.pixels.data(), offset, last - first + 1, major_stride,
                          minor_stride, fraction, line_detail::FixedStep(line.a, n), color);
    } else {
        // Lines too long for the fixed-point walk step the remainder itself.
        std::uint8_t* pixel = surface.pixels.data() + offset;
        for (std::int64_t t = first;; t++) {
            *pixel = color;
            if (t == last) break;
            pixel += major_stride;
            remainder += two_a;
            if (remainder >= two_n) {
                remainder -= two_n;
                pixel += minor_stride;
            }
        }
    }
    Box box;
    box.add(x_major ? major_first : minor, x_major ? minor : major_first);
    box.add(x_major ? major_last : minor_last, x_major ? minor_last : major_last);
    return box.rect();
}

}  // namespace

Surface::Surface(int width, int height)
    : width(width), height(height), pixels(static_cast<std::size_t>(width) * height, 0) {}

Rect line_detail::DrawClipped(Surface& surface, std::int64_t x1, std::int64_t y1, std::int64_t x2,
                              std::int64_t y2, std::uint8_t color) {
    if (surface.width <= 0 || surface.height <= 0) return {};
    if (x1 == x2 && y1 == y2) return {};  // a point off the surface
    const MajorAxisLine line = along_major_axis(surface, x1, y1, x2, y2);
    const auto steps = visible_steps(line);
    if (!steps) return {};
    return walk_steps(surface, line, steps->first, steps->second, color);
}

namespace {

// A whole circle wholly on the surface (the program's only use), stored directly: no pixel
// needs a test, and the box is the circle's square.
Rect draw_whole_circle(Surface& surface, std::int64_t x, std::int64_t y, std::int64_t r,
                       std::uint8_t color) {
    const std::int64_t w = surface.width;
    std::uint8_t* centre = surface.pixels.data() + y * w + x;
    // No row bound but the diagonal (the largest one, which the compiler drops).
    walk_octant(r, 0, 1 - r, INT64_MAX,
                [&](std::int64_t dx, std::int64_t dy) { centre[dy * w + dx] = color; });
    return {static_cast<int>(x - r), static_cast<int>(y - r), static_cast<int>(x + r + 1),
            static_cast<int>(y + r + 1)};
}

// Walks the octant from 0 to 45 degrees, (r, 0) towards the diagonal, and mirrors each
// point into the other seven. The walk's y becomes an offset from the centre along one
// axis or the other in every mirrored pixel, so only the rows for which the centre plus
// or minus y lies on the surface along some axis can show anything. Those rows form at
// most four intervals, walked one by one: a big circle costs the size of the surface,
// not its radius.
template <typename Plot>
void walk_visible_rows(const Surface& surface, std::int64_t x, std::int64_t y, std::int64_t r,
                       Plot&& plot) {
    const std::int64_t w = surface.width, h = surface.height;
    std::array<std::pair<std::int64_t, std::int64_t>, 4> rows = {{
        {-y, h - 1 - y},  // centre y + offset on the surface
        {y - h + 1, y},   // centre y - offset
        {-x, w - 1 - x},  // centre x + offset
        {x - w + 1, x},   // centre x - offset
    }};
    for (auto& [low, high] : rows) {
        low = std::max<std::int64_t>(low, 0);
        high = std::min(high, r);
    }
    std::sort(rows.begin(), rows.end());

    // The walk keeps err = x^2 - x + y^2 + 2y + 1 - r^2 (1 - r at (r, 0)); its x at a
    // given y is therefore the largest x with x (x - 1) < r^2 - y^2, so it may start at any
    // row with the same pixels as a walk from the axis.
    std::int64_t walked = -1;  // the last row walked; intervals may overlap
    for (const auto& [low, high] : rows) {
        const std::int64_t oy = std::max(low, walked + 1);
        if (oy > high) continue;
        const std::int64_t ox = midpoint_x(r * r - oy * oy);
        walk_octant(ox, oy, ox * ox - ox + oy * oy + 2 * oy + 1 - r * r, high, plot);
        walked = std::max(walked, high);
    }
}

}  // namespace

Rect DrawArc(Surface& surface, std::int64_t x, std::int64_t y, int start_angle, int end_angle,
             int radius, std::uint8_t color) {
    if (surface.width <= 0 || surface.height <= 0) return {};
    const bool whole = end_angle - start_angle >= 360;
    const std::int64_t r = radius;
    if (radius > 1 && whole && x - r >= 0 && y - r >= 0 && x + r < surface.width &&
        y + r < surface.height)
        return draw_whole_circle(surface, x, y, r, color);

    Box box;
    const double start = ((start_angle % 360) + 360) % 360;
    const double end = ((end_angle % 360) + 360) % 360;
    // Angles are compared with a little slack, so that a pixel lying exactly on a boundary
    // direction (0, 45, 90 ... degrees) is not lost to the rounding of atan2.
    constexpr double kSlack = 1e-9;
    auto keep = [&](std::int64_t dx, std::int64_t dy) {
        if (whole) return true;
        const double d = direction(dx, dy);
        if (start <= end) return d >= start - kSlack && d <= end + kSlack;
        return d >= start - kSlack || d <= end + kSlack;
    };
    auto plot = [&](std::int64_t dx, std::int64_t dy) {
        const std::int64_t px = x + dx, py = y + dy;
        if (!surface.Contains(px, py) || !keep(dx, dy)) return;
        surface.pixels[static_cast<std::size_t>(py) * surface.width + px] = color;
        box.add(px, py);
    };
    if (radius <= 1) {
        plot(0, 0);
    } else {
        walk_visible_rows(surface, x, y, r, plot);
    }
    return box.rect();
}

const std::array<std::uint32_t, 256>& DefaultPalette() {
    static const std::array<std::uint32_t, 256> palette = [] {
        std::array<std::uint32_t, 256> colors{};
        auto level = [](int r, int g, int b) {
            return static_cast<std::uint32_t>((r * 4) << 16 | (g * 4) << 8 | (b * 4));
        };
        constexpr int kClassic[16][3] = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},
                                         {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
                                         {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                                         {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
        for (int i = 0; i < 16; i++)
            colors[i] = level(kClassic[i][0], kClassic[i][1], kClassic[i][2]);

        constexpr int kGrey[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
        for (int i = 0; i < 16; i++) colors[16 + i] = level(kGrey[i], kGrey[i], kGrey[i]);

        // Each block runs once round the colour wheel from blue through red and green back
        // towards blue; a component rises over 4 hues, stays up 8, falls over 4, stays down 8.
        constexpr int kLevels[9][5] = {
            {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
            {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
            {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16}};
        for (int block = 0; block < 9; block++) {
            const int* l = kLevels[block];
            auto ramp = [l](int p) {
                p = (p % 24 + 24) % 24;
                if (p <= 4) return l[p];
                if (p <= 12) return l[4];
                if (p <= 16) return l[16 - p];
                return l[0];
            };
            for (int hue = 0; hue < 24; hue++)
                colors[32 + block * 24 + hue] = level(ramp(hue), ramp(hue - 8), ramp(hue - 16));
        }
        return colors;  // 248..255 stay black
    }();
    return palette;
}
