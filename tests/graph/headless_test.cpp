// The BGI-style calls over a headless surface: the drawing state they keep between calls.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/graph/graph.h"

namespace {

TEST(HeadlessGraph, SizesColourAndAFreshSurface) {
    InitGraphHeadless(8, 6);
    EXPECT_EQ(GetMaxX(), 7);
    EXPECT_EQ(GetMaxY(), 5);

    Line(0, 0, 7, 0);  // in the colour set up by the start, 15
    SetColor(3);
    Arc(4, 3, 0, 360, 1);
    SetColor(0x1234);  // stored unchecked; the pixel takes its low byte
    Line(0, 5, 0, 5);
    const Surface& surface = GraphSurface();
    EXPECT_EQ(surface.At(7, 0), 15);
    EXPECT_EQ(surface.At(4, 3), 3);
    EXPECT_EQ(surface.At(0, 5), 0x34);

    // Starting again gives a black surface of the new size, drawing in 15 once more.
    InitGraphHeadless(3, 2);
    EXPECT_EQ(GetMaxX(), 2);
    EXPECT_EQ(GetMaxY(), 1);
    EXPECT_EQ(GraphSurface().pixels, std::vector<std::uint8_t>(6, 0));
    Line(0, 1, 2, 1);
    EXPECT_EQ(GraphSurface().pixels, (std::vector<std::uint8_t>{0, 0, 0, 15, 15, 15}));
}

// Each case runs in a child started afresh with only this test, so no other test's surface
// is open there, whatever ran before in this process.
TEST(HeadlessGraph, DrawingBeforeAnySurfaceHalts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char* message =
        "^Error: Not in graphics mode \\(use InitGraph and test GraphResult afterwards\\)\n$";
    EXPECT_EXIT(std::exit(GetMaxX() == 0 && GetMaxY() == 0 ? 0 : 3), ::testing::ExitedWithCode(0),
                "^$");
    EXPECT_EXIT(Line(0, 0, 1, 1), ::testing::ExitedWithCode(1), message);
    EXPECT_EXIT(Arc(0, 0, 0, 360, 5), ::testing::ExitedWithCode(1), message);
}

}  // namespace
