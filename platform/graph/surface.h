// The window-free drawing core: an off-screen surface of 8-bit palette indices and the
// operations that draw into it. It knows nothing of windows or threads; the caller locks.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

// A half-open pixel rectangle: columns left..right-1, rows top..bottom-1.
struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;

    bool Empty() const { return left >= right || top >= bottom; }
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    // Grows this rectangle to cover `other` as well; an empty one adds nothing.
    void Include(const Rect& other);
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
Rect DrawLine(Surface& surface, std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2,
              std::uint8_t color);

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
