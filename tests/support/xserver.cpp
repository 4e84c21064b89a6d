#include "tests/support/xserver.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <sstream>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/proc.h"
#include "tests/support/wait.h"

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

// The mapped window with that title among the root's children or two levels below (a window
// manager puts each top-level window into a frame of its own, kwin into a frame and a wrapper).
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
    return search(DefaultRootWindow(display), 2);
}

// Starts a helper server with its standard streams on /dev/null, the given variables set
// (an empty value unsets one) and `inherited`, when not -1, left open across exec; it ends
// with the test process.
enum class Group { Shared, Own };
pid_t spawn(const std::vector<std::string>& arguments,
            const std::vector<std::pair<std::string, std::string>>& environment, int inherited = -1,
            Group group = Group::Shared) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    if (group == Group::Own) setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (inherited >= 0) fcntl(inherited, F_SETFD, 0);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    for (const auto& [name, value] : environment) {
        if (value.empty())
            unsetenv(name.c_str());
        else
            setenv(name.c_str(), value.c_str(), 1);
    }
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}

// Whether a process of group `group` other than its leader `group` still runs (a zombie
// has ended).
bool others_in_group(pid_t group) {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
        const pid_t pid = std::atoi(entry.path().filename().c_str());
        if (pid <= 0 || pid == group) continue;
        const std::vector<std::string> fields = ProcStatFields(pid);
        if (fields.size() > 2 && fields[2] == std::to_string(group) && fields[0] != "Z" &&
            fields[0] != "X")
            return true;
    }
    return false;
}

// SIGTERM, then SIGKILL after five seconds; waited for. With Group::Own, to the helper's
// whole process group (it started helpers of its own), each of which has the same five
// seconds to end as it does on a SIGTERM (a session bus then removes its socket from /tmp);
// what is left of the group then is killed (kwin may spin on after its session's end),
// while the helper is not yet reaped, so that the group's number cannot have been given to
// another.
void end(pid_t pid, Group group = Group::Shared) {
    if (pid <= 0) return;
    const pid_t target = group == Group::Own ? -pid : pid;
    kill(target, SIGTERM);
    kill(target, SIGCONT);  // a test may have stopped it: it takes the SIGTERM once continued
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    const auto left = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    };
    const bool ended =
        WaitUntil([&] { return ChildEnded(pid); }, left(), std::chrono::milliseconds(5));
    if (!ended) kill(target, SIGKILL);
    if (group == Group::Own) {
        if (ended) WaitUntil([&] { return !others_in_group(pid); }, left());
        kill(target, SIGKILL);
    }
    int status;
    waitpid(pid, &status, 0);
}

// Left unreaped: end() reaps it, after its last kill by number.
bool alive(pid_t pid) {
    return pid > 0 && !ChildEnded(pid);
}

// Waits up to twenty seconds for `ready`, while the helper still runs.
bool wait_until(pid_t pid, const std::function<bool()>& ready) {
    bool is_ready = false;
    WaitUntil(
        [&] {
            if (!alive(pid)) return true;  // it has ended: nothing more to wait for
            is_ready = ready();
            return is_ready;
        },
        std::chrono::seconds(20));
    return is_ready;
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

// Whether a Unix socket at `path` takes connections: a compositor is ready once its socket does.
bool takes_connections(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

}  // namespace

unsigned long FindWindow(_XDisplay* display, const std::string& title) {
    return find_window(display, title);
}

XvfbServer::XvfbServer(const std::vector<XvfbScreen>& screens) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    std::vector<std::string> arguments{"Xvfb",      "-displayfd", std::to_string(fds[1]),
                                       "-nolisten", "tcp",        "-noreset"};
    for (std::size_t i = 0; i < screens.size(); i++) {
        const XvfbScreen& screen = screens[i];
        arguments.insert(arguments.end(),
                         {"-screen", std::to_string(i),
                          std::to_string(screen.width) + "x" + std::to_string(screen.height) + "x" +
                              std::to_string(screen.depth)});
    }
    pid_ = spawn(arguments, {}, fds[1]);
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
    end(pid_);
    pid_ = -1;
}

TestFolder::TestFolder(const std::string& prefix) : maker_(getpid()) {
    std::string name = "/tmp/" + prefix + "XXXXXX";
    if (mkdtemp(name.data()) != nullptr) path_ = name;
}

TestFolder::~TestFolder() {
    if (!path_.empty() && getpid() == maker_) RemoveFolder(path_);
}

const std::string& ProcessFolder() {
    static const TestFolder folder("spokes-process-");
    static const std::string path = folder.Path().empty() ? "/tmp" : folder.Path();
    return path;
}

std::vector<std::pair<std::string, std::string>> PrivateSettingsFolders(const std::string& folder) {
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    return {{"HOME", folder},
            {"XDG_CONFIG_HOME", folder + "/config"},
            {"XDG_DATA_HOME", folder + "/data"},
            {"XDG_CACHE_HOME", folder + "/cache"},
            {"XDG_STATE_HOME", folder + "/state"}};
}

std::vector<std::string> window_manager_command(WindowManager::Kind kind) {
    switch (kind) {
        case WindowManager::Kind::Openbox:
            break;
        case WindowManager::Kind::Mutter:
            return {"dbus-run-session", "--", "mutter", "--x11", "--replace", "--sm-disable"};
        case WindowManager::Kind::Xfwm4:
            return {"dbus-run-session", "--", "xfwm4", "--replace", "--compositor=off"};
        case WindowManager::Kind::I3:
            return {"i3", "-a", "-c", "/dev/null"};
        case WindowManager::Kind::Kwin:
            return {"dbus-run-session", "--", "kwin_x11", "--replace"};
    }
    return {"openbox", "--sm-disable"};
}

WindowManager::WindowManager(const std::string& display_name, Kind kind) {
    // Its settings, data and caches in a folder of its own, not the user's home; its runtime
    // files there too (i3's socket and error log, Qt's), not in a folder of /tmp that
    // outlives it.
    if (folder_.Path().empty()) return;
    std::vector<std::pair<std::string, std::string>> environment{
        {"DISPLAY", display_name}, {"XDG_RUNTIME_DIR", folder_.Path()}};
    const auto folders = PrivateSettingsFolders(folder_.Path());
    environment.insert(environment.end(), folders.begin(), folders.end());
    if (kind == Kind::Kwin) environment.emplace_back("QT_QPA_PLATFORM", "xcb");
    pid_ = spawn(window_manager_command(kind), environment, -1, Group::Own);
    if (pid_ < 0) return;
    ok_ = wait_until(pid_, [&] {
        Connection display = connect(display_name);
        return display && XGetSelectionOwner(display.get(),
                                             XInternAtom(display.get(), "WM_S0", False)) != None;
    });
    // It holds the selection before it has read its theme and fonts; it manages windows once
    // it puts a new one into a frame of its own. (A window mapped before that waits for it.)
    if (!ok_) return;
    Connection display = connect(display_name);
    if (!display) {
        ok_ = false;
        return;
    }
    const Window root = DefaultRootWindow(display.get());
    const Window trial = XCreateSimpleWindow(display.get(), root, 0, 0, 10, 10, 0, 0, 0);
    int polls = 0;
    ok_ = wait_until(pid_, [&] {
        // Mapped again now and then: a window mapped while the manager was still starting
        // may never be taken up.
        if (polls++ % 10 == 0) {
            XUnmapWindow(display.get(), trial);
            XMapWindow(display.get(), trial);
            XSync(display.get(), False);
        }
        Window root_return, parent = None, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display.get(), trial, &root_return, &parent, &children, &count) &&
            children != nullptr)
            XFree(children);
        return parent != None && parent != root;
    });
    XDestroyWindow(display.get(), trial);
    XSync(display.get(), False);
}

WindowManager::~WindowManager() {
    end(pid_, Group::Own);
}

void RemoveFolder(const std::string& path) {
    WaitUntil(
        [&] {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
            return !std::filesystem::exists(path, ignored);
        },
        std::chrono::seconds(60));
}

WaylandCompositor::WaylandCompositor(Backend backend, const std::string& x_display, int width,
                                     int height, XWayland xwayland, int scale, Renderer renderer) {
    const std::string& runtime_dir = runtime_.Path();
    if (runtime_dir.empty()) return;
    socket_ = "spokes-0";
    std::vector<std::string> arguments{"weston",
                                       "--no-config",
                                       "--idle-time=0",
                                       "--socket=" + socket_,
                                       "--width=" + std::to_string(width),
                                       "--height=" + std::to_string(height)};
    arguments.push_back(backend == Backend::X11 ? "--backend=x11-backend.so"
                                                : "--backend=headless-backend.so");
    if (scale != 1) arguments.push_back("--scale=" + std::to_string(scale));
    if (renderer == Renderer::Pixman) arguments.push_back("--use-pixman");
    // Where weston says which X display its Xwayland listens on.
    const std::string log = runtime_dir + "/weston.log";
    if (xwayland == XWayland::Yes) {
        arguments.push_back("--xwayland");
        arguments.push_back("--log=" + log);
    }
    std::vector<std::pair<std::string, std::string>> environment{
        {"XDG_RUNTIME_DIR", runtime_dir},
        {"DISPLAY", backend == Backend::X11 ? x_display : ""},
        {"WAYLAND_DISPLAY", ""}};
    // Its settings and caches (Mesa's shaders) there too, not in the user's home.
    const auto folders = PrivateSettingsFolders(runtime_dir);
    environment.insert(environment.end(), folders.begin(), folders.end());
    pid_ = spawn(arguments, environment);
    if (pid_ < 0) return;
    // Ready once its socket takes connections.
    ok_ = wait_until(pid_, [&] { return takes_connections(runtime_dir + "/" + socket_); });
    if (ok_ && xwayland == XWayland::Yes) {
        ok_ = wait_until(pid_, [&] {
            std::ifstream file(log);
            const std::string text((std::istreambuf_iterator<char>(file)),
                                   std::istreambuf_iterator<char>());
            const std::string kListening = "xserver listening on display ";
            const std::size_t at = text.find(kListening);
            if (at == std::string::npos) return false;
            const std::size_t end = text.find('\n', at);
            if (end == std::string::npos) return false;
            x_display_ = text.substr(at + kListening.size(), end - at - kListening.size());
            return true;
        });
    }
    // Its shell draws the desktop's background and then its panel, which takes rows from
    // the windows maximised later: a window that came before the panel would be made smaller
    // again. The output is at the X screen's origin.
    if (ok_ && backend == Backend::X11) {
        ok_ = wait_until(pid_, [&] {
            const std::optional<Screenshot> shot = Capture(x_display, "");
            const int w = width * scale, h = height * scale;
            return shot && shot->width >= w && shot->height >= h && shot->At(w / 2, h / 2) != 0 &&
                   shot->At(w / 2, 16 * scale) != 0 &&
                   shot->At(w / 2, 16 * scale) != shot->At(w / 2, h / 2);
        });
    }
}

WaylandCompositor::~WaylandCompositor() {
    end(pid_);
}

namespace {

// sway refuses to run as root; nobody may use the runtime folder, and nothing else may.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

std::vector<std::string> as_nobody(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"setpriv", "--reuid=nobody", "--regid=nogroup",
                                         "--clear-groups", "--pdeathsig=TERM"});
    return arguments;
}

}  // namespace

namespace {

// The root's children that are viewable, in stacking order from the bottom.
std::vector<Window> viewable_top_levels(::Display* display) {
    Window root, parent, *children = nullptr;
    unsigned int number = 0;
    std::vector<Window> windows;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &number))
        return windows;
    for (unsigned int i = 0; i < number; i++)
        if (viewable(display, children[i])) windows.push_back(children[i]);
    if (children != nullptr) XFree(children);
    return windows;
}

}  // namespace

// Lays the X server's `count` top-level windows side by side from its top left, in the
// order they were made (sway's outputs, which it makes in their order and leaves on top of
// each other, titled only through atoms this server refuses); false until there are that
// many.
bool line_up_windows(const std::string& display_name, int count) {
    Connection display = connect(display_name);
    if (!display) return false;
    std::vector<Window> windows = viewable_top_levels(display.get());
    if (static_cast<int>(windows.size()) != count) return false;
    std::sort(windows.begin(), windows.end());  // one client's ids grow as it makes windows
    int x = 0;
    for (const Window window : windows) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display.get(), window, &attributes)) return false;
        XMoveWindow(display.get(), window, x, 0);
        x += attributes.width;
    }
    XSync(display.get(), False);
    return true;
}

NestedCompositor::NestedCompositor(Kind kind, const std::string& x_display, int outputs,
                                   const std::string& config)
    : NestedCompositor(kind, x_display, outputs, config, KwinOutput{}) {}

NestedCompositor::NestedCompositor(const std::string& x_display, const KwinOutput& output)
    : NestedCompositor(Kind::Kwin, x_display, 1, {}, output) {}

NestedCompositor::NestedCompositor(Kind kind, const std::string& x_display, int outputs,
                                   const std::string& config, const KwinOutput& output)
    : kind_(kind), x_display_(x_display) {
    const std::string& runtime_dir = runtime_.Path();
    if (runtime_dir.empty()) return;
    std::vector<std::string> arguments;
    std::vector<std::pair<std::string, std::string>> environment{
        {"XDG_RUNTIME_DIR", runtime_dir}, {"DISPLAY", x_display}, {"WAYLAND_DISPLAY", ""}};
    // Its settings and caches (Mesa's shaders, kwin's) there too, not in the user's home.
    const auto folders = PrivateSettingsFolders(runtime_dir);
    environment.insert(environment.end(), folders.begin(), folders.end());
    if (kind == Kind::Sway) {
        // No bar, no background, no Xwayland: only the tiles.
        const std::string file = runtime_dir + "/config";
        std::ofstream(file) << "xwayland disable\n" << config;
        if (chown(runtime_dir.c_str(), kNobody, kNogroup) != 0 ||
            chown(file.c_str(), kNobody, kNogroup) != 0)
            return;
        arguments = as_nobody({"sway", "--config", file});
        environment.insert(environment.end(), {{"WLR_BACKENDS", "x11"},
                                               {"WLR_X11_OUTPUTS", std::to_string(outputs)},
                                               {"WLR_RENDERER", "pixman"},
                                               {"WLR_LIBINPUT_NO_DEVICES", "1"}});
    } else if (kind == Kind::Kwin) {
        // The installed binary carries a file capability a container cannot grant, and
        // exec fails on it; a copy carries none. Its settings and data stay in the folder:
        // no window frames, and no screen locker.
        socket_ = "spokes-kwin-0";
        const std::string binary = runtime_dir + "/kwin_wayland";
        std::error_code failed;
        std::filesystem::copy_file("/usr/bin/kwin_wayland", binary, failed);
        if (failed) return;
        std::filesystem::create_directories(runtime_dir + "/config", failed);
        std::ofstream(runtime_dir + "/config/kwinrc") << "[org.kde.kdecoration2]\nNoPlugin=true\n";
        std::ostringstream scale;
        scale << output.scale;
        arguments = {"dbus-run-session",
                     "--",
                     binary,
                     "--x11-display",
                     x_display,
                     "--socket",
                     socket_,
                     "--width",
                     std::to_string(output.width),
                     "--height",
                     std::to_string(output.height),
                     "--scale",
                     scale.str(),
                     "--no-lockscreen",
                     "--no-global-shortcuts",
                     "--no-kactivities"};
        // Drawn by the processor, as the other compositors here draw.
        environment.emplace_back("KWIN_COMPOSE", "Q");
    } else {
        socket_ = "spokes-mutter-0";
        arguments = {"dbus-run-session",
                     "--",
                     "mutter",
                     "--wayland",
                     "--nested",
                     "--no-x11",
                     "--wayland-display=" + socket_};
        environment.emplace_back("MUTTER_DEBUG_DUMMY_MODE_SPECS", "1024x768");
    }
    pid_ = spawn(arguments, environment, -1, Group::Own);
    if (pid_ < 0) return;
    ok_ = wait_until(pid_, [&] {
        // sway picks its socket's name itself.
        if (socket_.empty()) {
            std::error_code ignored;
            for (const auto& entry : std::filesystem::directory_iterator(runtime_dir, ignored)) {
                const std::string name = entry.path().filename();
                if (name.rfind("wayland-", 0) == 0 && name.find('.') == std::string::npos)
                    socket_ = name;
            }
            if (socket_.empty()) return false;
        }
        if (!takes_connections(runtime_dir + "/" + socket_)) return false;
        // kwin's output is on the X screen a moment after its socket takes connections.
        if (kind == Kind::Kwin) return line_up_windows(x_display, 1);
        return kind != Kind::Sway || outputs == 1 || line_up_windows(x_display, outputs);
    });
}

NestedCompositor::~NestedCompositor() {
    end(pid_, Group::Own);
}

bool NestedCompositor::Run(const std::vector<std::string>& arguments) const {
    std::vector<std::pair<std::string, std::string>> environment{
        {"XDG_RUNTIME_DIR", RuntimeDir()},
        {"WAYLAND_DISPLAY", socket_},
        // kwin's tools, with an X display named, would start a D-Bus daemon on it that
        // outlives them (an empty value unsets it).
        {"DISPLAY", kind_ == Kind::Kwin ? std::string() : x_display_}};
    // Its tools (kscreen-doctor) write settings of their own: in its folder.
    const auto folders = PrivateSettingsFolders(RuntimeDir());
    environment.insert(environment.end(), folders.begin(), folders.end());
    std::vector<std::string> command = arguments;
    if (kind_ == Kind::Kwin) {
        // They talk to it over Wayland.
        environment.emplace_back("QT_QPA_PLATFORM", "wayland");
    }
    if (kind_ == Kind::Sway) {
        // swaymsg finds sway by the socket named in its own folder.
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(RuntimeDir(), ignored)) {
            const std::string name = entry.path().filename();
            if (name.rfind("sway-ipc.", 0) == 0) environment.emplace_back("SWAYSOCK", entry.path());
        }
        command = as_nobody(command);
    }
    const pid_t pid = spawn(command, environment);
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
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
    Connection display;
    return WaitUntil(
        [&] {
            if (!display) display = connect(display_name);
            return display && find_window(display.get(), title) != None;
        },
        timeout, std::chrono::milliseconds(10));
}

namespace {

// Sends a 32-bit client message of `type` about `window` to `target`.
void send_client_message(::Display* display, Window target, long event_mask, Window window,
                         const char* type, std::initializer_list<long> data) {
    XEvent event;
    std::memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, type, False);
    event.xclient.format = 32;
    int i = 0;
    for (long value : data) event.xclient.data.l[i++] = value;
    XSendEvent(display, target, False, event_mask, &event);
}

}  // namespace

bool CloseWindow(const std::string& display_name, const std::string& title) {
    Connection display = connect(display_name);
    if (!display) return false;
    const Window window = find_window(display.get(), title);
    if (window == None) return false;
    send_client_message(
        display.get(), window, NoEventMask, window, "WM_PROTOCOLS",
        {static_cast<long>(XInternAtom(display.get(), "WM_DELETE_WINDOW", False)), CurrentTime});
    XSync(display.get(), False);
    return true;
}

bool ResizeWindow(const std::string& display_name, const std::string& title, int width,
                  int height) {
    Connection display = connect(display_name);
    if (!display) return false;
    const Window window = find_window(display.get(), title);
    if (window == None) return false;
    // _NET_WM_STATE_REMOVE of both maximised states (nobody answers on a bare server).
    send_client_message(
        display.get(), DefaultRootWindow(display.get()),
        SubstructureRedirectMask | SubstructureNotifyMask, window, "_NET_WM_STATE",
        {0, static_cast<long>(XInternAtom(display.get(), "_NET_WM_STATE_MAXIMIZED_VERT", False)),
         static_cast<long>(XInternAtom(display.get(), "_NET_WM_STATE_MAXIMIZED_HORZ", False)), 1});
    XResizeWindow(display.get(), window, static_cast<unsigned>(width),
                  static_cast<unsigned>(height));
    XSync(display.get(), False);
    return true;
}

bool MovePointer(const std::string& display_name, int x, int y) {
    Connection display = connect(display_name);
    if (!display) return false;
    XWarpPointer(display.get(), None, DefaultRootWindow(display.get()), 0, 0, 0, 0, x, y);
    XSync(display.get(), False);
    return true;
}

bool Click(const std::string& display_name, int x, int y) {
    // xdotool's click is an XTest button press and release, as a user's mouse gives.
    const pid_t pid =
        spawn({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"},
              {{"DISPLAY", display_name}});
    int status = 0;
    if (!(pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
          WEXITSTATUS(status) == 0))
        return false;
    // A client may answer the press with a grab of its own, stamped with the press's time,
    // that confines the pointer to its window (weston's X11 output does, for the drag):
    // taken late, after the pointer has been moved off, it pulls the pointer back to the
    // window's nearest corner. A grab of ours taken now, once any such grab has ended,
    // makes every grab stamped before it void.
    Connection display = connect(display_name);
    if (!display) return false;
    const Window root = DefaultRootWindow(display.get());
    return WaitUntil(
        [&] {
            if (XGrabPointer(display.get(), root, False, 0, GrabModeAsync, GrabModeAsync, None,
                             None, CurrentTime) != GrabSuccess)
                return false;
            XUngrabPointer(display.get(), CurrentTime);
            XSync(display.get(), False);
            return true;
        },
        std::chrono::seconds(30));
}

bool DestroyWindow(const std::string& display_name, const std::string& title) {
    Connection display = connect(display_name);
    if (!display) return false;
    const Window window = find_window(display.get(), title);
    if (window == None) return false;
    XDestroyWindow(display.get(), window);
    XSync(display.get(), False);
    return true;
}

namespace {

std::optional<WindowPlacement> place_of(::Display* d, Window window) {
    WindowPlacement place;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(d, window, &attributes)) return std::nullopt;
    place.client_width = attributes.width;
    place.client_height = attributes.height;
    place.screen_width = WidthOfScreen(attributes.screen);
    place.screen_height = HeightOfScreen(attributes.screen);
    Window child;
    if (!XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &place.client_x,
                               &place.client_y, &child))
        return std::nullopt;
    // The frame is the ancestor that is a child of the root (the window itself without one).
    Window frame = window;
    for (;;) {
        Window root, parent, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(d, frame, &root, &parent, &children, &count)) return std::nullopt;
        if (children != nullptr) XFree(children);
        if (parent == root) break;
        frame = parent;
    }
    XWindowAttributes frame_attributes;
    if (!XGetWindowAttributes(d, frame, &frame_attributes)) return std::nullopt;
    place.frame_x = frame_attributes.x;
    place.frame_y = frame_attributes.y;
    place.frame_width = frame_attributes.width + 2 * frame_attributes.border_width;
    place.frame_height = frame_attributes.height + 2 * frame_attributes.border_width;
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, window, XInternAtom(d, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM,
                           &type, &format, &count, &after, &data) == Success &&
        data != nullptr) {
        const Atom* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count; i++) {
            char* name = XGetAtomName(d, atoms[i]);
            if (name != nullptr) {
                place.states.emplace_back(name);
                XFree(name);
            }
        }
        XFree(data);
    }
    return place;
}

}  // namespace

std::optional<WindowPlacement> PlaceOf(const std::string& display_name, const std::string& title) {
    Connection display = connect(display_name);
    if (!display) return std::nullopt;
    const Window window = find_window(display.get(), title);
    if (window == None) return std::nullopt;
    return place_of(display.get(), window);
}

std::optional<WindowPlacement> PlaceOf(const std::string& display_name, XWindowId window) {
    Connection display = connect(display_name);
    if (!display || !viewable(display.get(), window)) return std::nullopt;
    return place_of(display.get(), window);
}

DesktopProgram::DesktopProgram(
    const std::string& display, const std::vector<std::string>& arguments,
    const std::vector<std::pair<std::string, std::string>>& environment) {
    if (folder_.Path().empty()) return;
    std::vector<std::pair<std::string, std::string>> variables =
        PrivateSettingsFolders(folder_.Path());
    variables.emplace_back("XDG_RUNTIME_DIR", folder_.Path());
    variables.emplace_back("DISPLAY", display);
    // The caller's last, so that they win.
    variables.insert(variables.end(), environment.begin(), environment.end());
    pid_ = spawn(arguments, variables, -1, Group::Own);
}

DesktopProgram::~DesktopProgram() {
    end(pid_, Group::Own);
}

bool DesktopProgram::Running() const {
    return alive(pid_);
}

namespace {

// Runs xdotool with `arguments` on `display`; true when it exited with 0.
bool xdotool(const std::string& display, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "xdotool");
    const pid_t pid = spawn(arguments, {{"DISPLAY", display}});
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// A window's place in the root, its border included.
struct Box {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool Meets(const Box& other) const {
        return left < other.right && other.left < right && top < other.bottom && other.top < bottom;
    }
};

std::optional<Box> box_of(::Display* display, Window window) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) return std::nullopt;
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    const int border = attributes.border_width;
    return Box{x - border, y - border, x + attributes.width + border,
               y + attributes.height + border};
}

// A client's window: the window manager has set its WM_STATE.
bool has_wm_state(::Display* display, Window window) {
    Atom type = None;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    XGetWindowProperty(display, window, XInternAtom(display, "WM_STATE", False), 0, 2, False,
                       AnyPropertyType, &type, &format, &count, &after, &data);
    if (data != nullptr) XFree(data);
    return type != None;
}

// A client's window, or a frame around one.
bool holds_client(::Display* display, Window window) {
    std::function<bool(Window, int)> search = [&](Window at, int depth) {
        if (has_wm_state(display, at)) return true;
        if (depth == 0) return false;
        Window root_return, parent_return, *children = nullptr;
        unsigned int n = 0;
        bool found = false;
        if (XQueryTree(display, at, &root_return, &parent_return, &children, &n)) {
            for (unsigned int i = 0; i < n && !found; i++) found = search(children[i], depth - 1);
            if (children != nullptr) XFree(children);
        }
        return found;
    };
    return search(window, 2);
}

}  // namespace

bool TypeAtKeyboard(const std::string& display, const std::string& text) {
    return xdotool(display, {"type", "--delay", "20", text});
}

bool PressAtKeyboard(const std::string& display, const std::vector<std::string>& keys) {
    std::vector<std::string> arguments{"key", "--delay", "20"};
    arguments.insert(arguments.end(), keys.begin(), keys.end());
    return xdotool(display, arguments);
}

std::string FocusedTitle(const std::string& display_name) {
    Connection display = connect(display_name);
    if (!display) return {};
    Window focus = None;
    int revert;
    XGetInputFocus(display.get(), &focus, &revert);
    const Window root = DefaultRootWindow(display.get());
    while (focus != None && focus != PointerRoot && focus != root) {
        const std::string title = window_title(display.get(), focus);
        if (!title.empty()) return title;
        Window root_return, parent = None, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display.get(), focus, &root_return, &parent, &children, &count)) break;
        if (children != nullptr) XFree(children);
        focus = parent;
    }
    return {};
}

bool FocusWindow(const std::string& display_name, const std::string& title) {
    Connection display = connect(display_name);
    if (!display) return false;
    const Window window = find_window(display.get(), title);
    if (window == None) return false;
    XSetInputFocus(display.get(), window, RevertToParent, CurrentTime);
    XSync(display.get(), False);
    return true;
}

namespace {

bool uncovered(::Display* d, Window window) {
    const Window root = DefaultRootWindow(d);
    // The root's child that holds it: its frame, or the window itself.
    Window top = window;
    for (;;) {
        Window root_return, parent = None, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(d, top, &root_return, &parent, &children, &count)) return false;
        if (children != nullptr) XFree(children);
        if (parent == root || parent == None) break;
        top = parent;
    }
    const std::optional<Box> own = box_of(d, top);
    const std::optional<Box> screen = box_of(d, root);
    if (!own || !screen || !own->Meets(*screen)) return false;
    Window root_return, parent_return, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, root, &root_return, &parent_return, &children, &count)) return false;
    bool above = false, covered = false;
    // The root's children come bottom first.
    for (unsigned int i = 0; i < count && !covered; i++) {
        if (children[i] == top) {
            above = true;
            continue;
        }
        if (!above || !viewable(d, children[i]) || !holds_client(d, children[i])) continue;
        const std::optional<Box> other = box_of(d, children[i]);
        covered = other && other->Meets(*own);
    }
    if (children != nullptr) XFree(children);
    return above && !covered;
}

}  // namespace

bool Uncovered(const std::string& display_name, const std::string& title) {
    Connection display = connect(display_name);
    if (!display) return false;
    const Window window = find_window(display.get(), title);
    return window != None && uncovered(display.get(), window);
}

bool Uncovered(const std::string& display_name, XWindowId window) {
    Connection display = connect(display_name);
    return display && viewable(display.get(), window) && uncovered(display.get(), window);
}

bool FocusLargestWindow(const std::string& display_name) {
    Connection display = connect(display_name);
    if (!display) return false;
    Window largest = None;
    long largest_area = 0;
    for (const Window window : viewable_top_levels(display.get())) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display.get(), window, &attributes)) continue;
        const long area = static_cast<long>(attributes.width) * attributes.height;
        if (area > largest_area) largest = window, largest_area = area;
    }
    if (largest == None) return false;
    XSetInputFocus(display.get(), largest, RevertToPointerRoot, CurrentTime);
    XSync(display.get(), False);
    return true;
}

namespace {

// The 32-bit values of a property of `type`; empty when it is not set.
std::vector<long> long_property(::Display* display, Window window, const char* name, Atom type) {
    Atom actual;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::vector<long> values;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 4096, False, type,
                           &actual, &format, &count, &after, &data) == Success &&
        data != nullptr) {
        if (actual == type && format == 32) {
            const long* longs = reinterpret_cast<const long*>(data);  // Xlib's format 32
            values.assign(longs, longs + count);
        }
        XFree(data);
    }
    return values;
}

Window parent_of(::Display* display, Window window) {
    Window root, parent = None, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return None;
    if (children != nullptr) XFree(children);
    return parent;
}

}  // namespace

std::vector<XWindowId> ClientWindows(const std::string& display_name) {
    Connection display = connect(display_name);
    if (!display) return {};
    const Window root = DefaultRootWindow(display.get());
    const std::string selection = "WM_S" + std::to_string(DefaultScreen(display.get()));
    if (XGetSelectionOwner(display.get(), XInternAtom(display.get(), selection.c_str(), False)) ==
        None) {
        const std::vector<Window> windows = viewable_top_levels(display.get());
        return {windows.begin(), windows.end()};
    }
    const std::vector<long> list =
        long_property(display.get(), root, "_NET_CLIENT_LIST", XA_WINDOW);
    return {list.begin(), list.end()};
}

long WindowPid(const std::string& display_name, XWindowId window) {
    Connection display = connect(display_name);
    if (!display) return -1;
    const std::vector<long> pid = long_property(display.get(), window, "_NET_WM_PID", XA_CARDINAL);
    return pid.empty() ? -1 : pid[0];
}

XWindowId FocusedClient(const std::string& display_name) {
    Connection display = connect(display_name);
    if (!display) return 0;
    ::Display* const d = display.get();
    Window focus = None;
    int revert;
    XGetInputFocus(d, &focus, &revert);
    const Window root = DefaultRootWindow(d);
    if (focus == None || focus == PointerRoot || focus == root) return 0;
    // Up from the focus to the client that holds it; with no window manager, to the
    // root's child.
    Window top = focus;
    for (Window at = focus; at != None && at != root; at = parent_of(d, at)) {
        if (has_wm_state(d, at)) return at;
        top = at;
    }
    // Or down from a frame that took the focus itself.
    std::function<Window(Window, int)> search = [&](Window at, int depth) -> Window {
        if (has_wm_state(d, at)) return at;
        if (depth == 0) return None;
        Window root_return, parent_return, *children = nullptr;
        unsigned int count = 0;
        Window found = None;
        if (XQueryTree(d, at, &root_return, &parent_return, &children, &count)) {
            for (unsigned int i = 0; i < count && found == None; i++)
                found = search(children[i], depth - 1);
            if (children != nullptr) XFree(children);
        }
        return found;
    };
    const Window client = search(top, 2);
    return client != None ? client : top;
}

std::optional<KeyboardFocus> FocusOf(const std::string& display_name) {
    Connection display = connect(display_name);
    if (!display) return std::nullopt;
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display.get(), &focus, &revert);
    return KeyboardFocus{focus, revert};
}

bool SetFocus(const std::string& display_name, const KeyboardFocus& focus) {
    Connection display = connect(display_name);
    if (!display) return false;
    XSetInputFocus(display.get(), focus.window, focus.revert_to, CurrentTime);
    XSync(display.get(), False);
    return true;
}

bool WindowExists(const std::string& display_name, XWindowId window) {
    Connection display = connect(display_name);
    return display && viewable(display.get(), window);
}

TransientDialog::TransientDialog(const std::string& display_name, XWindowId owner) {
    XSetErrorHandler(ignore_x_error);
    display_ = XOpenDisplay(display_name.c_str());
    if (display_ == nullptr) return;
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 100, 100, 300, 120, 0, 0,
                                  WhitePixel(display_, DefaultScreen(display_)));
    XSetTransientForHint(display_, window_, owner);
    const Atom type = XInternAtom(display_, "_NET_WM_WINDOW_TYPE", False);
    const Atom dialog = XInternAtom(display_, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    XChangeProperty(display_, window_, type, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&dialog), 1);
    XStoreName(display_, window_, "dialog");
    XMapWindow(display_, window_);
    XSync(display_, False);
}

TransientDialog::~TransientDialog() {
    Close();
    if (display_ != nullptr) XCloseDisplay(display_);
}

void TransientDialog::Close() {
    if (window_ == 0) return;
    XDestroyWindow(display_, window_);
    XSync(display_, False);
    window_ = 0;
}

bool OfferFocus(const std::string& display_name, XWindowId window) {
    Connection display = connect(display_name);
    if (!display) return false;
    send_client_message(
        display.get(), window, NoEventMask, window, "WM_PROTOCOLS",
        {static_cast<long>(XInternAtom(display.get(), "WM_TAKE_FOCUS", False)), CurrentTime});
    XSync(display.get(), False);
    return true;
}
