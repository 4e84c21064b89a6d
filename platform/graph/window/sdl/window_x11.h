// The X11 side of the SDL window, asked of Xlib directly: the handling of a lost connection
// and of a window destroyed under us, whether a window manager runs, why a screen cannot be
// drawn on, and the window's image in shared memory.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

// Ends the program in one line when the connection to the X server is lost.
void WatchXConnection();

// Takes protocol errors about `window` (of `display`) as its destruction by another client.
void WatchXWindow(Display* display, Window window);

// False once another client has destroyed the watched window (asks the server when it has
// not yet said so).
bool XWindowExists(Display* display);

// The watched window is ours to destroy now: later errors about it are no news.
void ForgetXWindow();

// Says in the window's WM_HINTS that it takes no keyboard input (ICCCM's input False), with
// the window its own group's leader, keeping what else the hints hold and the WM_TAKE_FOCUS
// that SDL puts in WM_PROTOCOLS (without it mutter focuses a window of its own on a click,
// and i3 the window): window managers then leave the keyboard where it is when the window is
// mapped or clicked. Before the window is mapped.
void XDeclineKeyboard(Display* display, Window window);

// Asks the window manager to put the mapped window above every other (_NET_RESTACK_WINDOW,
// as a pager asks), without giving it the keyboard.
void XAskRaise(Display* display, Window window);

// Where the keyboard goes back to when the window manager offers the window the focus
// (WM_TAKE_FOCUS): declined, it would go to whatever the manager falls back on (openbox's own
// window, after a dialog of the terminal's closed as the window mapped). It goes to the
// window that had the focus when the window was shown, or, gone, to the window that one was
// a dialog of; else to the one that had it when the window was made (the terminal, which the
// program was just started from), or its dialog's owner; else to the terminal the program runs
// in (WINDOWID, which most terminals set). Only a client's window counts: a manager may have
// put the focus on its own window already when the window is shown. Unless the focus is
// within that window or this one already.
class XFocusReturn {
  public:
    // Where the keyboard is now: called when the window is made, and before it is mapped.
    void Note(Display* display);
    // True when `event` was such an offer (handled).
    bool Offered(Display* display, const XEvent& event) const;

  private:
    // A focus within a client's window, and what that was a dialog of; None where not.
    struct Place {
        Window focus = 0, owner = 0;
    };
    Place made_, shown_;
    int noted_ = 0;
};

// The screen number DISPLAY names ("host:display.screen"); 0 when it names none.
int XScreenNamed();

// A window manager holds the ICCCM selection WM_S<screen> of the screen it manages.
bool XWindowManagerRuns(Display* display);

// Why nothing can be drawn on this X screen, when its visual is the reason; else null.
// Asked on a connection of its own when `display` is null.
const char* XVisualProblem(Display* display);

// Tells, from the X events about a mapped window, its client size and when the window
// manager has decided it.
class XSizeDecision {
  public:
    // What one event told.
    struct News {
        bool resized = false;  // the client area has a new size
        bool decided = false;  // the window manager has decided it, just now
    };

    // From the window's state as the server has it now; events generated before this are
    // stale and ignored. Decided at once where no window manager runs.
    void Start(Display* display, Window window);
    News Note(const XEvent& event);
    bool Decided() const { return decided_; }
    bool Managed() const { return managed_; }  // the window manager has taken it up
    int Width() const { return width_; }
    int Height() const { return height_; }

  private:
    bool managed() const;
    bool fills_work_area() const;

    Display* display_ = nullptr;
    Window window_ = 0;
    unsigned long start_serial_ = 0;
    Atom wm_state_ = 0, frame_extents_ = 0;
    bool managed_ = false, decided_ = false;
    bool maximises_ = true;  // the manager maximises windows; a tiler's size is its first
    int width_ = 0, height_ = 0;
};

// The window's picture in memory shared with the X server (MIT-SHM), one image of the whole
// screen's size: a window manager's resize needs no new one (SDL's own window surface is made
// anew at every size), and its pages can be touched on both sides before the window is shown,
// so that the first picture costs no page faults (about 4000 at 1920 x 1080, 10 to 40 us
// each on a virtual machine).
class XSharedImage {
  public:
    // False where the server offers no shared memory (a remote display) or the window's
    // visual has no red, green and blue masks of at most 8 bits each (true or direct colour,
    // whose default colour map Xvfb's and most servers' is the identity, as SDL takes it):
    // SDL's surface is used then.
    bool Create(Display* display, Window window);
    // Touches every page of the image in this process and in the server's (which reads the
    // screen into it), leaving it black. While the window is still hidden.
    void Warm();
    bool Ready() const { return image_ != nullptr; }
    int Width() const;
    int Height() const;
    int Pitch() const;
    int BytesPerPixel() const;
    unsigned char* Pixels() const;
    // The visual's pixel value for a colour.
    unsigned long Pixel(unsigned red, unsigned green, unsigned blue) const;
    // Hands the window's part (x, y, width, height) to the server; it has read it when this
    // returns, so the image may be written again.
    void Put(int x, int y, int width, int height);
    // Lets go of the image on both sides.
    void Release();

  private:
    Display* display_ = nullptr;
    Window window_ = 0;
    GC gc_ = nullptr;
    XImage* image_ = nullptr;
    XShmSegmentInfo segment_{};
};
