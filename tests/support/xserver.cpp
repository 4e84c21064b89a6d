#include "tests/support/xserver.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// A protocol error (a window that went away between two requests) must fail the one
// request, not end the test process as Xlib's default handler does.
int ignore_x_error(::Display*, XErrorEvent*) {
    return 0;
}

struct DisplayCloser {
    void operator()(::Display* display) const { XCloseDisplay(display); }
};
using Connection = std::unique_ptr<::Display, DisplayCloser>;

Connection connect(const std::string& display) {
    XSetErrorHandler(ignore_x_error);
    return Connection(XOpenDisplay(display.c_str()));
}

std::string window_title(::Display* display, Window window) {
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom net_name = XInternAtom(display, "_NET_WM_NAME", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(display, window, net_name, 0, 1024, False, utf8, &type, &format, &count,
                           &after, &data) == Success &&
        data != nullptr) {
        title.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
        if (!title.empty()) return title;
    }
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name != nullptr) {
        title = name;
        XFree(name);
    }
    return title;
}

bool viewable(::Display* display, Window window) {
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

// The mapped window with that title among the root's children, or their children (a window
// manager puts each top-level window into a frame of its own).
Window find_window(::Display* display, const std::string& title) {
    std::function<Window(Window, int)> search = [&](Window parent, int depth) -> Window {
        Window root_return, parent_return, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, parent, &root_return, &parent_return, &children, &count))
            return None;
        Window found = None;
        for (unsigned int i = 0; i < count && found == None; i++) {
            if (window_title(display, children[i]) == title && viewable(display, children[i]))
                found = children[i];
        }
        for (unsigned int i = 0; i < count && found == None && depth > 0; i++)
            found = search(children[i], depth - 1);
        if (children != nullptr) XFree(children);
        return found;
    };
    return search(DefaultRootWindow(display), 1);
}

int mask_shift(unsigned long mask) {
    int shift = 0;
    while (mask != 0 && (mask & 1) == 0) {
        mask >>= 1;
        shift++;
    }
    return shift;
}

// A component of `mask` scaled to 8 bits.
std::uint32_t component(unsigned long pixel, unsigned long mask) {
    if (mask == 0) return 0;
    const int shift = mask_shift(mask);
    const unsigned long top = mask >> shift;
    return static_cast<std::uint32_t>(((pixel & mask) >> shift) * 255 / top);
}

}  // namespace

XvfbServer::XvfbServer(int width, int height) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    const std::string fd_text = std::to_string(fds[1]);
    pid_ = fork();
    if (pid_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlive the test
        fcntl(fds[1], F_SETFD, 0);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execlp("Xvfb", "Xvfb", "-displayfd", fd_text.c_str(), "-nolisten", "tcp", "-noreset",
               "-screen", "0", screen.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    if (pid_ < 0) {
        close(fds[0]);
        return;
    }
    // The server writes its display number and a line end once it accepts connections.
    std::string number;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline) {
        pollfd ready{fds[0], POLLIN, 0};
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (poll(&ready, 1, static_cast<int>(left.count()) + 1) <= 0) continue;
        char c;
        if (read(fds[0], &c, 1) != 1) break;
        if (c == '\n') {
            if (!number.empty()) display_ = ":" + number;
            break;
        }
        number += c;
    }
    close(fds[0]);
    if (display_.empty()) Kill();
}

XvfbServer::~XvfbServer() {
    Kill();
}

void XvfbServer::Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    int status;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (Clock::now() >= deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid_ = -1;
}

std::optional<Screenshot> Capture(const std::string& display_name, const std::string& title) {
    Connection display = connect(display_name);
    if (!display) return std::nullopt;
    const Window window =
        title.empty() ? DefaultRootWindow(display.get()) : find_window(display.get(), title);
    if (window == None) return std::nullopt;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display.get(), window, &attributes)) return std::nullopt;
    XImage* image = XGetImage(display.get(), window, 0, 0, attributes.width, attributes.height,
                              AllPlanes, ZPixmap);
    if (image == nullptr) return std::nullopt;
    Screenshot shot;
    shot.width = attributes.width;
    shot.height = attributes.height;
    shot.rgb.resize(static_cast<std::size_t>(shot.width) * shot.height);
    for (int y = 0; y < shot.height; y++) {
        for (int x = 0; x < shot.width; x++) {
            const unsigned long pixel = XGetPixel(image, x, y);
            shot.rgb[static_cast<std::size_t>(y) * shot.width + x] =
                component(pixel, image->red_mask) << 16 | component(pixel, image->green_mask) << 8 |
                component(pixel, image->blue_mask);
        }
    }
    XDestroyImage(image);
    return shot;
}

bool WindowExists(const std::string& display_name, const std::string& title) {
    Connection display = connect(display_name);
    return display && find_window(display.get(), title) != None;
}

bool WaitForWindow(const std::string& display_name, const std::string& title,
                   std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    Connection display;
    for (;;) {
        if (!display) display = connect(display_name);
        if (display && find_window(display.get(), title) != None) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool CloseWindow(const std::string& display_name, const std::string& title) {
    Connection display = connect(display_name);
    if (!display) return false;
    const Window window = find_window(display.get(), title);
    if (window == None) return false;
    XEvent event;
    std::memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display.get(), "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] =
        static_cast<long>(XInternAtom(display.get(), "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent(display.get(), window, False, NoEventMask, &event) != 0;
    XSync(display.get(), False);
    return sent;
}

bool ResizeWindow(const std::string& display_name, const std::string& title, int width,
                  int height) {
    Connection display = connect(display_name);
    if (!display) return false;
    const Window window = find_window(display.get(), title);
    if (window == None) return false;
    XResizeWindow(display.get(), window, static_cast<unsigned>(width),
                  static_cast<unsigned>(height));
    XSync(display.get(), False);
    return true;
}
