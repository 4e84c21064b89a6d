// The X11 side of the SDL window, asked of Xlib directly: the handling of a lost connection
// and of a window destroyed under us, whether a window manager runs, and why a screen
// cannot be drawn on.
#pragma once

#include <X11/Xlib.h>

// Ends the program in one line when the connection to the X server is lost.
void WatchXConnection();

// Takes protocol errors about `window` (of `display`) as its destruction by another client.
void WatchXWindow(Display* display, Window window);

// False once another client has destroyed the watched window (asks the server when it has
// not yet said so).
bool XWindowExists(Display* display);

// The watched window is ours to destroy now: later errors about it are no news.
void ForgetXWindow();

// A window manager holds the ICCCM selection WM_S<screen> of the screen it manages.
bool XWindowManagerRuns(Display* display);

// Why nothing can be drawn on this X screen, when its visual is the reason; else null.
// Asked on a connection of its own when `display` is null.
const char* XVisualProblem(Display* display);
