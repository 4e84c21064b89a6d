// The tests' own drawing references, written apart from the drawing core: a plain
// incremental Bresenham line and a circle from the closed form of its rows. Each calls
// plot(x, y) for every pixel, unclipped, in no promised order.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <utility>

// Both ends included; a decision value of exactly 0 steps diagonally.
template <typename Plot>
void ReferenceLine(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2, Plot plot) {
    const std::int64_t dx = std::llabs(x2 - x1), dy = std::llabs(y2 - y1);
    const std::int64_t sx = x2 >= x1 ? 1 : -1, sy = y2 >= y1 ? 1 : -1;
    const bool x_major = dx >= dy;
    const std::int64_t major = x_major ? dx : dy, minor = x_major ? dy : dx;
    std::int64_t decision = 2 * minor - major;
    std::int64_t x = x1, y = y1;
    for (std::int64_t i = 0; i <= major; i++) {
        plot(x, y);
        if (decision >= 0) {
            (x_major ? y : x) += x_major ? sy : sx;
            decision -= 2 * major;
        }
        decision += 2 * minor;
        (x_major ? x : y) += x_major ? sx : sy;
    }
}

// The circle of radius r about (cx, cy): in the octant from the positive x axis to the
// diagonal, row offset y (from 0 while x >= y) lights the largest x with
// x^2 - x + y^2 < r^2, that is the last pixel whose inner edge x - 1/2 lies inside the
// circle of radius sqrt(r^2 + 1/4); the other seven octants are its mirror images. A radius
// of 0 or 1 is the centre alone.
template <typename Plot>
void ReferenceCircle(std::int64_t cx, std::int64_t cy, std::int64_t r, Plot plot) {
    if (r <= 1) {
        plot(cx, cy);
        return;
    }
    std::int64_t x = r;
    for (std::int64_t y = 0;; y++) {
        // Past the last row no x qualifies: the search stops at the diagonal.
        while (x >= y && x * x - x + y * y >= r * r) x--;
        if (x < y) break;
        for (const auto& [a, b] : {std::pair{x, y}, std::pair{y, x}})
            for (const std::int64_t sa : {-1, 1})
                for (const std::int64_t sb : {-1, 1}) plot(cx + sa * a, cy + sb * b);
    }
}
