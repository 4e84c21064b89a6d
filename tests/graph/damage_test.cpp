// Where two pictures differ, as the rectangles a compositor is asked to repaint.
#include "platform/graph/core/damage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/rect_print.h"

namespace {

struct Case {
    std::string name;
    Rect area;
    std::vector<std::pair<int, int>> changed;  // pixels lit in the second picture
    std::vector<Rect> damage;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class FindDamageCases : public ::testing::TestWithParam<Case> {};

// 16-pixel tiles from the area's corner, worked out by hand.
TEST_P(FindDamageCases, GivesTheTilesThatHoldAChange) {
    const Case& c = GetParam();
    const Surface before(96, 96);
    Surface after = before;
    for (const auto& [x, y] : c.changed) after.pixels[y * after.width + x] = 15;
    std::vector<Rect> damage{{1, 2, 3, 4}};  // whatever it held is replaced
    FindDamage(before, after, c.area, damage);
    EXPECT_EQ(damage, c.damage);
}

const Rect kAll{0, 0, 96, 96};

INSTANTIATE_TEST_SUITE_P(
    Pictures, FindDamageCases,
    ::testing::Values(
        Case{"nothing", kAll, {}, {}}, Case{"one_pixel", kAll, {{20, 5}}, {{16, 0, 32, 16}}},
        Case{"outside_the_area", {0, 0, 48, 48}, {{50, 50}}, {}},
        Case{"tiles_from_the_area_corner", {10, 10, 40, 40}, {{12, 12}}, {{10, 10, 26, 26}}},
        Case{"cut_at_the_area_edge", {10, 10, 40, 40}, {{39, 39}}, {{26, 26, 40, 40}}},
        Case{"a_run_along_a_row", kAll, {{1, 1}, {17, 1}, {40, 14}}, {{0, 0, 48, 16}}},
        Case{"a_gap_in_a_row", kAll, {{1, 1}, {40, 1}}, {{0, 0, 16, 16}, {32, 0, 48, 16}}},
        Case{"a_column", kAll, {{1, 1}, {1, 17}, {15, 47}}, {{0, 0, 16, 48}}},
        Case{"runs_of_other_columns_apart",
             kAll,
             {{1, 1}, {1, 17}, {17, 17}},
             {{0, 0, 16, 16}, {0, 16, 32, 32}}},
        Case{"a_column_beside_a_run_below",
             kAll,
             {{1, 1}, {1, 17}, {40, 17}},
             {{0, 0, 16, 32}, {32, 16, 48, 32}}},
        // A run below with the same right edge but further left (or the same left edge but
        // further right) has other columns: joined, the tiles it adds would be lost.
        // Runs of the same columns with an empty row of tiles between them stay apart.
        Case{"same_columns_a_row_apart",
             kAll,
             {{1, 1}, {17, 1}, {1, 33}, {17, 33}},
             {{0, 0, 32, 16}, {0, 32, 32, 48}}},
        Case{"a_run_below_reaching_further_left",
             kAll,
             {{17, 1}, {33, 1}, {1, 17}, {17, 17}, {40, 17}},
             {{16, 0, 48, 16}, {0, 16, 48, 32}}},
        Case{"a_run_below_reaching_further_right",
             kAll,
             {{1, 1}, {17, 1}, {1, 17}, {17, 17}, {40, 17}},
             {{0, 0, 32, 16}, {0, 16, 48, 32}}}),
    [](const auto& info) { return info.param.name; });

// Tiles apart, in every other column and row: up to the limit each is its own rectangle,
// past it they go as the box around them.
TEST(FindDamage, ManyApartGoAsTheirBox) {
    constexpr int kColumns = 16;
    static_assert(kMostDamageRects % kColumns == 0);
    const int full_rows = static_cast<int>(kMostDamageRects) / kColumns;
    // Two rows past the limit, the box still reaches the last change.
    for (const int rows : {full_rows, full_rows + 1, full_rows + 3}) {
        const int width = kColumns * 32, height = rows * 32;
        const Surface before(width, height);
        Surface after = before;
        for (int row = 0; row < rows; row++)
            for (int column = 0; column < kColumns; column++)
                after.pixels[(row * 32 + 7) * width + column * 32 + 7] = 9;
        std::vector<Rect> damage;
        FindDamage(before, after, Rect{0, 0, width, height}, damage);
        if (rows == full_rows) {
            EXPECT_EQ(damage.size(), kMostDamageRects);
        } else {
            EXPECT_EQ(damage, (std::vector<Rect>{Rect{0, 0, width - 16, height - 16}}));
        }
    }
}

// Spokes turned a little, as a step of the animation turns them: every pixel that differs
// is in a rectangle, every rectangle holds one, and they cover far less than the box
// around the change.
TEST(FindDamage, CoversATurnOfSpokesClosely) {
    const int size = 401, centre = 200;
    Surface before(size, size), after(size, size);
    Rect box;
    for (int spoke = 0; spoke < 4; spoke++) {
        for (const double turn : {0.0, 0.05}) {
            const double angle = spoke * std::numbers::pi / 2 + 0.4 + turn;
            const Rect drawn = DrawLine(turn == 0.0 ? before : after, centre, centre,
                                        std::lround(centre + 200 * std::cos(angle)),
                                        std::lround(centre + 200 * std::sin(angle)), 15);
            box.Include(drawn);
        }
    }
    std::vector<Rect> damage;
    FindDamage(before, after, box, damage);
    ASSERT_FALSE(damage.empty());
    long covered = 0;
    for (const Rect& r : damage) {
        covered += static_cast<long>(r.Width()) * r.Height();
        bool holds = false;
        for (int y = r.top; y < r.bottom; y++)
            for (int x = r.left; x < r.right; x++) holds |= before.At(x, y) != after.At(x, y);
        EXPECT_TRUE(holds) << "a rectangle with no change";
    }
    for (int y = 0; y < size; y++) {
        for (int x = 0; x < size; x++) {
            if (before.At(x, y) == after.At(x, y)) continue;
            bool in = false;
            for (const Rect& r : damage)
                in |= x >= r.left && x < r.right && y >= r.top && y < r.bottom;
            ASSERT_TRUE(in) << "(" << x << ", " << y << ") changed but is not repainted";
        }
    }
    EXPECT_LT(covered * 3, static_cast<long>(box.Width()) * box.Height());
}

// Damage widened to whole logical pixels, worked out by hand: at 125 % (150 120ths) edges
// every 5 device pixels, at 150 % every 3, at 200 % every 2; at whole scales as it was.
struct WideningCase {
    const char* name;
    Rect damage;
    int fraction;
    Rect widened;  // within a buffer of 1001 by 601
};

void PrintTo(const WideningCase& c, std::ostream* out) {
    *out << c.name;
}

const WideningCase kWidenings[] = {
    {"At125", {3, 7, 12, 9}, 150, {0, 5, 15, 10}},
    {"At125AlreadyWhole", {5, 10, 15, 20}, 150, {5, 10, 15, 20}},
    {"At125ClippedToTheBuffer", {996, 598, 1001, 601}, 150, {995, 595, 1001, 601}},
    {"At150", {4, 4, 5, 5}, 180, {3, 3, 6, 6}},
    {"At200", {1, 1, 2, 2}, 240, {0, 0, 2, 2}},
    {"At100", {1, 2, 3, 4}, 120, {1, 2, 3, 4}},
    {"IntegerScale", {1, 2, 3, 4}, 0, {1, 2, 3, 4}},
};

class DamageWidening : public ::testing::TestWithParam<WideningCase> {};

TEST_P(DamageWidening, ReachesWholeLogicalPixels) {
    const WideningCase& c = GetParam();
    EXPECT_EQ(WidenToWholePixels(c.damage, c.fraction, 1001, 601), c.widened);
}

INSTANTIATE_TEST_SUITE_P(Scales, DamageWidening, ::testing::ValuesIn(kWidenings),
                         [](const ::testing::TestParamInfo<WideningCase>& info) {
                             return info.param.name;
                         });

}  // namespace
