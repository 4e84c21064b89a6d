#include "platform/graph/window_x11.h"

#include <atomic>
#include <cstdio>

#include "runtime/errors.h"

namespace {

// The X server went away under the window (it ended, or the connection broke). Xlib's own
// handler would print an obscure line and exit; this one says what happened in one line and
// ends the program through the stop sequence, which restores the terminal. A handler that
// returned would be followed by Xlib's exit anyway, so it halts here.
int x_connection_lost(Display*) {
    WriteErrorLine("Graphics error: the connection to the X server was lost");
    Halt(1);
}

// Another client may destroy the window outright (not asking, as a close button does). The
// requests SDL and we still make on it then fail with BadWindow or BadDrawable; those are
// expected and dropped, and the window counts as closed. Any other error goes to the
// handler that was there before.
std::atomic<unsigned long> x_window{0};
std::atomic<bool> x_window_destroyed{false};
XErrorHandler earlier_x_error_handler = nullptr;

int x_error(Display* display, XErrorEvent* error) {
    if (error->resourceid == x_window.load() && x_window.load() != 0 &&
        (error->error_code == BadWindow || error->error_code == BadDrawable ||
         x_window_destroyed.load())) {
        x_window_destroyed.store(true);
        return 0;
    }
    return earlier_x_error_handler != nullptr ? earlier_x_error_handler(display, error) : 0;
}

}  // namespace

void WatchXConnection() {
    XSetIOErrorHandler(x_connection_lost);
}

void WatchXWindow(Display*, Window window) {
    x_window.store(window);
    static const bool installed = [] {
        earlier_x_error_handler = XSetErrorHandler(x_error);
        return true;
    }();
    (void)installed;
}

bool XWindowExists(Display* display) {
    XWindowAttributes attributes;
    if (!x_window_destroyed.load()) XGetWindowAttributes(display, x_window.load(), &attributes);
    return !x_window_destroyed.load();
}

void ForgetXWindow() {
    x_window_destroyed.store(true);
}

bool XWindowManagerRuns(Display* display) {
    char name[32];
    std::snprintf(name, sizeof name, "WM_S%d", DefaultScreen(display));
    return XGetSelectionOwner(display, XInternAtom(display, name, False)) != None;
}

const char* XVisualProblem(Display* display) {
    Display* asked = display != nullptr ? display : XOpenDisplay(nullptr);
    if (asked == nullptr) return nullptr;
    const int screen = DefaultScreen(asked);
    const int depth = DefaultDepth(asked, screen);
    const int visual_class = DefaultVisual(asked, screen)->c_class;
    if (asked != display) XCloseDisplay(asked);
    if (visual_class == PseudoColor || visual_class == StaticColor || visual_class == GrayScale ||
        visual_class == StaticGray || depth < 15)
        return "Graphics error: the display is colour-mapped (8 bits or fewer), which SDL "
               "cannot draw on; a 16-, 24- or 30-bit display works";
    return nullptr;
}
