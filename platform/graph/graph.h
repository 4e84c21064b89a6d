// A BGI-style graphics layer: one drawing surface shown in a window of its own.
//
// InitGraph opens a maximised window whose drawing surface has the size of the window's
// client area (the whole screen on a bare X server), 256 colours. Every driver number is
// taken as a request for detection, and the path is not used. On success it writes back
//   driver = 9 (kDetectedDriver, a VGA-class adapter) and
//   mode   = 2 (kDetectedMode, its largest mode: the client area in 256 colours),
// sets the drawing colour to 15 and the background to 0, on a black surface. On failure it
// writes "Window registration failed" (no window system) or "Window creation failed" (the
// window or its renderer refused) on standard error, then a line saying why when that is
// known ("Graphics error: ..."), leaves driver and mode alone and
// returns with the surface unopened; the first Line or Arc then writes
// "Error: Not in graphics mode (use InitGraph and test GraphResult afterwards)" on standard
// error and halts with exit code 1.
//
// The drawing calls write an off-screen copy under a lock and return at once; a window
// thread presents the changes at the display's pace. Closing the window does not end the
// program: later drawing only updates the off-screen copy.
#pragma once

#include "platform/graph/core/surface.h"
#include "runtime/types.h"

inline constexpr SMALLINT kDetectedDriver = 9;
inline constexpr SMALLINT kDetectedMode = 2;

void InitGraph(SMALLINT& driver, SMALLINT& mode, const char* path);

// The largest x and y of the surface (width and height less 1); 0 while it is not open.
// Until the first of these calls or the first drawing call, the window's surface follows its
// client area; that call fixes the size, waiting at most about a second for the desktop to
// decide it (see FixWindowSize in window/window_shared.h).
LONGINT GetMaxX();
LONGINT GetMaxY();

// Stores the colour unchecked; its low 8 bits become the palette index of each pixel drawn.
void SetColor(WORD color);

// Both ends included, clipped to the surface (see DrawLine in core/surface.h).
void Line(LONGINT x1, LONGINT y1, LONGINT x2, LONGINT y2);

// Degrees, counter-clockwise from the positive x axis; 0 to 360 is the full circle (see
// DrawArc in core/surface.h).
void Arc(LONGINT x, LONGINT y, WORD start_angle, WORD end_angle, WORD radius);

// For tests and benchmarks: the same drawing state over an off-screen surface only, no
// window. May be called again to start over with a fresh black surface.
void InitGraphHeadless(int width, int height);

// The off-screen copy (read it only while no drawing call runs).
const Surface& GraphSurface();
