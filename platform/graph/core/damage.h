// Where a picture changed, as a few rectangles for a compositor to repaint instead of one
// box around all of it: a compositor's work follows the area it repaints, and the lines
// that change in a step cross only a small part of the box around them.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/graph/core/surface.h"

// The side of the square tiles the pictures are compared in.
inline constexpr int kDamageTile = 16;
// More rectangles than this go on as the one box around them: a compositor adds each to a
// region, and past some a box costs it less.
inline constexpr std::size_t kMostDamageRects = 128;

// Fills `damage` with rectangles within `area` that together cover every pixel where
// `before` and `after` (of one size) differ: the tiles of `area` (from its top left corner)
// that hold such a pixel, a run of them along a row of tiles joined into one, and a run
// joined to the one just above it when both have the same columns. Empty when nothing in
// `area` differs.
void FindDamage(const Surface& before, const Surface& after, const Rect& area,
                std::vector<Rect>& damage);
