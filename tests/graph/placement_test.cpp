// Where the surface sits in a window of another size, and which window pixels a change of
// the surface touches.
#include "platform/graph/placement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(PlaceSurface, LargestScaleKeepingTheAspectCentred) {
    struct Case {
        int surface_width, surface_height, window_width, window_height;
        Rect shown;
    };
    const Case cases[] = {
        {320, 200, 320, 200, {0, 0, 320, 200}},   // the same size
        {320, 200, 640, 400, {0, 0, 640, 400}},   // a screen with twice the pixels
        {320, 200, 700, 400, {30, 0, 670, 400}},  // wider: bars left and right
        {320, 200, 640, 500, {0, 50, 640, 450}},  // taller: bars above and below
        {320, 200, 480, 400, {0, 50, 480, 350}},  // one and a half times
        {320, 200, 160, 100, {0, 0, 160, 100}},   // smaller than the surface
        {320, 200, 1, 1, {0, 0, 1, 1}},           // never nothing at all
        {5, 3, 7, 7, {0, 1, 7, 5}},
    };
    for (const Case& c : cases) {
        const Placement placement =
            PlaceSurface(c.surface_width, c.surface_height, c.window_width, c.window_height);
        EXPECT_EQ(placement.shown, c.shown) << c.surface_width << "x" << c.surface_height << " in "
                                            << c.window_width << "x" << c.window_height;
    }
}

TEST(WindowArea, CoversExactlyTheWindowPixelsShowingThePart) {
    // Every part of small surfaces, in windows larger, smaller and of other aspects: the
    // area must hold every window pixel whose source lies in the part, and no other.
    struct Size {
        int width, height;
    };
    const Size surfaces[] = {{5, 3}, {4, 4}};
    const Size windows[] = {{5, 3}, {11, 7}, {3, 2}, {9, 13}, {16, 6}};
    for (const Size s : surfaces) {
        for (const Size w : windows) {
            const Placement placement = PlaceSurface(s.width, s.height, w.width, w.height);
            for (int left = 0; left < s.width; left++)
                for (int right = left + 1; right <= s.width; right++)
                    for (int top = 0; top < s.height; top++)
                        for (int bottom = top + 1; bottom <= s.height; bottom++) {
                            const Rect part{left, top, right, bottom};
                            Rect expected;
                            for (int y = placement.shown.top; y < placement.shown.bottom; y++)
                                for (int x = placement.shown.left; x < placement.shown.right; x++) {
                                    const int sx = placement.SourceX(x), sy = placement.SourceY(y);
                                    if (sx >= left && sx < right && sy >= top && sy < bottom)
                                        expected.Include({x, y, x + 1, y + 1});
                                }
                            EXPECT_EQ(WindowArea(placement, part), expected)
                                << s.width << "x" << s.height << " in " << w.width << "x"
                                << w.height << ", part " << left << "," << top << " to " << right
                                << "," << bottom;
                        }
        }
    }
}

TEST(ScaleInto, NearestPixelBlocksInTheWindowFormat) {
    Surface surface(2, 2);
    surface.pixels = {1, 2, 3, 4};
    std::uint32_t mapped[256] = {};
    for (int i = 0; i < 256; i++) mapped[i] = 0x0A0B0C00u + static_cast<std::uint32_t>(i);

    // A 2 by 2 surface in a 5 by 4 window: 2 by 2 blocks, a column of bars on the right.
    const Placement placement = PlaceSurface(2, 2, 5, 4);
    for (int bytes : {4, 3, 1}) {
        std::vector<std::uint8_t> window(static_cast<std::size_t>(5 * bytes * 4), 0xEE);
        ScaleInto(placement, placement.shown, surface, mapped, window.data(), 5 * bytes, bytes);
        std::string rows;
        for (int y = 0; y < 4; y++) {
            for (int x = 0; x < 5; x++) {
                // The low byte of each value names its index; 0xEE is untouched.
                rows += static_cast<char>(
                    window[(y * 5 + x) * bytes] == 0xEE ? '.' : '0' + window[(y * 5 + x) * bytes]);
            }
            rows += '\n';
        }
        EXPECT_EQ(rows,
                  "1122.\n"
                  "1122.\n"
                  "3344.\n"
                  "3344.\n")
            << bytes << " bytes a pixel";
        if (bytes == 4) {
            EXPECT_EQ(window[1], 0x0C);  // the whole value, in the machine's byte order
            EXPECT_EQ(window[3], 0x0A);
        }
    }
}

}  // namespace
