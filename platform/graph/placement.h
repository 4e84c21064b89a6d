// How the surface is shown in a window of another size (a resized window, a screen with
// more pixels): the largest scale that keeps the aspect, centred, nearest pixel, never
// blended. Window-free, so the window thread's arithmetic is tested on its own.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/graph/surface.h"

struct Placement {
    int surface_width = 0, surface_height = 0;
    int window_width = 0, window_height = 0;
    Rect shown;  // the window pixels that show the surface; the rest stays black

    // The surface pixel that window pixel (x, y) of `shown` shows.
    int SourceX(int x) const {
        return static_cast<int>(static_cast<std::int64_t>(x - shown.left) * surface_width /
                                shown.Width());
    }
    int SourceY(int y) const {
        return static_cast<int>(static_cast<std::int64_t>(y - shown.top) * surface_height /
                                shown.Height());
    }
};

Placement PlaceSurface(int surface_width, int surface_height, int window_width, int window_height);

// The window pixels that show some pixel of the surface rectangle `part`.
Rect WindowArea(const Placement& placement, const Rect& part);

// Writes the window pixels of `area` (within placement.shown) from the surface's palette
// indices, each turned into a window pixel value by `mapped` and stored in
// `bytes_per_pixel` bytes (1 to 4, the machine's byte order) at `window` + y * pitch.
void ScaleInto(const Placement& placement, const Rect& area, const Surface& surface,
               const std::uint32_t (&mapped)[256], std::uint8_t* window, int pitch,
               int bytes_per_pixel);
