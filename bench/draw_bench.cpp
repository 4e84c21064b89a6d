// Lines and circles against the floor of their own pixels: each case has a twin "Floor"
// benchmark that stores the same pixels, at the same addresses, with a plain loop. The
// driver (bench/run) turns each pair into a ratio.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench/store_trace.h"
#include "platform/graph/graph.h"
#include "platform/graph/surface.h"

namespace {

// Lines are centred on a 1920 x 1080 screen, where the longest fits in every direction.
// (A width of a power of two would put a steep line's pixels into a handful of cache sets,
// which would measure the cache rather than the drawing.)
constexpr int kLineWidth = 1920, kLineHeight = 1080;
constexpr int kLineCentreX = kLineWidth / 2, kLineCentreY = kLineHeight / 2;
// Circles are drawn where the program draws them: about the centre of the same screen.
constexpr int kScreenWidth = kLineWidth, kScreenHeight = kLineHeight;
constexpr int kCentreX = (kScreenWidth - 1) / 2, kCentreY = (kScreenHeight - 1) / 2;

struct Segment {
    int x1, y1, x2, y2;
};

// Sixteen lines through the centre, in directions spread round the full turn and off the
// axes, each `length` pixels long along its major axis (so length + 1 pixels).
std::vector<Segment> lines_of_length(int length) {
    std::vector<Segment> lines;
    for (int k = 0; k < 16; k++) {
        const double angle = (k + 0.3) * (2 * M_PI / 16);
        const double c = std::cos(angle), s = std::sin(angle);
        const double major = std::max(std::fabs(c), std::fabs(s));
        const int x1 = kLineCentreX - static_cast<int>(std::lround(length / 2 * c / major));
        const int y1 = kLineCentreY - static_cast<int>(std::lround(length / 2 * s / major));
        // The far end from the near one, so that the major span is exactly `length`.
        const int x2 = x1 + static_cast<int>(std::lround(length * c / major));
        const int y2 = y1 + static_cast<int>(std::lround(length * s / major));
        lines.push_back({x1, y1, x2, y2});
    }
    return lines;
}

void report(benchmark::State& state, std::size_t pixels_per_iteration) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * pixels_per_iteration));
    state.counters["pixels"] = static_cast<double>(pixels_per_iteration);
}

std::size_t line_pixels(const std::vector<Segment>& lines) {
    Surface scratch(kLineWidth, kLineHeight);
    std::size_t total = 0;
    for (const Segment& l : lines) {
        total += RecordOffsets(scratch, [&](Surface& s) {
                     return DrawLine(s, l.x1, l.y1, l.x2, l.y2, 1);
                 }).size();
    }
    return total;
}

void BM_DrawLine(benchmark::State& state) {
    const std::vector<Segment> lines = lines_of_length(static_cast<int>(state.range(0)));
    Surface surface(kLineWidth, kLineHeight);
    for (auto _ : state) {
        for (const Segment& l : lines) {
            benchmark::DoNotOptimize(DrawLine(surface, l.x1, l.y1, l.x2, l.y2, 15));
        }
        benchmark::ClobberMemory();
    }
    report(state, line_pixels(lines));
}

// Through the graphics layer, with its lock and its record of the changed area.
void BM_Line(benchmark::State& state) {
    const std::vector<Segment> lines = lines_of_length(static_cast<int>(state.range(0)));
    InitGraphHeadless(kLineWidth, kLineHeight);
    SetColor(15);
    for (auto _ : state) {
        for (const Segment& l : lines) Line(l.x1, l.y1, l.x2, l.y2);
        benchmark::ClobberMemory();
    }
    report(state, line_pixels(lines));
}

void BM_LineFloor(benchmark::State& state) {
    const std::vector<Segment> lines = lines_of_length(static_cast<int>(state.range(0)));
    Surface surface(kLineWidth, kLineHeight);
    std::vector<Offsets> recorded;
    std::size_t total = 0;
    for (const Segment& l : lines) {
        recorded.push_back(RecordOffsets(
            surface, [&](Surface& s) { return DrawLine(s, l.x1, l.y1, l.x2, l.y2, 1); }));
        total += recorded.back().size();
    }
    for (auto _ : state) {
        for (const Offsets& offsets : recorded)
            StoreAll(surface.pixels.data(), offsets.data(), offsets.size(), 15);
    }
    report(state, total);
}

std::size_t circle_pixels(int radius) {
    Surface scratch(kScreenWidth, kScreenHeight);
    return RecordOffsets(
               scratch,
               [&](Surface& s) { return DrawArc(s, kCentreX, kCentreY, 0, 360, radius, 1); })
        .size();
}

void BM_DrawArc(benchmark::State& state) {
    const int radius = static_cast<int>(state.range(0));
    Surface surface(kScreenWidth, kScreenHeight);
    for (auto _ : state) {
        benchmark::DoNotOptimize(DrawArc(surface, kCentreX, kCentreY, 0, 360, radius, 15));
        benchmark::ClobberMemory();
    }
    report(state, circle_pixels(radius));
}

void BM_Arc(benchmark::State& state) {
    const int radius = static_cast<int>(state.range(0));
    InitGraphHeadless(kScreenWidth, kScreenHeight);
    SetColor(15);
    for (auto _ : state) {
        Arc(kCentreX, kCentreY, 0, 360, static_cast<WORD>(radius));
        benchmark::ClobberMemory();
    }
    report(state, circle_pixels(radius));
}

void BM_ArcFloor(benchmark::State& state) {
    const int radius = static_cast<int>(state.range(0));
    Surface surface(kScreenWidth, kScreenHeight);
    const Offsets offsets = RecordOffsets(
        surface, [&](Surface& s) { return DrawArc(s, kCentreX, kCentreY, 0, 360, radius, 1); });
    for (auto _ : state) StoreAll(surface.pixels.data(), offsets.data(), offsets.size(), 15);
    report(state, offsets.size());
}

#define LINE_LENGTHS Arg(1)->Arg(10)->Arg(100)->Arg(1000)
#define CIRCLE_RADII Arg(10)->Arg(100)->Arg(380)

BENCHMARK(BM_DrawLine)->LINE_LENGTHS;
BENCHMARK(BM_Line)->LINE_LENGTHS;
BENCHMARK(BM_LineFloor)->LINE_LENGTHS;
BENCHMARK(BM_DrawArc)->CIRCLE_RADII;
BENCHMARK(BM_Arc)->CIRCLE_RADII;
BENCHMARK(BM_ArcFloor)->CIRCLE_RADII;

}  // namespace
