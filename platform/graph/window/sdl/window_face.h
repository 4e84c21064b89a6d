// How the window shows on an X desktop beside its title: its icon in task switchers and
// panels, and the class that ties it to its desktop entry.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <vector>

// The icon at each size it is drawn at, as _NET_WM_ICON carries it: for each size its width,
// its height, then its pixels row by row as 0xAARRGGBB (not premultiplied). The shipped PNGs
// (48, 128 and 256 pixels) are built into the program, so it shows from the build folder as
// well as installed; 16, 24, 32 and 64 pixels are made from them. Empty if one of them
// cannot be decoded.
std::vector<std::uint32_t> IconPixels();

// Sets the window's _NET_WM_ICON and its WM_CLASS (the desktop entry's name, whatever the
// program's file is called). Before the window is first shown: a window manager reads
// them as it maps the window.
void XSetDesktopFace(Display* display, Window window);
