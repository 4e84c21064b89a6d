// Lines and circles against the floor of their own pixels: each case has a twin "Floor"
// benchmark that stores the same pixels, at the same addresses, with a plain loop. The
// driver (bench/run) turns each pair into a ratio.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench/bench_lines.h"
#include "bench/sdl_peer.h"
#include "bench/store_trace.h"
#include "platform/graph/core/surface.h"
#include "platform/graph/graph.h"

namespace {

// Circles are drawn where the program draws them: about the centre of the same screen.
constexpr int kScreenWidth = kLineWidth, kScreenHeight = kLineHeight;
// (1920 - 1) / 2 and (1080 - 1) / 2 give (959, 539), one pixel up and left of the lines' centre at
// (960, 540).
constexpr int kCentreX = (kScreenWidth - 1) / 2, kCentreY = (kScreenHeight - 1) / 2;

// Items are pixels: iterations times the pixels one iteration writes, so a case and its Floor twin
// report comparable pixel rates.
void report(benchmark::State& state, std::size_t pixels_per_iteration) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * pixels_per_iteration));
    state.counters["pixels"] = static_cast<double>(pixels_per_iteration);
}

// RecordOffsets clears what it records, so the scratch surface is black again for each line; a
// pixel that several of the sixteen lines light counts once per line.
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
    const std::vector<Segment> lines = LinesOfLength(static_cast<int>(state.range(0)));
    Surface surface(kLineWidth, kLineHeight);
    for (auto _ : state) {
        for (const Segment& l : lines) {
            // DoNotOptimize on the returned rectangle keeps each call, and ClobberMemory below
            // makes its stores count.
            benchmark::DoNotOptimize(DrawLine(surface, l.x1, l.y1, l.x2, l.y2, 15));
        }
        benchmark::ClobberMemory();
    }
    // The pixel count is taken after the timed loop, so it adds nothing to the timing.
    report(state, line_pixels(lines));
}

// Through the graphics layer, with its lock and its record of the changed area.
void BM_Line(benchmark::State& state) {
    const std::vector<Segment> lines = LinesOfLength(static_cast<int>(state.range(0)));
    // The graphics layer draws on a headless surface of the same size, so Line lights the same
    // pixels as DrawLine above.
    InitGraphHeadless(kLineWidth, kLineHeight);
    SetColor(15);
    for (auto _ : state) {
        for (const Segment& l : lines) Line(l.x1, l.y1, l.x2, l.y2);
        benchmark::ClobberMemory();
    }
    report(state, line_pixels(lines));
}

void BM_LineFloor(benchmark::State& state) {
    const std::vector<Segment> lines = LinesOfLength(static_cast<int>(state.range(0)));
    Surface surface(kLineWidth, kLineHeight);
    std::vector<Offsets> recorded;
    std::size_t total = 0;
    for (const Segment& l : lines) {
        // Each line is recorded in colour 1 and cleared again before timing starts; the loop below
        // only stores colour 15 at the recorded offsets.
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

// The same lines drawn by SDL2's own software line (see sdl_peer.h), the peer to beat.
void BM_SdlLine(benchmark::State& state) {
    const std::vector<Segment> lines = LinesOfLength(static_cast<int>(state.range(0)));
    SdlPeer peer(kLineWidth, kLineHeight);
    // Without SDL's surface or renderer, the case is skipped with SDL's own error text.
    if (!peer.Ready()) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    peer.SetColor(15);
    for (auto _ : state) {
        for (const Segment& l : lines) peer.Draw(l);
        // The renderer's commands are run by the flush, inside each iteration, so their drawing is
        // part of the time.
        peer.Flush();
        benchmark::ClobberMemory();
    }
    // The count comes from this project's DrawLine, whose pixels SDL's line lights as well, as
    // bench_lines.h notes.
    report(state, line_pixels(lines));
}

// A full circle, 0 to 360 degrees, about the screen centre in colour 1.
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

// One recorded trace serves every iteration, and its size is the pixel count reported.
void BM_ArcFloor(benchmark::State& state) {
    const int radius = static_cast<int>(state.range(0));
    Surface surface(kScreenWidth, kScreenHeight);
    const Offsets offsets = RecordOffsets(
        surface, [&](Surface& s) { return DrawArc(s, kCentreX, kCentreY, 0, 360, radius, 1); });
    for (auto _ : state) StoreAll(surface.pixels.data(), offsets.data(), offsets.size(), 15);
    report(state, offsets.size());
}

// The line lengths match kLineLengths; a radius of 380 about y = 539 still keeps the circle on the
// 1080-pixel screen, from row 159 to row 919.
#define LINE_LENGTHS Arg(1)->Arg(10)->Arg(100)->Arg(1000)
#define CIRCLE_RADII Arg(10)->Arg(100)->Arg(380)

BENCHMARK(BM_DrawLine)->LINE_LENGTHS;
BENCHMARK(BM_Line)->LINE_LENGTHS;
BENCHMARK(BM_LineFloor)->LINE_LENGTHS;
BENCHMARK(BM_SdlLine)->LINE_LENGTHS;
BENCHMARK(BM_DrawArc)->CIRCLE_RADII;
BENCHMARK(BM_Arc)->CIRCLE_RADII;
BENCHMARK(BM_ArcFloor)->CIRCLE_RADII;

}  // namespace
