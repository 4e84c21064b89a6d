// How the surface is shown in a window of another size (a resized window, a screen with
// more pixels): the largest scale that keeps the aspect, centred, never blended.
// Window-free, so the window thread's arithmetic is tested on its own.
//
// Along an axis where the window shows the surface larger (or at its size), each window
// pixel shows the nearest surface pixel, so pixels become blocks. Along an axis where it
// shows it smaller, each window pixel stands for a span of surface pixels and shows the
// brightest colour among them, so a one-pixel line never falls between two window pixels.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/graph/core/surface.h"

// The surface pixels [first, last) that one window pixel shows, along one axis.
struct Span {
    int first = 0, last = 0;
};

struct Placement {
    int surface_width = 0, surface_height = 0;
    int window_width = 0, window_height = 0;
    Rect shown;  // the window pixels that show the surface; the rest stays black

    // The surface columns that window column x (within `shown`) shows.
    Span SourceColumns(int x) const;
    // The surface rows that window row y (within `shown`) shows.
    Span SourceRows(int y) const;
};

Placement PlaceSurface(int surface_width, int surface_height, int window_width, int window_height);

// The window pixels that show some pixel of the surface rectangle `part`.
Rect WindowArea(const Placement& placement, const Rect& part);

// Writes the window pixels of `area` (within placement.shown) from the surface's palette
// indices, each turned into a window pixel value by `mapped` and stored in
// `bytes_per_pixel` bytes (1 to 4, the machine's byte order) at `window` + y * pitch.
// Where several surface pixels share a window pixel, the one whose default-palette colour
// is brightest wins (ties to the higher index); the background, index 0, never wins over a
// drawn pixel.
void ScaleInto(const Placement& placement, const Rect& area, const Surface& surface,
               const std::uint32_t (&mapped)[256], std::uint8_t* window, int pitch,
               int bytes_per_pixel);
