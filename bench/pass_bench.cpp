// Whole animation passes on a headless 1920 x 1080 surface, against the floor of the lines
// they draw: the erase and draw line of every moved spoke replayed by a plain store loop at
// the same addresses. The circle (BM_Arc in draw_bench.cpp) and the pause at 0 are timed on
// their own as well, to show what a pass costs besides its moves.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <utility>
#include <vector>

#include "animation/program.h"
#include "bench/store_trace.h"
#include "platform/graph/graph.h"
#include "runtime/console/console.h"
#include "runtime/errors/checks.h"
#include "tests/support/headless.h"

namespace {

constexpr int kScreenWidth = 1920, kScreenHeight = 1080;

// The dialogue is not run: the answers are stored as it stores them.
KeyAtOnce keys;

// The program up to its first pass, with the answers as the dialogue stores them and no
// pause.
void start_program(SMALLINT count, DOUBLE distance) {
    StartHeadless(keys, kScreenWidth, kScreenHeight, count, distance, 0);
    RASPOLOG(Program.COLVO, Program.CER, Program.STEPALFA);
    PrepareAnimation();
}

void report(benchmark::State& state, SMALLINT count) {
    state.SetItemsProcessed(state.iterations() * count);  // items: moved spokes
}

void BM_Pass(benchmark::State& state) {
    const auto count = static_cast<SMALLINT>(state.range(0));
    start_program(count, static_cast<DOUBLE>(state.range(1)));
    for (auto _ : state) AnimationPass();
    report(state, count);
    Program.L.DONE();
}

// The lines of a few passes as the program draws them: each line's pixels recorded once
// (spokes to the same end share them), replayed in the program's order and colours.
struct RecordedPasses {
    std::vector<Offsets> lines;
    struct Stroke {
        std::size_t line;
        std::uint8_t color;
    };
    std::vector<std::vector<Stroke>> passes;
    std::size_t offset_count = 0;
};

RecordedPasses record_passes(SMALLINT count, DOUBLE distance) {
    start_program(count, distance);
    const SMALLINT x0 = Program.X0, y0 = Program.Y0;
    Surface scratch(kScreenWidth, kScreenHeight);
    RecordedPasses recorded;
    std::map<std::pair<SMALLINT, SMALLINT>, std::size_t> line_to;
    auto line = [&](std::pair<int, int> end) {
        auto [at, fresh] = line_to.emplace(end, recorded.lines.size());
        if (fresh) {
            recorded.lines.push_back(RecordOffsets(scratch, [&](Surface& s) {
                return DrawLine(s, x0, y0, end.first, end.second, 1);
            }));
            recorded.offset_count += recorded.lines.back().size();
        }
        return at->second;
    };
    // Enough passes for a few hundred strokes, so that short runs replay more than one
    // pass's worth of angles.
    const int pass_count = std::max(1, 256 / count);
    for (int pass = 0; pass < pass_count; pass++) {
        const auto before = SpokeEnds();
        AnimationPass();
        const auto after = SpokeEnds();
        std::vector<RecordedPasses::Stroke> strokes;
        for (std::size_t i = 0; i < before.size(); i++) {
            strokes.push_back({line(before[i]), kBlack});
            strokes.push_back({line(after[i]), kWhite});
        }
        recorded.passes.push_back(std::move(strokes));
    }
    Program.L.DONE();
    return recorded;
}

void BM_PassLinesFloor(benchmark::State& state) {
    const auto count = static_cast<SMALLINT>(state.range(0));
    const RecordedPasses recorded = record_passes(count, static_cast<DOUBLE>(state.range(1)));
    Surface surface(kScreenWidth, kScreenHeight);
    std::size_t next = 0;
    for (auto _ : state) {
        for (const auto& stroke : recorded.passes[next]) {
            const Offsets& offsets = recorded.lines[stroke.line];
            StoreAll(surface.pixels.data(), offsets.data(), offsets.size(), stroke.color);
        }
        next = (next + 1) % recorded.passes.size();
    }
    report(state, count);
    state.counters["recorded_offsets"] = static_cast<double>(recorded.offset_count);
}

// The cost that n - 1 moves add to a pass, from pairs of passes: one of a one-spoke program
// and one of an n-spoke program, run by turns on the same surface (the two states are
// swapped in and out of Program), each timed alone. The median of the pairs' differences
// leaves out the pass's own work (circle, renumbering, the pause) as a pass does it, which
// at n = 4 is most of the pass and varies by more than the moves cost.
void BM_PassPerSpoke(benchmark::State& state) {
    const auto count = static_cast<SMALLINT>(state.range(0));
    const auto distance = static_cast<DOUBLE>(state.range(1));
    start_program(1, distance);
    ProgramState single = Program;
    Program = ProgramState{};  // the nodes now belong to `single`
    start_program(count, distance);
    using Clock = std::chrono::steady_clock;
    auto timed_pass = [] {
        const Clock::time_point start = Clock::now();
        AnimationPass();
        return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    };
    std::vector<double> differences;
    bool single_first = true;
    for (auto _ : state) {
        double single_ns = 0, whole_ns = 0;
        if (!single_first) whole_ns = timed_pass();
        std::swap(Program, single);
        single_ns = timed_pass();
        std::swap(Program, single);
        if (single_first) whole_ns = timed_pass();
        single_first = !single_first;
        differences.push_back((whole_ns - single_ns) / (count - 1));
    }
    std::sort(differences.begin(), differences.end());
    state.counters["per_spoke_ns"] = differences[differences.size() / 2];
    Program.L.DONE();
    single.L.DONE();
}

// The pause at 0 still gives up the processor once per pass: a fixed cost per pass that
// the driver takes out with the circle's.
void BM_DelayZero(benchmark::State& state) {
    for (auto _ : state) Delay(0);
}

#define PASS_CASES ArgsProduct({{4, 360, 16384}, {100, 380}})

// One spoke: the pass's own work (circle, renumbering, pause) with a single move, so the
// driver can take the cost of the other n - 1 moves as the cost per moved spoke.
BENCHMARK(BM_Pass)->PASS_CASES->Args({1, 100})->Args({1, 380});
BENCHMARK(BM_PassLinesFloor)->PASS_CASES;
BENCHMARK(BM_PassPerSpoke)->PASS_CASES;
BENCHMARK(BM_DelayZero);

}  // namespace
