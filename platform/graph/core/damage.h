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

// `damage` in device pixels of a buffer `width` by `height` shown at a scale of `fraction`
// 120ths (0: an integer scale), widened to edges that are whole logical pixels as well, and
// kept within the buffer. A compositor takes damage to logical pixels, and kwin leaves pixels
// of a damaged part stale where its edges are not whole ones (at 125 %, whole in both every
// 5 device pixels, 4 logical ones).
Rect WidenToWholePixels(const Rect& damage, int fraction, int width, int height);
