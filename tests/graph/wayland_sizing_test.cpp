// The Wayland window's size and scale decision, driven by scripted sequences of what the
// compositor says: the scale stated first, late, never, or changed before the decision. The
// driver below makes new buffers whenever the wanted ones differ, as the window does, and the
// expected device sizes are worked out by hand from the logical size and the scale.
#include "platform/graph/window/wayland/wayland_sizing.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace {

struct Step {
    enum Kind { Configure, Preferred, Map, Outputs } kind;
    int a = 0, b = 0;   // Configure: width, height; Preferred: 120ths; Outputs: scale, fraction
    bool known = true;  // Outputs: the surface's output known
    bool maximised = false;  // Configure: stated maximised or fullscreen
};

Step configure(int width, int height) {
    return {Step::Configure, width, height};
}
Step maximised(int width, int height) {
    return {Step::Configure, width, height, true, true};
}
Step preferred(int fraction) {
    return {Step::Preferred, fraction};
}
Step map() {
    return {Step::Map};
}
Step outputs(int scale, int fraction, bool known = true) {
    return {Step::Outputs, scale, fraction, known};
}

struct SizingCase {
    const char* name;
    bool states_fraction, viewport;
    std::vector<Step> steps;
    int decided_after;       // the step (from 1) after which the desktop has decided; 0: never
    BufferGeometry buffers;  // at the decision, or at the end where there is none
};

void PrintTo(const SizingCase& c, std::ostream* os) {
    *os << c.name;
}

const SizingCase kCases[] = {
    // kwin states its scale (in 120ths) before the first configure: 800x600 at 150 % is
    // 1200x900; at 125 % (150), 1000x750.
    {"ScaleFirst",
     true,
     true,
     {preferred(180), configure(800, 600), map(), configure(800, 600)},
     4,
     {1200, 900, 1, 180}},
    {"ScaleLate",
     true,
     true,
     {configure(800, 600), map(), configure(800, 600), preferred(150)},
     4,
     {1000, 750, 1, 150}},
    // Never stated: the size is never decided here (the program's wait bounds it), and the
    // buffers stay at the integer scale, whatever the output's sizes tell.
    {"ScaleNever",
     true,
     true,
     {outputs(1, 150), configure(800, 600), map(), configure(800, 600), configure(640, 480)},
     0,
     {640, 480, 1, 0}},
    {"ScaleChangedBeforeTheDecision",
     true,
     true,
     {preferred(180), configure(800, 600), map(), preferred(150), configure(800, 600)},
     5,
     {1000, 750, 1, 150}},
    // No fractional-scale protocol: the output's own sizes tell 125 %, shown through the
    // viewport.
    {"ScaleFromTheOutputsSizes",
     false,
     true,
     {outputs(2, 150), configure(800, 600), map(), configure(1000, 700)},
     4,
     {1250, 875, 2, 150}},
    // Nor a viewport: the integer scale, whatever the sizes tell.
    {"IntegerScale",
     false,
     false,
     {outputs(2, 150), configure(800, 600), map(), configure(1000, 700)},
     4,
     {2000, 1400, 2, 0}},
    // Outputs of two scales and the surface on none yet: only once it enters one.
    {"OutputUnknownUntilEntered",
     false,
     false,
     {outputs(1, 0, false), configure(800, 600), map(), configure(800, 600), outputs(2, 0)},
     5,
     {1600, 1200, 2, 0}},
    // A floating window picks the screen's area, the first time only.
    {"FloatingPicksTheScreen",
     false,
     false,
     {configure(0, 0), map(), configure(0, 0)},
     3,
     {1280, 1024, 1, 0}},
    {"FloatingKeepsItsSize",
     false,
     false,
     {configure(0, 0), configure(900, 700), map(), configure(0, 0)},
     4,
     {900, 700, 1, 0}},
    // A configure before the first buffer is no decision where it only offers a size...
    {"NoDecisionBeforeTheFirstBuffer",
     true,
     true,
     {preferred(120), configure(800, 600), configure(700, 500)},
     0,
     {700, 500, 1, 120}},
    // ... but one that states the window maximised (or fullscreen) at a size is, as weston's
    // and kwin's first configure do: no second one is waited for.
    {"MaximisedAtTheFirstConfigure",
     false,
     true,
     {maximised(1920, 1024), map(), configure(1920, 1024)},
     2,
     {1920, 1024, 1, 0}},
    // A size changed after all (the buffers follow it; the canvas, fixed by then, is shown
    // scaled) does not move the decision back.
    {"MaximisedThenResized",
     false,
     false,
     {maximised(1024, 768), map(), maximised(1000, 700)},
     2,
     {1024, 768, 1, 0}},
    // Maximised with no size of the compositor's: the rule after the first buffer.
    {"MaximisedWithoutASize",
     false,
     false,
     {maximised(0, 0), map(), maximised(1024, 744)},
     3,
     {1024, 744, 1, 0}},
    // mutter: a first configure of 0 and no state, then the maximised size before the first
    // buffer: the rule after the first buffer still.
    {"MaximisedOnlyInASecondConfigure",
     false,
     false,
     {configure(0, 0), maximised(1024, 744), map(), maximised(1024, 744)},
     4,
     {1024, 744, 1, 0}},
    // The scale still has to be known: kwin stating its fraction only after the configure.
    {"MaximisedBeforeTheScaleIsStated",
     true,
     true,
     {maximised(800, 600), map(), preferred(150)},
     3,
     {1000, 750, 1, 150}},
    {"MaximisedOnAnOutputNotYetEntered",
     false,
     false,
     {outputs(1, 0, false), maximised(800, 600), map(), outputs(2, 0)},
     4,
     {1600, 1200, 2, 0}},
};

class WaylandSizingDecision : public ::testing::TestWithParam<SizingCase> {};

TEST_P(WaylandSizingDecision, ComesWhenTheSizeAndScaleAreKnown) {
    const SizingCase& c = GetParam();
    WaylandSizing sizing;
    sizing.Offered(c.states_fraction, c.viewport);
    OutputScale scale;
    BufferGeometry buffers;
    bool mapped = false;
    int decided_after = 0;
    BufferGeometry at_decision;
    for (std::size_t i = 0; i < c.steps.size(); i++) {
        const Step& step = c.steps[i];
        switch (step.kind) {
            case Step::Configure:
                sizing.Configured(step.a, step.b, 1280, 1024, step.maximised);
                break;
            case Step::Preferred:
                sizing.PreferredFraction(step.a);
                break;
            case Step::Map:
                buffers = sizing.Wanted(scale);
                sizing.Mapped();
                mapped = true;
                break;
            case Step::Outputs:
                scale = {step.a, step.b, step.known};
                break;
        }
        if (mapped && sizing.Changed(scale, buffers)) buffers = sizing.Wanted(scale);
        if (decided_after == 0 && sizing.Decided(scale)) {
            decided_after = static_cast<int>(i) + 1;
            at_decision = buffers;
        }
    }
    EXPECT_EQ(decided_after, c.decided_after);
    const BufferGeometry& got = decided_after > 0 ? at_decision : sizing.Wanted(scale);
    EXPECT_EQ(got.width, c.buffers.width);
    EXPECT_EQ(got.height, c.buffers.height);
    EXPECT_EQ(got.fraction, c.buffers.fraction);
    if (c.buffers.fraction == 0) {
        EXPECT_EQ(got.scale, c.buffers.scale);
    }
}

INSTANTIATE_TEST_SUITE_P(Sequences, WaylandSizingDecision, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SizingCase>& info) {
                             return info.param.name;
                         });

// The protocol's rounding of a logical length at a fractional scale: half away from zero.
TEST(WaylandDevicePixels, RoundHalfAwayFromZero) {
    EXPECT_EQ(DevicePixels(801, 1, 180), 1202);  // 1201.5
    EXPECT_EQ(DevicePixels(3, 1, 140), 4);       // 3.5
    EXPECT_EQ(DevicePixels(3, 1, 130), 3);       // 3.25
    EXPECT_EQ(DevicePixels(3, 2, 0), 6);
}

}  // namespace
