// The drawing core on small surfaces: lines against a plain incremental Bresenham, circles
// against a plain midpoint walk, both unclipped and then restricted to the surface.
#include "platform/graph/core/surface.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/palette.h"
#include "tests/support/reference_drawing.h"

namespace {

using Point = std::pair<std::int64_t, std::int64_t>;
using PointSet = std::set<Point>;

// The shared references (a plain Bresenham walk and the closed form of a circle's rows),
// their pixels collected.
std::vector<Point> reference_line(std::int64_t x1, std::int64_t y1, std::int64_t x2,
                                  std::int64_t y2) {
    std::vector<Point> points;
    ReferenceLine(x1, y1, x2, y2,
                  [&](std::int64_t x, std::int64_t y) { points.emplace_back(x, y); });
    return points;
}

PointSet reference_circle(std::int64_t cx, std::int64_t cy, std::int64_t r) {
    PointSet points;
    ReferenceCircle(cx, cy, r, [&](std::int64_t x, std::int64_t y) { points.insert({x, y}); });
    return points;
}

PointSet on_surface(const Surface& surface, const std::vector<Point>& points) {
    PointSet kept;
    for (const Point& p : points)
        if (surface.Contains(p.first, p.second)) kept.insert(p);
    return kept;
}

PointSet on_surface(const Surface& surface, const PointSet& points) {
    return on_surface(surface, std::vector<Point>(points.begin(), points.end()));
}

// The pixels of `surface` that are not background.
PointSet drawn(const Surface& surface) {
    PointSet points;
    for (int y = 0; y < surface.height; y++)
        for (int x = 0; x < surface.width; x++)
            if (surface.At(x, y) != 0) points.insert({x, y});
    return points;
}

Rect box_of(const PointSet& points) {
    Rect box;
    for (auto [x, y] : points) {
        box.Include({static_cast<int>(x), static_cast<int>(y), static_cast<int>(x + 1),
                     static_cast<int>(y + 1)});
    }
    return box;
}

// A surface drawn as text: '#' for a drawn pixel, '.' for background.
std::string picture(const Surface& surface) {
    std::string text;
    for (int y = 0; y < surface.height; y++) {
        for (int x = 0; x < surface.width; x++) text += surface.At(x, y) != 0 ? '#' : '.';
        text += '\n';
    }
    return text;
}

struct Ends {
    std::int64_t x1, y1, x2, y2;
};

std::string describe(const Ends& e) {
    return "(" + std::to_string(e.x1) + ", " + std::to_string(e.y1) + ") to (" +
           std::to_string(e.x2) + ", " + std::to_string(e.y2) + ")";
}

// Draws the line on a fresh surface and checks it against the reference restricted to the
// surface, together with the rectangle it reports as written.
void expect_line_matches_reference(int width, int height, const Ends& e) {
    Surface surface(width, height);
    const Rect written = DrawLine(surface, e.x1, e.y1, e.x2, e.y2, 15);
    const PointSet expected = on_surface(surface, reference_line(e.x1, e.y1, e.x2, e.y2));
    EXPECT_EQ(drawn(surface), expected) << describe(e);
    EXPECT_EQ(written, box_of(expected)) << describe(e);
}

TEST(DrawLine, SmallPictures) {
    struct Case {
        Ends ends;
        const char* picture;
    };
    const Case cases[] = {
        // A decision value of 0 steps diagonally, so the ends' order decides the middle.
        {{0, 0, 2, 1},
         "#...\n"
         ".##.\n"
         "....\n"},
        {{2, 1, 0, 0},
         "##..\n"
         "..#.\n"
         "....\n"},
        {{0, 0, 1, 2},
         "#...\n"
         ".#..\n"
         ".#..\n"},
        {{1, 2, 0, 0},
         "#...\n"
         "#...\n"
         ".#..\n"},
        {{0, 1, 3, 1},
         "....\n"
         "####\n"
         "....\n"},
        {{3, 0, 3, 2},
         "...#\n"
         "...#\n"
         "...#\n"},
        {{2, 2, 2, 2},
         "....\n"
         "....\n"
         "..#.\n"},
        {{0, 2, 3, 0},
         "...#\n"
         ".##.\n"
         "#...\n"},
    };
    for (const Case& c : cases) {
        Surface surface(4, 3);
        DrawLine(surface, c.ends.x1, c.ends.y1, c.ends.x2, c.ends.y2, 15);
        EXPECT_EQ(picture(surface), c.picture) << describe(c.ends);
    }
}

TEST(DrawLine, EveryOctantAxisAndTieMatchesTheReference) {
    // From the centre of a 16 by 12 surface to ends all round it: the eight octants, both
    // axes, the diagonals, and slopes of 1/2 and 2 whose middle steps are ties.
    const Ends cases[] = {
        {8, 6, 15, 9}, {8, 6, 11, 11}, {8, 6, 5, 11},  {8, 6, 1, 9},   {8, 6, 1, 3},
        {8, 6, 5, 0},  {8, 6, 11, 0},  {8, 6, 15, 3},  {8, 6, 15, 6},  {8, 6, 0, 6},
        {8, 6, 8, 0},  {8, 6, 8, 11},  {8, 6, 13, 11}, {8, 6, 2, 0},   {8, 6, 14, 9},
        {8, 6, 2, 3},  {8, 6, 10, 10}, {8, 6, 6, 2},   {0, 0, 15, 11}, {15, 11, 0, 0},
        {8, 6, 8, 6},  {0, 11, 15, 0},
    };
    for (const Ends& e : cases) {
        expect_line_matches_reference(16, 12, e);
        // A line on the surface lights max(|dx|, |dy|) + 1 pixels.
        Surface surface(16, 12);
        DrawLine(surface, e.x1, e.y1, e.x2, e.y2, 15);
        EXPECT_EQ(drawn(surface).size(),
                  static_cast<std::size_t>(
                      std::max(std::llabs(e.x2 - e.x1), std::llabs(e.y2 - e.y1)) + 1));
    }
}

TEST(DrawLine, ClippedIsTheWholeLineRestrictedToTheSurface) {
    const Ends cases[] = {
        {-32768, -32768, 32767, 32767},  // through the corner region
        {32767, -32768, -32768, 32767},
        {-32768, 5, 32767, 6},           // nearly horizontal, crossing
        {5, -32768, 6, 32767},           // nearly vertical, crossing
        {-32768, 32767, 32767, -32768},  // misses the surface
        {-10, 3, 30, 3},                 // horizontal, both ends off
        {7, -10, 7, 30},                 // vertical, both ends off
        {-5, -1, 20, 12},                // enters through one side, leaves through another
        {-1, 12, 16, -1},                // grazes near the corners
        {16, 0, 40, 3},                  // starts just right of the surface
        {15, 11, 15, 11},                // the last pixel alone
        {16, 12, 16, 12},                // just off the surface
        {-3, -3, -3, -3},
        {3, 3, -32768, -1000},  // from inside to far away
        {-31000, -100, 4, 4},   // from far away to inside
    };
    for (const Ends& e : cases) expect_line_matches_reference(16, 12, e);
}

TEST(DrawLine, ManyShortLinesAroundTheSurfaceMatchTheReference) {
    // Ends on a grid round a 7 by 5 surface, every pair: all slopes and clip cases near
    // every edge and corner.
    std::vector<Point> ends;
    for (int x = -3; x <= 10; x += 2)
        for (int y = -3; y <= 8; y += 2) ends.emplace_back(x, y);
    ends.emplace_back(-40, 2);
    ends.emplace_back(3, 45);
    for (const Point& a : ends)
        for (const Point& b : ends)
            expect_line_matches_reference(7, 5, {a.first, a.second, b.first, b.second});
}

TEST(DrawLine, LongLinesMatchTheReferenceToTheLastPixel) {
    // The walk's fixed-point error grows with the length: spans up to 32766 pixels, slopes
    // with exact ties far along (an even span), on the surface and entering it from far off.
    struct Case {
        int width, height;
        Ends ends;
    };
    std::vector<Case> cases;
    for (const std::int64_t a : {0, 1, 2, 3, 7, 13, 24, 39}) {
        cases.push_back({32768, 40, {0, 0, 32766, a}});        // shallow, wholly on
        cases.push_back({32768, 40, {32767, 39, 1, 39 - a}});  // backwards
        cases.push_back({40, 32768, {a, 32766, 0, 0}});        // steep
        cases.push_back({32768, 40, {-9000, 0, 23766, a}});    // from off the left
        cases.push_back({40, 32768, {0, 40000, a, 7234}});     // from below
        cases.push_back({32768, 40, {-70000, 0, 70000, a}});   // longer than any walk
    }
    for (const std::int64_t a : {2047, 2046, 1365, 1024, 1023, 683}) {
        cases.push_back({2048, 2048, {0, 0, 2047, a}});
        cases.push_back({2048, 2048, {2047, 2047, 2047 - a, 0}});
        cases.push_back({2048, 2048, {-1000, -1000, 2047, 2047 - 3047 + a}});
    }
    for (const Case& c : cases) expect_line_matches_reference(c.width, c.height, c.ends);
}

TEST(DrawLine, EndsBeyondTheSixteenBitRange) {
    // Lines far too long to walk, with pixels known in closed form on an 8 by 8 surface.
    struct Case {
        Ends ends;
        PointSet expected;
    };
    PointSet row, diagonal, half_slope;
    for (int i = 0; i < 8; i++) {
        row.insert({i, 5});
        diagonal.insert({i, i});
        half_slope.insert({i, (i + 1) / 2});  // y = floor(x / 2 + 1 / 2): ties step down
    }
    const Case cases[] = {
        {{-2000000000, 5, 2000000000, 5}, row},
        {{-1000000000, -1000000000, 1000000000, 1000000000}, diagonal},
        {{-2000000000, -1000000000, 2000000000, 1000000000}, half_slope},
        {{-2147483648LL, 2147483647LL, 2147483647LL, -2147483648LL}, {}},
    };
    for (const Case& c : cases) {
        Surface surface(8, 8);
        DrawLine(surface, c.ends.x1, c.ends.y1, c.ends.x2, c.ends.y2, 15);
        EXPECT_EQ(drawn(surface), c.expected) << describe(c.ends);
    }
}

TEST(DrawLine, DrawingAgainInColourZeroErases) {
    const Ends cases[] = {
        {0, 0, 15, 11}, {8, 6, 1, 9}, {-500, 3, 700, 9}, {3, -32768, 12, 32767}, {5, 5, 5, 5}};
    for (const Ends& e : cases) {
        Surface surface(16, 12);
        DrawLine(surface, e.x1, e.y1, e.x2, e.y2, 15);
        DrawLine(surface, e.x1, e.y1, e.x2, e.y2, 0);
        EXPECT_EQ(drawn(surface), PointSet{}) << describe(e);
    }
}

TEST(DrawLine, WritesTheColourGiven) {
    Surface surface(4, 1);
    DrawLine(surface, 0, 0, 3, 0, 200);
    EXPECT_EQ(surface.pixels, (std::vector<std::uint8_t>{200, 200, 200, 200}));
}

TEST(DrawArc, RadiusZeroAndOneAreTheCentrePixel) {
    for (int radius : {0, 1}) {
        Surface surface(5, 5);
        const Rect written = DrawArc(surface, 2, 2, 0, 360, radius, 15);
        EXPECT_EQ(drawn(surface), (PointSet{{2, 2}})) << radius;
        EXPECT_EQ(written, (Rect{2, 2, 3, 3})) << radius;
    }
}

// Small circles drawn out, and one clipped where its centre sits near the surface's corner.
TEST(DrawArc, SmallCirclesAsPictures) {
    struct Case {
        int width, height, x, y, radius;
        const char* picture;
    };
    const Case cases[] = {
        {7, 7, 3, 3, 2,
         ".......\n"
         "..###..\n"
         ".#...#.\n"
         ".#...#.\n"
         ".#...#.\n"
         "..###..\n"
         ".......\n"},
        {9, 9, 4, 4, 3,
         ".........\n"
         "...###...\n"
         "..#...#..\n"
         ".#.....#.\n"
         ".#.....#.\n"
         ".#.....#.\n"
         "..#...#..\n"
         "...###...\n"
         ".........\n"},
        {11, 11, 5, 5, 4,
         "...........\n"
         "....###....\n"
         "..##...##..\n"
         "..#.....#..\n"
         ".#.......#.\n"
         ".#.......#.\n"
         ".#.......#.\n"
         "..#.....#..\n"
         "..##...##..\n"
         "....###....\n"
         "...........\n"},
        {13, 13, 6, 6, 5,
         ".............\n"
         "....#####....\n"
         "...#.....#...\n"
         "..#.......#..\n"
         ".#.........#.\n"
         ".#.........#.\n"
         ".#.........#.\n"
         ".#.........#.\n"
         ".#.........#.\n"
         "..#.......#..\n"
         "...#.....#...\n"
         "....#####....\n"
         ".............\n"},
        {15, 15, 7, 7, 6,
         "...............\n"
         ".....#####.....\n"
         "....#.....#....\n"
         "...#.......#...\n"
         "..#.........#..\n"
         ".#...........#.\n"
         ".#...........#.\n"
         ".#...........#.\n"
         ".#...........#.\n"
         ".#...........#.\n"
         "..#.........#..\n"
         "...#.......#...\n"
         "....#.....#....\n"
         ".....#####.....\n"
         "...............\n"},
        // Clipped on two sides; radius 4 has a row where the walk's decision is exactly 0:
        // (4, 1) is lit, (4, 2) is not.
        {8, 8, 2, 2, 4,
         ".....#..\n"
         "......#.\n"
         "......#.\n"
         "......#.\n"
         ".....#..\n"
         "#...##..\n"
         ".###....\n"
         "........\n"},
    };
    for (const Case& c : cases) {
        Surface surface(c.width, c.height);
        DrawArc(surface, c.x, c.y, 0, 360, c.radius, 15);
        EXPECT_EQ(picture(surface), c.picture) << "radius " << c.radius;
    }
}

TEST(DrawArc, FullCirclesMatchTheReferenceAndAreSymmetric) {
    for (int radius = 2; radius <= 40; radius++) {
        Surface surface(83, 83);
        const Rect written = DrawArc(surface, 41, 41, 0, 360, radius, 15);
        const PointSet pixels = drawn(surface);
        EXPECT_EQ(pixels, reference_circle(41, 41, radius)) << radius;
        EXPECT_EQ(written, (Rect{41 - radius, 41 - radius, 42 + radius, 42 + radius})) << radius;
        for (auto [x, y] : pixels) {
            const std::int64_t dx = x - 41, dy = y - 41;
            for (Point mirror : {Point{-dx, dy}, Point{dx, -dy}, Point{dy, dx}})
                EXPECT_TRUE(pixels.count({41 + mirror.first, 41 + mirror.second}))
                    << "radius " << radius << " at (" << dx << ", " << dy << ")";
        }
    }
}

TEST(DrawArc, BigCirclesClipToTheSurface) {
    struct Case {
        std::int64_t x, y;
        int radius;
    };
    const Case cases[] = {
        {-59990, 5, 60000},       // the right-hand edge of the circle crosses the surface
        {5, 65540, 65535},        // the top of the circle crosses it
        {8, 6, 65535},            // centred, far bigger than the surface: nothing visible
        {-46000, -46000, 65535},  // the lower right arc passes near the corner
        {100, 100, 130},          // corner arc of a moderate circle
        {-1000000000, 5, 65535},
    };
    for (const Case& c : cases) {
        Surface surface(16, 12);
        const Rect written = DrawArc(surface, c.x, c.y, 0, 360, c.radius, 15);
        const PointSet expected = on_surface(surface, reference_circle(c.x, c.y, c.radius));
        EXPECT_EQ(drawn(surface), expected) << c.x << ", " << c.y << " r " << c.radius;
        EXPECT_EQ(written, box_of(expected)) << c.x << ", " << c.y << " r " << c.radius;
    }
}

TEST(DrawArc, PartialArcsKeepTheirSectorOfTheCircle) {
    // Counter-clockwise on the screen, y growing downwards; boundary directions included.
    struct Case {
        int start, end;
        bool (*keep)(std::int64_t dx, std::int64_t dy);
    };
    const Case cases[] = {
        {0, 90, [](std::int64_t dx, std::int64_t dy) { return dx >= 0 && dy <= 0; }},
        {90, 180, [](std::int64_t dx, std::int64_t dy) { return dx <= 0 && dy <= 0; }},
        {180, 360, [](std::int64_t, std::int64_t dy) { return dy >= 0; }},
        {270, 90, [](std::int64_t dx, std::int64_t) { return dx >= 0; }},  // across 0
        {45, 45, [](std::int64_t dx, std::int64_t dy) { return dx == -dy && dx > 0; }},
        {360, 450, [](std::int64_t dx, std::int64_t dy) { return dx >= 0 && dy <= 0; }},
        {10, 730, [](std::int64_t, std::int64_t) { return true; }},
    };
    const PointSet circle = reference_circle(20, 20, 13);
    for (const Case& c : cases) {
        Surface surface(41, 41);
        DrawArc(surface, 20, 20, c.start, c.end, 13, 15);
        PointSet expected;
        for (auto [x, y] : circle)
            if (c.keep(x - 20, y - 20)) expected.insert({x, y});
        EXPECT_EQ(drawn(surface), expected) << c.start << " to " << c.end;
    }
}

TEST(Palette, IsTheTableAUserSees) {
    EXPECT_EQ(DefaultPalette(), kPaletteRgb);
}

TEST(Palette, BlackWhiteAndSixBitLevels) {
    const auto& palette = DefaultPalette();
    EXPECT_EQ(palette[0], 0x000000u);
    EXPECT_EQ(palette[15], 0xFCFCFCu);
    std::set<std::uint32_t> classic;
    for (int i = 0; i < 256; i++) {
        for (int shift : {0, 8, 16}) {
            const std::uint32_t level = (palette[i] >> shift) & 0xFF;
            EXPECT_EQ(level % 4, 0u) << "entry " << i;
        }
        if (i < 16) classic.insert(palette[i]);
    }
    EXPECT_EQ(classic.size(), 16u);     // sixteen different colours
    EXPECT_EQ(palette[40], 0xFC0000u);  // the first block's pure red
    EXPECT_EQ(palette[255], 0x000000u);
}

}  // namespace
