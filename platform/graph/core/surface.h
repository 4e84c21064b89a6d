// The window-free drawing core: an off-screen surface of 8-bit palette indices and the
// operations that draw into it. It knows nothing of windows or threads; the caller locks.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

// A half-open pixel rectangle: columns left..right-1, rows top..bottom-1.
struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;

    // Both sides compared without a branch between them: drawing calls test this often.
    bool Empty() const { return (left >= right) | (top >= bottom); }
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    // Grows this rectangle to cover `other` as well; an empty one adds nothing.
    void Include(const Rect& other) {
        if (other.Empty()) return;
        if (Empty()) {
            *this = other;
            return;
        }
        left = left < other.left ? left : other.left;
        top = top < other.top ? top : other.top;
        right = right > other.right ? right : other.right;
        bottom = bottom > other.bottom ? bottom : other.bottom;
    }
    bool operator==(const Rect&) const = default;
};

struct Surface {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;  // palette indices, row by row; 0 is the background

    Surface() = default;
    Surface(int width, int height);  // all black (index 0)

    std::uint8_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    bool Contains(std::int64_t x, std::int64_t y) const {
        return x >= 0 && y >= 0 && x < width && y < height;
    }
};

// The Bresenham line from (x1, y1) to (x2, y2), both ends included: max(|dx|, |dy|) + 1
// pixels, one per step along the longer axis; where the decision value is exactly 0 the
// step goes diagonally. Swapping the ends may move tie pixels, so the same ends in the same
// order always give the same pixels. Clipping keeps exactly the pixels of the whole line
// that lie on the surface, and costs only the visible part. Returns the rectangle written
// (empty when nothing was visible).
inline Rect DrawLine(Surface& surface, std::int64_t x1, std::int64_t y1, std::int64_t x2,
                     std::int64_t y2, std::uint8_t color);

// The midpoint circle of `radius` about (x, y), one pixel wide and symmetric in all eight
// octants; a radius of 0 or 1 is the centre pixel alone. Angles are degrees, counter-
// clockwise on the screen from the positive x axis. When end - start is 360 or more the
// whole circle is drawn; otherwise start and end are taken modulo 360 and the pixels whose
// direction from the centre lies from start to end counter-clockwise, both included, are
// kept. Returns the rectangle written.
Rect DrawArc(Surface& surface, std::int64_t x, std::int64_t y, int start_angle, int end_angle,
             int radius, std::uint8_t color);

// The default palette of 256 colours as 0xRRGGBB, each component a 6-bit level times 4:
// 0..15 the sixteen classic colours (0 black, 15 RGB (252, 252, 252)), 16..31 a grey ramp,
// 32..247 nine blocks of 24 hues (three intensities by three saturations), 248..255 black.
const std::array<std::uint32_t, 256>& DefaultPalette();

// DrawLine is defined here, in line: the program draws hundreds of thousands of short lines
// a second, and for a short line the call's own set-up costs more than its pixels.
namespace line_detail {

// The fixed-point walk is exact for major spans up to this (see Walk).
inline constexpr std::int64_t kFixedSpan = 32767;

// ceil(2^47 / n) for the short spans, so that their step needs no division (which would
// cost about as much as a short line's pixels); 0 for n = 0.
inline constexpr int kReciprocalSpans = 2048;
inline constexpr auto kReciprocals = [] {
    std::array<std::uint64_t, kReciprocalSpans> reciprocals{};
    for (std::uint64_t n = 1; n < kReciprocalSpans; n++)
        reciprocals[n] = ((std::uint64_t{1} << 47) + n - 1) / n;
    return reciprocals;
}();

// a / n (a <= n) in 32-bit fixed point, rounded up by less than two units (see Walk); the
// diagonal's 1 becomes the largest fraction below it, and a point (n = 0) gets 0. From the
// reciprocal, a R / 2^15 exceeds a 2^32 / n by at most a / 2^15 < 1 before it is rounded up.
inline std::uint32_t FixedStep(std::int64_t a, std::int64_t n) {
    std::uint64_t step;
    if (n < kReciprocalSpans) [[likely]] {
        step = (static_cast<std::uint64_t>(a) * kReciprocals[n] + 0x7FFF) >> 15;
    } else {
        const auto divisor = static_cast<std::uint64_t>(n);
        step = ((static_cast<std::uint64_t>(a) << 32) + divisor - 1) / divisor;
    }
    return static_cast<std::uint32_t>(step < 0xFFFFFFFFu ? step : 0xFFFFFFFFu);
}

// Stores `count` pixels from `offset`, one per step along the major axis, with a step along
// the minor axis too wherever the 32-bit fraction carries. The fraction stands for the
// decision value's remainder over 2n, rounded up by less than a unit, and the step for
// a / n, rounded up by less than two: the walk's minor coordinate is then
// floor(exact + error) with an error below (2n + 1) / 2^32, which never reaches the next
// multiple of 1 / 2n while 2n (2n + 1) <= 2^32 (n <= kFixedSpan), and a tie (an exact
// multiple) still carries. (The diagonal's step falls a unit short of 1, but its fraction
// stays at one half, far from a carry.) The carry selects the stride without a branch.
inline void Walk(std::uint8_t* pixels, std::int64_t offset, std::int64_t count,
                 std::int64_t major_stride, std::int64_t minor_stride, std::uint32_t fraction,
                 std::uint32_t step, std::uint8_t color) {
    const std::int64_t diagonal_stride = major_stride + minor_stride;
#pragma GCC unroll 4
    for (; count > 0; count--) {
        pixels[offset] = color;
        std::uint32_t next;
        const bool carry = __builtin_add_overflow(fraction, step, &next);
        fraction = next;
        offset += carry ? diagonal_stride : major_stride;
    }
}

// Lines not wholly on the surface, or too long for the walk.
Rect DrawClipped(Surface& surface, std::int64_t x1, std::int64_t y1, std::int64_t x2,
                 std::int64_t y2, std::uint8_t color);

// A line wholly on the surface (every spoke the program draws on screen): drawn, its box in
// `box`, and true. It starts its walk at t = 0 with the fraction at one half, and its box is
// the box of its ends. Any other line: nothing drawn, and false.
inline bool DrawOnSurface(Surface& surface, std::int64_t x1, std::int64_t y1, std::int64_t x2,
                          std::int64_t y2, std::uint8_t color, Rect& box) {
    // The four ranges are tested as one condition (unsigned: a negative value is large).
    const auto w = static_cast<std::uint64_t>(surface.width);
    const auto h = static_cast<std::uint64_t>(surface.height);
    if (!((static_cast<std::uint64_t>(x1) < w) & (static_cast<std::uint64_t>(x2) < w) &
          (static_cast<std::uint64_t>(y1) < h) & (static_cast<std::uint64_t>(y2) < h)))
        return false;
    const std::int64_t width = surface.width;
    const std::int64_t dx = x2 - x1, dy = y2 - y1;
    const std::int64_t abs_dx = dx < 0 ? -dx : dx, abs_dy = dy < 0 ? -dy : dy;
    const std::int64_t step_x = dx < 0 ? -1 : 1, step_y = dy < 0 ? -width : width;
    const bool x_major = abs_dx >= abs_dy;
    const std::int64_t n = x_major ? abs_dx : abs_dy, a = x_major ? abs_dy : abs_dx;
    if (n > kFixedSpan) [[unlikely]]
        return false;
    Walk(surface.pixels.data(), y1 * width + x1, n + 1, x_major ? step_x : step_y,
         x_major ? step_y : step_x, 0x80000000u, FixedStep(a, n), color);
    // The box without a branch on the line's direction, which changes from spoke to spoke:
    // the ends are on the surface, so the differences cannot overflow.
    const std::int64_t low_dx = dx & (dx >> 63), low_dy = dy & (dy >> 63);
    box = {static_cast<int>(x1 + low_dx), static_cast<int>(y1 + low_dy),
           static_cast<int>(x2 - low_dx + 1), static_cast<int>(y2 - low_dy + 1)};
    return true;
}

}  // namespace line_detail

inline Rect DrawLine(Surface& surface, std::int64_t x1, std::int64_t y1, std::int64_t x2,
                     std::int64_t y2, std::uint8_t color) {
    Rect box;
    if (line_detail::DrawOnSurface(surface, x1, y1, x2, y2, color, box)) return box;
    return line_detail::DrawClipped(surface, x1, y1, x2, y2, color);
}
