// The shared part's call for the drawing thread (window_shared.cpp; what a backend may call
// of it is in window_backend.h).
#pragma once

struct WindowSize {
    int width = 0, height = 0;
};

// The program's first need of the surface's size: waits, at most about a second, for the
// desktop to decide the window's size (unless it has), then fixes the surface at the
// window's client area and gives that size. Later sizes of the window show it scaled.
// Only after StartWindow gave Opened.
WindowSize FixWindowSize();
