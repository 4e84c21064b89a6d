// The state shared by the drawing calls (the program's thread) and the window thread:
// the off-screen copy and what changed in it since the window last took a copy.
#pragma once

#include <atomic>
#include <mutex>

#include "platform/graph/surface.h"

struct Canvas {
    std::mutex lock;
    Surface surface;  // guarded by lock
    Rect dirty;       // guarded by lock: changed since the window thread last copied it
    // Set by the window thread once its window shows the surface, cleared when the window
    // is gone; drawing calls wake the window thread only while it is set.
    std::atomic<bool> window_shown{false};
};

// One per process, never destroyed: an exit() on the window thread (Xlib does that when
// the X server goes away) must not free it under a drawing call.
Canvas& TheCanvas();
