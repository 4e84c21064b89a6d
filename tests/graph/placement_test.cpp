// Where the surface sits in a window of another size, and which window pixels a change of
// the surface touches.
#include "platform/graph/core/placement.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/palette.h"
#include "tests/support/rect_print.h"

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

// Window pixel i of `shown` shows surface pixel s of `size`, written as the geometry it
// stands for: enlarged, i lies in the block that s covers, s * shown <= i * size <
// (s + 1) * shown; reduced, s's left edge falls inside window pixel i, i * size <= s * shown
// < (i + 1) * size.
bool shows(int i, int s, int size, int shown) {
    const std::int64_t I = i, S = s;
    if (shown >= size) return S * shown <= I * size && I * size < (S + 1) * shown;
    return I * size <= S * shown && S * shown < (I + 1) * size;
}

struct Size {
    int width, height;
};
const Size kSurfaces[] = {{5, 3}, {4, 4}, {9, 6}};
const Size kWindows[] = {{5, 3}, {11, 7}, {3, 2}, {9, 13}, {16, 6}, {6, 4}, {2, 9}};

TEST(WindowArea, CoversExactlyTheWindowPixelsShowingThePart) {
    // Every part of small surfaces, in windows larger, smaller and of other aspects: the
    // area must hold every window pixel that shows a pixel of the part, and no other.
    for (const Size s : kSurfaces) {
        for (const Size w : kWindows) {
            const Placement placement = PlaceSurface(s.width, s.height, w.width, w.height);
            const Rect& shown = placement.shown;
            for (int left = 0; left < s.width; left++)
                for (int right = left + 1; right <= s.width; right++)
                    for (int top = 0; top < s.height; top++)
                        for (int bottom = top + 1; bottom <= s.height; bottom++) {
                            Rect expected;
                            for (int y = shown.top; y < shown.bottom; y++)
                                for (int x = shown.left; x < shown.right; x++)
                                    for (int sy = top; sy < bottom; sy++)
                                        for (int sx = left; sx < right; sx++)
                                            if (shows(x - shown.left, sx, s.width, shown.Width()) &&
                                                shows(y - shown.top, sy, s.height, shown.Height()))
                                                expected.Include({x, y, x + 1, y + 1});
                            EXPECT_EQ(WindowArea(placement, {left, top, right, bottom}), expected)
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

namespace {

// A window pixel's colour index, read back from a 1-byte window whose mapped values are
// the indices themselves.
std::vector<std::uint8_t> scale_to_indices(const Surface& surface, int width, int height) {
    std::uint32_t identity[256];
    for (int i = 0; i < 256; i++) identity[i] = static_cast<std::uint32_t>(i);
    const Placement placement = PlaceSurface(surface.width, surface.height, width, height);
    std::vector<std::uint8_t> window(static_cast<std::size_t>(width * height), 0);
    ScaleInto(placement, placement.shown, surface, identity, window.data(), width, 1);
    return window;
}

std::string picture(const std::vector<std::uint8_t>& pixels, int width) {
    std::string rows;
    for (std::size_t i = 0; i < pixels.size(); i++) {
        rows += pixels[i] == 0 ? '.' : static_cast<char>(pixels[i] < 10 ? '0' + pixels[i] : 'W');
        if ((i + 1) % static_cast<std::size_t>(width) == 0) rows += '\n';
    }
    return rows;
}

}  // namespace

TEST(ScaleInto, OneToOneBetweenBarsCopiesOnlyTheArea) {
    // A 3 by 2 surface in a 3 by 4 window sits one to one between bars above and below;
    // only the area asked for (the right two columns) is written.
    Surface surface(3, 2);
    surface.pixels = {1, 2, 3, 4, 5, 6};
    std::uint32_t mapped[256] = {};
    for (int i = 0; i < 256; i++) mapped[i] = 0x0A0B0C00u + static_cast<std::uint32_t>(i);
    const Placement placement = PlaceSurface(3, 2, 3, 4);
    ASSERT_EQ(placement.shown, (Rect{0, 1, 3, 3}));
    for (int bytes : {4, 2}) {
        std::vector<std::uint8_t> window(static_cast<std::size_t>(3 * 4 * bytes), 0xEE);
        ScaleInto(placement, {1, 1, 3, 3}, surface, mapped, window.data(), 3 * bytes, bytes);
        std::string rows;
        for (int i = 0; i < 12; i++) {
            const std::uint8_t low = window[static_cast<std::size_t>(i * bytes)];
            rows += low == 0xEE ? '.' : static_cast<char>('0' + low);
            if (i % 3 == 2) rows += '\n';
        }
        EXPECT_EQ(rows,
                  "...\n"
                  ".23\n"
                  ".56\n"
                  "...\n")
            << bytes << " bytes a pixel";
        EXPECT_EQ(window[static_cast<std::size_t>(4 * bytes + 1)], 0x0C);  // the next byte up
    }
}

TEST(ScaleInto, ReducedKeepsEveryDrawnPixel) {
    // A 6 by 3 surface with a one-pixel diagonal and a lone pixel, shown at 4 by 2: each
    // window pixel holds a 1-or-2 by 1-or-2 block, and a drawn pixel lights its block.
    Surface surface(6, 3);
    const char* rows[] = {
        "1.....",
        ".1...2",
        "..1...",
    };
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 6; x++)
            surface.pixels[static_cast<std::size_t>(y * 6 + x)] =
                rows[y][x] == '.' ? 0 : static_cast<std::uint8_t>(rows[y][x] - '0');
    EXPECT_EQ(picture(scale_to_indices(surface, 4, 2), 4),
              "1..2\n"
              ".1..\n");
}

TEST(ScaleInto, ReducedShowsTheBrightestColourOfEachBlock) {
    // Two surface pixels shown in one window pixel, in both orders. The winner is written
    // out from the colours as the eye sees them (green is brighter than blue, red darker
    // than cyan, yellow brighter than cyan), so a swapped weight in the order shows.
    struct Case {
        const char* name;
        std::uint8_t first, second, shown;
    };
    const Case cases[] = {
        {"white over light grey", 15, 7, 15},
        {"light grey over blue", 7, 1, 7},
        {"blue over the background", 1, 0, 1},
        {"green over blue", 2, 1, 2},
        {"light green over light blue", 10, 9, 10},
        {"cyan over red", 3, 4, 3},
        {"yellow over light cyan", 14, 11, 14},
        {"light red over light blue", 12, 9, 12},
        {"a drawn black over the background", 16, 0, 16},
    };
    for (const Case& c : cases) {
        for (const bool swapped : {false, true}) {
            Surface surface(2, 1);
            surface.pixels = swapped ? std::vector<std::uint8_t>{c.second, c.first}
                                     : std::vector<std::uint8_t>{c.first, c.second};
            EXPECT_EQ(scale_to_indices(surface, 1, 1), std::vector<std::uint8_t>{c.shown})
                << c.name << (swapped ? ", in the other order" : "");
        }
    }
    // Two white pixels and a grey one in a block show white.
    Surface surface(4, 2);
    surface.pixels = {1, 7, 15, 1,  //
                      0, 1, 7,  15};
    EXPECT_EQ(picture(scale_to_indices(surface, 2, 1), 2), "7W\n");
}

TEST(ScaleInto, NoLinePixelIsLostAtAnyReduction) {
    // Spokes and a circle on a 90 by 60 surface, reduced to many sizes: every window pixel
    // shows exactly the brightest of the surface pixels whose left and top edges fall inside
    // it (found here by scattering each surface pixel to its window pixel).
    Surface surface(90, 60);
    for (int i = 0; i < 24; i++)
        DrawLine(surface, 45, 30, (i * 37) % 90, i % 2 == 0 ? 0 : 59, i % 3 == 0 ? 15 : 7);
    DrawArc(surface, 45, 30, 0, 360, 25, 15);
    for (const Size w : {Size{60, 40}, Size{45, 30}, Size{89, 59}, Size{31, 20}, Size{70, 60}}) {
        const Placement placement = PlaceSurface(90, 60, w.width, w.height);
        const Rect& shown = placement.shown;
        std::vector<std::uint8_t> expected(static_cast<std::size_t>(w.width * w.height), 0);
        for (int sy = 0; sy < 60; sy++)
            for (int sx = 0; sx < 90; sx++) {
                // Each surface pixel lands in the one window pixel that contains its corner.
                const int x = shown.left + sx * shown.Width() / 90;
                const int y = shown.top + sy * shown.Height() / 60;
                std::uint8_t& target = expected[static_cast<std::size_t>(y * w.width + x)];
                if (BrightnessKey(surface.At(sx, sy)) > BrightnessKey(target))
                    target = surface.At(sx, sy);
            }
        EXPECT_EQ(picture(scale_to_indices(surface, w.width, w.height), w.width),
                  picture(expected, w.width))
            << "90x60 in " << w.width << "x" << w.height;
    }
}
