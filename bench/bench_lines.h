// The sixteen lines of each length that the line benchmarks draw, on the surface they draw
// them on; tests/graph/sdl_line_test.cpp checks that SDL2's own line lights the same pixels.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

// Lines are centred on a 1920 x 1080 screen, where the longest fits in every direction.
// (A width of a power of two would put a steep line's pixels into a handful of cache sets,
// which would measure the cache rather than the drawing.)
constexpr int kLineWidth = 1920, kLineHeight = 1080;
constexpr int kLineCentreX = kLineWidth / 2, kLineCentreY = kLineHeight / 2;

struct Segment {
    int x1, y1, x2, y2;
};

// Sixteen lines through the centre, in directions spread round the full turn and off the
// axes, each `length` pixels long along its major axis (so length + 1 pixels).
inline std::vector<Segment> LinesOfLength(int length) {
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

// The lengths the benchmarks measure.
inline constexpr int kLineLengths[] = {1, 10, 100, 1000};
