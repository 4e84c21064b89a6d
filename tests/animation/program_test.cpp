// The program's first picture and its passes, on a headless surface: each picture is
// compared whole with the tests' own replay of the drawing sequence.
#include "animation/program.h"

#include <gtest/gtest.h>

#include "platform/graph/graph.h"
#include "tests/support/headless.h"
#include "tests/support/picture_model.h"

namespace {

constexpr int kWidth = 64, kHeight = 48;  // centre (31, 23)

::testing::AssertionResult ShowsModel(const SpokeModel& model) {
    const Surface& actual = GraphSurface();
    const std::string difference = PictureDifference(
        kWidth, kHeight, [&](int x, int y) { return int{actual.At(x, y)}; },
        [&](int x, int y) { return int{model.surface().At(x, y)}; });
    if (difference.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << difference;
}

class ProgramPicture : public ::testing::Test {
  protected:
    void SetUp() override { start(); }
    void TearDown() override { Program.L.DONE(); }

    void start() { StartHeadless(keys_, kWidth, kHeight, 1, 0.0, 0); }

    KeyAtOnce keys_;
};

// Distances whose radius rounds to even on a tie (10.5 to 10, 11.5 to 12) among them.
TEST_F(ProgramPicture, FirstPictureThenPassesEraseAndRedraw) {
    for (const double distance : {10.0, 10.5, 11.5}) {
        start();
        SetAnswers(keys_, 4, distance, 0);
        SpokeModel model(kWidth, kHeight, 4, distance);
        RASPOLOG(Program.COLVO, Program.CER, Program.STEPALFA);
        EXPECT_TRUE(ShowsModel(model)) << distance;
        EXPECT_EQ(SpokeEnds(), model.ends()) << distance;

        PrepareAnimation();
        model.circle();
        EXPECT_TRUE(ShowsModel(model)) << distance;
        EXPECT_EQ(Program.X0, 31);
        EXPECT_EQ(Program.Y0, 23);

        // Erasing clears what an old spoke shared with the circle and with spokes already
        // moved; the next pass's circle mends the circle.
        for (int pass = 0; pass < 3; pass++) {
            const std::vector<double> angles = model.pass();
            AnimationPass();
            ASSERT_TRUE(ShowsModel(model)) << distance << " pass " << pass;
            EXPECT_EQ(SpokeEnds(), model.ends()) << distance << " pass " << pass;
            EXPECT_EQ(Program.ALFA, angles.back());
        }
    }
}

// A count of 1 or below gives one spoke, which turns on pass after pass.
TEST_F(ProgramPicture, SingleSpokeKeepsTurning) {
    for (SMALLINT count : {1, -3}) {
        start();
        SetAnswers(keys_, count, 12.0, 0);
        SpokeModel model(kWidth, kHeight, count, 12.0);
        RASPOLOG(Program.COLVO, Program.CER, Program.STEPALFA);
        PrepareAnimation();
        model.circle();
        for (int pass = 0; pass < 5; pass++) {
            model.pass();
            AnimationPass();
            ASSERT_TRUE(ShowsModel(model)) << count << " pass " << pass;
            EXPECT_EQ(SpokeEnds(), model.ends()) << count << " pass " << pass;
        }
    }
}

}  // namespace
