#include "platform/graph/window/sdl/window_x11.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/errors/errors.h"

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

void XDeclineKeyboard(Display* display, Window window) {
    XWMHints* const hints = XGetWMHints(display, window);
    XWMHints fresh{};
    XWMHints& used = hints != nullptr ? *hints : fresh;
    used.flags |= InputHint;
    used.input = False;
    XSetWMHints(display, window, &used);
    if (hints != nullptr) XFree(hints);
}

int XScreenNamed() {
    const char* name = XDisplayName(nullptr);
    if (name == nullptr) return 0;
    // The screen follows the display number, after the last colon (a host part may hold
    // colons and dots of its own).
    const char* colon = std::strrchr(name, ':');
    const char* dot = colon != nullptr ? std::strchr(colon, '.') : nullptr;
    return dot != nullptr ? std::atoi(dot + 1) : 0;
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

namespace {

// The 32-bit values of a CARDINAL property; empty when it is not set.
std::vector<long> cardinals(Display* display, Window window, const char* name) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::vector<long> values;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1024, False,
                           XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        data != nullptr) {
        if (type == XA_CARDINAL && format == 32) {
            const long* longs = reinterpret_cast<const long*>(data);  // Xlib's format 32
            values.assign(longs, longs + count);
        }
        XFree(data);
    }
    return values;
}

}  // namespace

// A window manager decides a maximised window's size either before it manages the window
// (openbox configures, then sets WM_STATE and maps it) or after (weston's maximises it once
// the window has shown its first picture). So: decided once the window is managed and its
// client area is the work area less the frame, or its size changes after it is managed.
void XSizeDecision::Start(Display* display, Window window) {
    display_ = display;
    window_ = window;
    wm_state_ = XInternAtom(display, "WM_STATE", False);
    frame_extents_ = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
    start_serial_ = NextRequest(display);
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes)) {
        width_ = attributes.width;
        height_ = attributes.height;
    }
    managed_ = managed();
    decided_ = !XWindowManagerRuns(display) || (managed_ && fills_work_area());
}

XSizeDecision::News XSizeDecision::Note(const XEvent& event) {
    News news;
    if (event.xany.window != window_ || event.xany.serial < start_serial_) return news;
    if (event.type == ConfigureNotify) {
        news.resized = event.xconfigure.width != width_ || event.xconfigure.height != height_;
        width_ = event.xconfigure.width;
        height_ = event.xconfigure.height;
        if (decided_) return news;
        decided_ = managed_ && (news.resized || fills_work_area());
    } else if (event.type == PropertyNotify && !decided_) {
        if (event.xproperty.atom == wm_state_)
            managed_ = event.xproperty.state == PropertyNewValue;
        else if (event.xproperty.atom != frame_extents_)
            return news;
        decided_ = managed_ && fills_work_area();
    } else {
        return news;
    }
    news.decided = decided_;
    return news;
}

bool XSizeDecision::managed() const {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    const bool set = XGetWindowProperty(display_, window_, wm_state_, 0, 2, False, AnyPropertyType,
                                        &type, &format, &count, &after, &data) == Success &&
                     type != None;
    if (data != nullptr) XFree(data);
    return set;
}

// The work area of the current desktop and the frame's extents, where the manager gives
// them (weston's gives neither).
bool XSizeDecision::fills_work_area() const {
    const Window root = DefaultRootWindow(display_);
    const std::vector<long> area = cardinals(display_, root, "_NET_WORKAREA");
    const std::vector<long> frame = cardinals(display_, window_, "_NET_FRAME_EXTENTS");
    const std::vector<long> desktop = cardinals(display_, root, "_NET_CURRENT_DESKTOP");
    const std::size_t at = desktop.empty() ? 0 : static_cast<std::size_t>(desktop[0]) * 4;
    if (frame.size() < 4 || area.size() < at + 4) return false;
    return width_ == area[at + 2] - frame[0] - frame[1] &&
           height_ == area[at + 3] - frame[2] - frame[3];
}
