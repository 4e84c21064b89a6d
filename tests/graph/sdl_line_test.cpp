// SDL2's own software line, the benchmarks' peer, against DrawLine on the benchmarks' own
// lines: the peer is only a fair one if it lights the same pixels. SDL2 is linked into this
// test alone (and the benchmark), never into the drawing core.
#include <gtest/gtest.h>

#include <string>

#include "bench/bench_lines.h"
#include "bench/sdl_peer.h"
#include "platform/graph/core/surface.h"

namespace {

TEST(SdlLine, LightsTheSamePixelsAsDrawLineOnTheBenchmarkLines) {
    SdlPeer peer(kLineWidth, kLineHeight);
    ASSERT_TRUE(peer.Ready()) << SDL_GetError();
    peer.SetColor(15);
    for (const int length : kLineLengths) {
        for (const Segment& line : LinesOfLength(length)) {
            peer.Clear();
            peer.Draw(line);
            peer.Flush();
            Surface ours(kLineWidth, kLineHeight);
            DrawLine(ours, line.x1, line.y1, line.x2, line.y2, 15);

            const SDL_Surface& theirs = peer.Pixels();
            int differing = 0, lit = 0;
            for (int y = 0; y < kLineHeight; y++) {
                const auto* row =
                    static_cast<const std::uint8_t*>(theirs.pixels) + y * theirs.pitch;
                for (int x = 0; x < kLineWidth; x++) {
                    differing += (row[x] != 0) != (ours.At(x, y) != 0);
                    lit += ours.At(x, y) != 0;
                }
            }
            const std::string where = "(" + std::to_string(line.x1) + ", " +
                                      std::to_string(line.y1) + ") to (" + std::to_string(line.x2) +
                                      ", " + std::to_string(line.y2) + ")";
            EXPECT_EQ(differing, 0) << where;
            EXPECT_EQ(lit, length + 1) << where;
        }
    }
}

}  // namespace
