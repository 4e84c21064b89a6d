// How a failed comparison of rectangles names them: GoogleTest would otherwise print a
// Rect's raw bytes.
#pragma once

#include <ostream>

#include "platform/graph/core/surface.h"

inline void PrintTo(const Rect& r, std::ostream* out) {
    *out << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}
