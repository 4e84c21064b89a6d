// The floor that no drawing algorithm can beat: the pixels a call writes, recorded once as
// surface offsets, and a plain loop that stores a colour at each of them.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/graph/core/surface.h"

using Offsets = std::vector<std::uint32_t>;

// The distinct offsets that `draw` (called with a Surface& and colour 1, returning the
// rectangle written) writes into a black surface of the given size, in address order.
template <class Draw>
Offsets RecordOffsets(Surface& scratch, Draw&& draw) {
    const Rect written = draw(scratch);
    Offsets offsets;
    for (int y = written.top; y < written.bottom; y++) {
        for (int x = written.left; x < written.right; x++) {
            const std::size_t at = static_cast<std::size_t>(y) * scratch.width + x;
            if (scratch.pixels[at] == 0) continue;
            offsets.push_back(static_cast<std::uint32_t>(at));
            scratch.pixels[at] = 0;
        }
    }
    return offsets;
}

// Kept out of line so that the stores cannot be merged with the caller's or dropped.
__attribute__((noinline)) inline void StoreAll(std::uint8_t* pixels, const std::uint32_t* offsets,
                                               std::size_t count, std::uint8_t color) {
    for (std::size_t i = 0; i < count; i++) pixels[offsets[i]] = color;
    asm volatile("" : : "r"(pixels) : "memory");
}
