// A private X server for one test, and the pixels of a window read back from it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

struct _XDisplay;

// The mapped window titled `title` among the root's children or theirs (a window manager
// puts each top-level window into a frame), on the open connection `display`; 0 (None) when
// there is none.
unsigned long FindWindow(_XDisplay* display, const std::string& title);

// A private Xvfb: started with -displayfd so it picks a free display, -nolisten tcp, one
// screen of width x height x depth (or several). Ended (and waited for) by the destructor.
struct XvfbScreen {
    int width = 0, height = 0, depth = 24;
};
class XvfbServer {
  public:
    XvfbServer(int width, int height, int depth = 24)
        : XvfbServer(std::vector<XvfbScreen>{{width, height, depth}}) {}
    // Screens 0, 1, ... in that order (":N.1" names the second).
    explicit XvfbServer(const std::vector<XvfbScreen>& screens);
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool Ok() const { return !display_.empty(); }
    const std::string& Display() const { return display_; }  // ":N"
    pid_t Pid() const { return pid_; }
    void Kill();  // end the server now (to test a program losing its X server)

  private:
    pid_t pid_ = -1;
    std::string display_;
};

// A folder of the test's own, /tmp/PREFIX and six random characters, made empty (mode 0700,
// as a runtime folder must be) and removed with the object (RemoveFolder below), by the
// process that made it (not by a death test's fork as it exits). An object that starts a
// program in it declares it first, so that it goes after the program.
class TestFolder {
  public:
    explicit TestFolder(const std::string& prefix);
    ~TestFolder();
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;
    const std::string& Path() const { return path_; }  // empty when it could not be made

  private:
    std::string path_;
    pid_t maker_ = -1;
};

// A folder for the files that a test process's cases write and read back (answers, the
// probe's dumps), made at its first use and removed as the process exits, so that a case
// that fails before it removes its own leaves none behind.
const std::string& ProcessFolder();

// A real window manager on an X server (openbox unless told; GNOME's mutter, XFCE's xfwm4
// and KDE's kwin with a private session bus, the tiling i3 with an empty configuration), in a
// process group of its own, ended with that group by the destructor. Ok() once it manages
// the screen (it holds the WM_S0 selection and puts a new window into a frame).
class WindowManager {
  public:
    enum class Kind { Openbox, Mutter, Xfwm4, I3, Kwin };  // kwin: KDE's, on X11
    explicit WindowManager(const std::string& display, Kind kind = Kind::Openbox);
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;
    bool Ok() const { return ok_; }
    pid_t Pid() const { return pid_; }  // to stop it a while, as a loaded desktop is slow

  private:
    TestFolder folder_{"spokes-wm-"};  // its settings, data, caches and runtime files
    pid_t pid_ = -1;
    bool ok_ = false;
};

// A real Wayland compositor (weston) shown in a window of an X server through weston's X11
// back end (which gives it an input seat), or with no input at all (its headless back end).
// It listens on a socket of its own in a private XDG_RUNTIME_DIR; clients need both named.
// With XWayland::Yes it also serves X clients through its Xwayland, weston's own window
// manager managing their windows, at XDisplay() (Xwayland starts at the first client).
class WaylandCompositor {
  public:
    enum class Backend { X11, Headless };
    enum class XWayland { No, Yes };
    // Pixman: weston's CPU renderer, which reads a client's shared-memory buffer until the
    // next one comes, so it holds each buffer a frame (its GL renderer copies and lets go).
    enum class Renderer { Default, Pixman };
    WaylandCompositor(Backend backend, const std::string& x_display, int width, int height,
                      XWayland xwayland = XWayland::No, int scale = 1,
                      Renderer renderer = Renderer::Default);
    // scale: the output's scale; width and height are then its logical size.
    ~WaylandCompositor();
    WaylandCompositor(const WaylandCompositor&) = delete;
    WaylandCompositor& operator=(const WaylandCompositor&) = delete;
    bool Ok() const { return ok_; }
    const std::string& RuntimeDir() const { return runtime_.Path(); }
    const std::string& Socket() const { return socket_; }
    const std::string& XDisplay() const { return x_display_; }  // ":N", with XWayland::Yes
    pid_t Pid() const { return pid_; }

  private:
    TestFolder runtime_{"spokes-wayland-"};  // its sockets, settings and caches
    pid_t pid_ = -1;
    bool ok_ = false;
    std::string socket_, x_display_;
};

// Another real compositor nested in a window of the X server `x_display` (an output of
// 1024 x 768): sway (a tiling compositor, run as the unprivileged user nobody, as it refuses
// root; the X server must let that user in), GNOME's mutter, or KDE's kwin (drawing no
// window frames, so that a maximised window is its whole output). Each runs in a process group
// of its own and a private XDG_RUNTIME_DIR; the destructor ends the group and removes the
// folder. Ok() once the compositor takes connections and its output is on the X server.
class NestedCompositor {
  public:
    enum class Kind { Sway, Mutter, Kwin };
    // sway alone takes `outputs` (X11-1, X11-2, ..., each a window of the X server, laid
    // side by side from the screen's top left in that order) and `config`, more lines of
    // its configuration.
    NestedCompositor(Kind kind, const std::string& x_display, int outputs = 1,
                     const std::string& config = {});
    // kwin's one output: its logical size and scale (the X window is that size times it).
    struct KwinOutput {
        int width = 1024, height = 768;
        double scale = 1;
    };
    NestedCompositor(const std::string& x_display, const KwinOutput& output);
    ~NestedCompositor();
    NestedCompositor(const NestedCompositor&) = delete;
    NestedCompositor& operator=(const NestedCompositor&) = delete;
    bool Ok() const { return ok_; }
    const std::string& RuntimeDir() const { return runtime_.Path(); }
    const std::string& Socket() const { return socket_; }
    pid_t Pid() const { return pid_; }
    // Runs `arguments` as the compositor's user with its variables (sway's swaymsg, kwin's
    // kscreen-doctor); true when the command ran and exited with 0.
    bool Run(const std::vector<std::string>& arguments) const;

  private:
    NestedCompositor(Kind kind, const std::string& x_display, int outputs,
                     const std::string& config, const KwinOutput& output);
    TestFolder runtime_{"spokes-nested-"};  // its sockets, settings and caches
    Kind kind_;
    pid_t pid_ = -1;
    bool ok_ = false;
    std::string socket_, x_display_;
};

struct Screenshot {
    int width = 0, height = 0;
    std::vector<std::uint32_t> rgb;  // 0xRRGGBB, row by row
    std::uint32_t At(int x, int y) const { return rgb[y * width + x]; }
};

// The pixels of the mapped top-level window named `title` (its client area), or of the
// whole screen when title is empty. Nothing when the server or the window is not there.
std::optional<Screenshot> Capture(const std::string& display, const std::string& title = "");

// Waits until a mapped top-level window with that title exists (true) or the timeout
// passes (false).
bool WaitForWindow(const std::string& display, const std::string& title,
                   std::chrono::milliseconds timeout);
bool WindowExists(const std::string& display, const std::string& title);

// Asks the window to close as a window manager's close button does (WM_DELETE_WINDOW).
bool CloseWindow(const std::string& display, const std::string& title);

// Gives the window's client area a new size, as a user dragging its frame would (a
// maximised window is first restored, as a window manager requires).
bool ResizeWindow(const std::string& display, const std::string& title, int width, int height);

// Moves the pointer to (x, y) of the screen (out of a picture that is to be read back).
bool MovePointer(const std::string& display, int x, int y);

// Moves the pointer to (x, y) of the screen and clicks its first button there; once it
// returns, no client can still take a grab for that click (which may hold the pointer).
bool Click(const std::string& display, int x, int y);

// Destroys the window from this client, as `xdotool windowclose` does: no question asked.
bool DestroyWindow(const std::string& display, const std::string& title);

// Where the top-level window with that title is, as the window manager left it.
struct WindowPlacement {
    int client_x = 0, client_y = 0, client_width = 0, client_height = 0;  // in the root
    int frame_x = 0, frame_y = 0, frame_width = 0, frame_height = 0;      // with decorations
    int screen_width = 0, screen_height = 0;
    std::vector<std::string> states;  // the atom names in _NET_WM_STATE
};
std::optional<WindowPlacement> PlaceOf(const std::string& display, const std::string& title);

// Windows followed by their X id rather than their title, which a terminal may change to
// the program's name or its own. A client window is one the window manager lists in
// _NET_CLIENT_LIST (in the order it took them), or, where none runs, a viewable child of
// the root.
using XWindowId = unsigned long;
std::vector<XWindowId> ClientWindows(const std::string& display);
// The process that says it owns the window (_NET_WM_PID); -1 where it says nothing.
long WindowPid(const std::string& display, XWindowId window);
// The client window that holds the keyboard focus or a window inside it (0 when none does),
// and the focus as the server has it, with its revert-to.
XWindowId FocusedClient(const std::string& display);
inline constexpr int kRevertToPointerRoot = 1, kRevertToParent = 2;  // Xlib's values
struct KeyboardFocus {
    XWindowId window = 0;  // None (0), PointerRoot (1) or a window
    int revert_to = kRevertToParent;
    bool operator==(const KeyboardFocus&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const KeyboardFocus& focus) {
    return os << "window " << focus.window << " (revert-to " << focus.revert_to << ")";
}
std::optional<KeyboardFocus> FocusOf(const std::string& display);
bool SetFocus(const std::string& display, const KeyboardFocus& focus);
// Offers the window the focus as a window manager does (WM_TAKE_FOCUS).
bool OfferFocus(const std::string& display, XWindowId window);
// As the title versions above, of the window with that id.
bool WindowExists(const std::string& display, XWindowId window);
std::optional<WindowPlacement> PlaceOf(const std::string& display, XWindowId window);
bool Uncovered(const std::string& display, XWindowId window);

// A dialog window of `owner`'s (WM_TRANSIENT_FOR names it), as a terminal's own (a paste
// confirmation) would be, made and mapped by the test on a connection of its own; destroyed
// by Close or with the object.
class TransientDialog {
  public:
    TransientDialog(const std::string& display, XWindowId owner);
    ~TransientDialog();
    TransientDialog(const TransientDialog&) = delete;
    TransientDialog& operator=(const TransientDialog&) = delete;
    XWindowId Id() const { return window_; }
    void Close();

  private:
    _XDisplay* display_ = nullptr;
    XWindowId window_ = 0;
};

// A program of the desktop (a terminal emulator, a launcher) run on the X server `display`
// with its standard streams on /dev/null and `environment` added (an empty value unsets
// one), in a process group of its own, ended with that group by the destructor. Its home,
// settings, caches and runtime files (XDG_RUNTIME_DIR: its sockets, its session bus's
// services' files) are in a folder of its own, removed once the group has ended, unless
// `environment` names others.
class DesktopProgram {
  public:
    DesktopProgram(const std::string& display, const std::vector<std::string>& arguments,
                   const std::vector<std::pair<std::string, std::string>>& environment = {});
    ~DesktopProgram();
    DesktopProgram(const DesktopProgram&) = delete;
    DesktopProgram& operator=(const DesktopProgram&) = delete;
    bool Running() const;

  private:
    TestFolder folder_{"spokes-program-"};  // its home, settings, caches and runtime files
    pid_t pid_ = -1;
};

// The variables that have a desktop program (a terminal, KDE's, a compositor, the program
// itself) keep its settings, data, caches and state in `folder`, a test's, made if need be,
// and not in the user's home: the XDG folders, and HOME for what names its files from it.
std::vector<std::pair<std::string, std::string>> PrivateSettingsFolders(const std::string& folder);

// Removes `path` and all in it; again while a service that a desktop program's session bus
// started is still writing its last files there.
void RemoveFolder(const std::string& path);

// Types `text` at the X server's keyboard (xdotool type, no window named), into whatever has
// the focus, as a person types; true when xdotool ran.
bool TypeAtKeyboard(const std::string& display, const std::string& text);
// Presses and releases keys by their X names at the keyboard, one after another (xdotool key:
// "Return", "space", "ctrl+c").
bool PressAtKeyboard(const std::string& display, const std::vector<std::string>& keys);

// The title of the window that has the keyboard focus (the nearest titled window around the
// focus); empty when the focus is on none.
std::string FocusedTitle(const std::string& display);

// Gives the window with that title the keyboard focus, as a window manager that ignores a
// window's wish not to have it would.
bool FocusWindow(const std::string& display, const std::string& title);

// True when the mapped top-level window with that title is on the screen and no window the
// window manager manages that is stacked above it overlaps its frame.
bool Uncovered(const std::string& display, const std::string& title);

// Gives the X server's keyboard focus to its largest viewable top-level window (a nested
// compositor's output, which then passes the keys to its own focused client).
bool FocusLargestWindow(const std::string& display);
