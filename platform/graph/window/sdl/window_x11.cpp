#include "platform/graph/window/sdl/window_x11.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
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

// Errors of the requests made while it lives, kept from the handler in place (SDL's, which
// passes them to Xlib's, which ends the program): about other clients' windows, which may be
// gone by the time they are asked about, and the shared memory a remote server refuses.
std::atomic<int> trapped_errors{0};

int trap_error(Display*, XErrorEvent*) {
    trapped_errors.fetch_add(1);
    return 0;
}

class ErrorTrap {
  public:
    explicit ErrorTrap(Display* display) : display_(display) {
        XSync(display, False);  // earlier errors are not ours
        trapped_errors.store(0);
        before_ = XSetErrorHandler(trap_error);
    }
    ~ErrorTrap() {
        XSync(display_, False);
        XSetErrorHandler(before_);
    }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;
    // True once a request made under the trap has failed (asks the server to have seen all).
    bool Caught() {
        XSync(display_, False);
        return trapped_errors.load() != 0;
    }

  private:
    Display* display_;
    XErrorHandler before_;
};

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
    // SDL names a group leader that is no window (a window manager may take it for another
    // client's, KDE's kwin among them); the window leads its own group.
    used.flags |= WindowGroupHint;
    used.window_group = window;
    XSetWMHints(display, window, &used);
    if (hints != nullptr) XFree(hints);
}

namespace {

// A request about `window` to the window manager (EWMH's client messages to the root).
void ask_window_manager(Display* display, Window window, const char* type, long first, long second,
                        long third) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, type, False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = first;
    event.xclient.data.l[1] = second;
    event.xclient.data.l[2] = third;
    XSendEvent(display, DefaultRootWindow(display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

}  // namespace

void XAskRaise(Display* display, Window window) {
    // As a pager asks (source 2), which focus-stealing prevention leaves alone: above every
    // window (no sibling).
    ask_window_manager(display, window, "_NET_RESTACK_WINDOW", 2, None, Above);
    // A manager that kept the window below the active one marked it as wanting attention;
    // it wants none (remove, 0).
    ask_window_manager(
        display, window, "_NET_WM_STATE", 0,
        static_cast<long>(XInternAtom(display, "_NET_WM_STATE_DEMANDS_ATTENTION", False)), 0);
    XFlush(display);
}

namespace {

// The root's child that holds `window`: its frame where a window manager runs.
Window top_level(Display* display, Window window) {
    for (;;) {
        Window root, parent = None, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &count)) return None;
        if (children != nullptr) XFree(children);
        if (parent == root || parent == None) return window;
        window = parent;
    }
}

// A window manager has taken `window` up as a client: it set the ICCCM WM_STATE on it.
bool has_wm_state(Display* display, Window window, Atom wm_state) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool set = XGetWindowProperty(display, window, wm_state, 0, 0, False, AnyPropertyType,
                                        &type, &format, &count, &after, &data) == Success &&
                     type != None;
    if (data != nullptr) XFree(data);
    return set;
}

}  // namespace

void XFocusReturn::Note(Display* display) {
    // The focused window, or one round it, may go at any moment.
    ErrorTrap trap(display);
    Place place;
    int revert = 0;
    XGetInputFocus(display, &place.focus, &revert);
    if (place.focus == None || place.focus == PointerRoot) place.focus = None;
    // The client the focus is in (its own window or one within it) and the window that client
    // is a dialog of; the top level is the client's frame where a manager runs.
    const Atom wm_state = XInternAtom(display, "WM_STATE", False);
    const Window frame = place.focus != None ? top_level(display, place.focus) : None;
    bool in_client = false;
    for (Window at = place.focus; at != None;) {
        if (has_wm_state(display, at, wm_state)) {
            in_client = true;
            if (!XGetTransientForHint(display, at, &place.owner)) place.owner = None;
        }
        if (in_client || at == frame) break;
        Window root, parent = None, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, at, &root, &parent, &children, &count)) break;
        if (children != nullptr) XFree(children);
        at = parent;
    }
    if (!in_client) place = {};
    (noted_++ == 0 ? made_ : shown_) = place;
}

bool XFocusReturn::Offered(Display* display, const XEvent& event) const {
    if (event.type != ClientMessage || event.xclient.format != 32 ||
        event.xclient.message_type != XInternAtom(display, "WM_PROTOCOLS", False) ||
        static_cast<Atom>(event.xclient.data.l[0]) != XInternAtom(display, "WM_TAKE_FOCUS", False))
        return false;
    const char* named = std::getenv("WINDOWID");
    char* end = nullptr;
    const unsigned long terminal = named != nullptr ? std::strtoul(named, &end, 10) : 0;
    // Any of them may be gone (the dialog that had the focus, above all).
    ErrorTrap trap(display);
    Window to = None;
    for (const Window candidate :
         {shown_.focus, shown_.owner, made_.focus, made_.owner,
          end != named && end != nullptr && *end == '\0' ? terminal : 0UL}) {
        XWindowAttributes attributes;
        if (candidate != None && candidate != PointerRoot && candidate != event.xclient.window &&
            XGetWindowAttributes(display, candidate, &attributes) &&
            attributes.map_state == IsViewable) {
            to = candidate;
            break;
        }
    }
    if (to == None) return true;
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    // Where the keyboard already is, with that window, or with this one given it anyway:
    // left there.
    if (focus != None && focus != PointerRoot &&
        (top_level(display, focus) == top_level(display, to) ||
         top_level(display, focus) == top_level(display, event.xclient.window)))
        return true;
    // With the offer's time, as ICCCM asks of a window that takes the focus.
    XSetInputFocus(display, to, RevertToParent, static_cast<Time>(event.xclient.data.l[1]));
    return true;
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

namespace {

// Whether the window manager maximises windows at all (it names the state in _NET_SUPPORTED):
// a tiler such as i3 never does, and gives the window its tile as it manages it.
bool supports_maximised(Display* display) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    bool found = false;
    const Atom maximised = XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", False);
    if (XGetWindowProperty(display, DefaultRootWindow(display),
                           XInternAtom(display, "_NET_SUPPORTED", False), 0, 4096, False, XA_ATOM,
                           &type, &format, &count, &after, &data) == Success &&
        data != nullptr) {
        const Atom* atoms = reinterpret_cast<const Atom*>(data);
        found = std::find(atoms, atoms + count, maximised) != atoms + count;
        XFree(data);
    }
    return found;
}

}  // namespace

// A window manager decides a maximised window's size either before it manages the window
// (openbox configures, then sets WM_STATE and maps it) or after (weston's maximises it once
// the window has shown its first picture). So: decided once the window is managed and its
// client area is the work area less the frame, or its size changes after it is managed; and
// where the manager never maximises (a tiler), once it is managed.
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
    maximises_ = supports_maximised(display);
    decided_ = !XWindowManagerRuns(display) || (managed_ && (!maximises_ || fills_work_area()));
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
        decided_ = managed_ && (!maximises_ || fills_work_area());
    } else {
        return news;
    }
    news.decided = decided_;
    return news;
}

bool XSizeDecision::managed() const {
    return has_wm_state(display_, window_, wm_state_);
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

namespace {

// Where the channel's mask puts its bits, and how many there are.
struct Channel {
    int shift = 0, bits = 0;
};

Channel channel(unsigned long mask) {
    if (mask == 0) return {};
    return {__builtin_ctzl(mask), __builtin_popcountl(mask)};
}

}  // namespace

bool XSharedImage::Create(Display* display, Window window) {
    XWindowAttributes attributes;
    if (!XShmQueryExtension(display) || !XGetWindowAttributes(display, window, &attributes) ||
        (attributes.visual->c_class != TrueColor && attributes.visual->c_class != DirectColor))
        return false;
    for (const unsigned long mask : {attributes.visual->red_mask, attributes.visual->green_mask,
                                     attributes.visual->blue_mask}) {
        const Channel bits = channel(mask);
        if (bits.bits == 0 || bits.bits > 8) return false;
    }
    image_ =
        XShmCreateImage(display, attributes.visual, attributes.depth, ZPixmap, nullptr, &segment_,
                        WidthOfScreen(attributes.screen), HeightOfScreen(attributes.screen));
    if (image_ == nullptr) return false;
    const int bytes = image_->bits_per_pixel / 8;
    segment_.shmid =
        bytes >= 2 && bytes <= 4 && image_->bits_per_pixel % 8 == 0
            ? shmget(IPC_PRIVATE, static_cast<std::size_t>(image_->bytes_per_line) * image_->height,
                     IPC_CREAT | 0600)
            : -1;
    if (segment_.shmid < 0) {
        XDestroyImage(image_);
        image_ = nullptr;
        return false;
    }
    segment_.shmaddr = image_->data = static_cast<char*>(shmat(segment_.shmid, nullptr, 0));
    // Gone once both sides have let it go, however the process ends.
    shmctl(segment_.shmid, IPC_RMID, nullptr);
    if (segment_.shmaddr == reinterpret_cast<char*>(-1)) {
        image_->data = nullptr;
        XDestroyImage(image_);
        image_ = nullptr;
        return false;
    }
    segment_.readOnly = False;
    // A server on another machine refuses the segment, and says so only as an error.
    bool attached = false;
    {
        ErrorTrap trap(display);
        attached = XShmAttach(display, &segment_) != 0 && !trap.Caught();
    }
    if (!attached) {
        shmdt(segment_.shmaddr);
        image_->data = nullptr;
        XDestroyImage(image_);
        image_ = nullptr;
        return false;
    }
    display_ = display;
    window_ = window;
    gc_ = XCreateGC(display, window, 0, nullptr);
    return true;
}

void XSharedImage::Warm() {
    if (image_ == nullptr) return;
    // The server writes every page; then this process does.
    if (image_->depth == DefaultDepth(display_, DefaultScreen(display_))) {
        XShmGetImage(display_, DefaultRootWindow(display_), image_, 0, 0, AllPlanes);
        XSync(display_, False);
    }
    std::memset(image_->data, 0, static_cast<std::size_t>(image_->bytes_per_line) * image_->height);
}

int XSharedImage::Width() const {
    return image_->width;
}

int XSharedImage::Height() const {
    return image_->height;
}

int XSharedImage::Pitch() const {
    return image_->bytes_per_line;
}

int XSharedImage::BytesPerPixel() const {
    return image_->bits_per_pixel / 8;
}

unsigned char* XSharedImage::Pixels() const {
    return reinterpret_cast<unsigned char*>(image_->data);
}

unsigned long XSharedImage::Pixel(unsigned red, unsigned green, unsigned blue) const {
    unsigned long value = 0;
    const unsigned levels[] = {red, green, blue};
    const unsigned long masks[] = {image_->red_mask, image_->green_mask, image_->blue_mask};
    for (int i = 0; i < 3; i++) {
        const Channel bits = channel(masks[i]);
        value |= static_cast<unsigned long>(levels[i] >> (8 - bits.bits)) << bits.shift;
    }
    return value;
}

void XSharedImage::Put(int x, int y, int width, int height) {
    XShmPutImage(display_, window_, gc_, image_, x, y, x, y, static_cast<unsigned>(width),
                 static_cast<unsigned>(height), False);
    XSync(display_, False);
}

void XSharedImage::Release() {
    if (image_ == nullptr) return;
    XShmDetach(display_, &segment_);
    XFreeGC(display_, gc_);
    XSync(display_, False);
    shmdt(segment_.shmaddr);
    image_->data = nullptr;
    XDestroyImage(image_);
    image_ = nullptr;
}
