// Inside the window code: what one window system's code (SDL's X11 and Wayland drivers, a
// native Wayland client) implements for the window thread, and the shared part it may call.
//
// The window thread (window_thread.cpp) tries the window systems in the order its
// `window_systems()` gives (the one place that chooses), calling Open on each until one
// opens the window, and reports Open's outcome to InitGraph (opened, or failed and why);
// then Serve until the window is gone, then Destroy. Every call of a backend but Wake is
// made on that one thread. The shared part (window_shared.cpp) calls no backend.
//
// The surface's size: until the program first needs it (asks for it, or draws), the canvas
// follows the window's client area: the backend offers every client size it gets
// (OfferClientSize). At that first need the size is fixed; if the desktop has not yet
// decided the window's size, the program waits for DesktopDecided, at most kDecisionWait
// from when the desktop took the window up (DesktopTookUp) and kTakeUpWait in all. From then
// on a size the backend offers is not taken: the backend shows the
// canvas scaled into its client area (PlaceSurface and ScaleInto in placement.h), and 1:1
// when the size comes back.
#pragma once

#include <chrono>

#include "platform/graph/core/surface.h"

// How an attempt to open the window ended.
enum class Opening {
    Opened,          // the window exists, its client size offered; Serve comes next
    NoWindowSystem,  // nothing of this kind to talk to here: the next window system is tried
    Refused,         // the window system is here but gives no window: the start has failed
};

class WindowBackend {
  public:
    virtual ~WindowBackend() = default;

    // Opens the window, kept off the screen until ShowRequested(), and offers its client
    // size before it returns Opened. It must not wait for the desktop's decision: InitGraph
    // waits on it. Otherwise `why` may be set to one line saying why (a static string, for
    // the user: "Graphics error: ..."), and everything it made is let go.
    virtual Opening Open(const char*& why) = 0;

    // Serves the opened window until the user closes it, another client destroys it, the
    // display is lost, or CloseRequested() holds (checked after every wake-up). Meanwhile:
    // offers each new client size, calls DesktopDecided once the desktop has decided, and
    // after every Wake (and whenever the window must be drawn again) presents the canvas's
    // changes (TakeCanvasChanges) at most once a frame.
    virtual void Serve() = 0;

    // Makes Serve look at the canvas and at CloseRequested soon. Called from any thread and
    // from signal handlers (a fault's stop sequence, which may interrupt the drawing thread
    // anywhere): it allocates nothing and takes no lock of ours, nor one the interrupted
    // thread could hold (SDL's event queue lock is recursive); a write to a pipe or an
    // eventfd is the usual way. It is harmless however late it comes (after Serve has
    // returned, during or after Destroy), so a backend that opened a window is never freed.
    virtual void Wake() = 0;

    // Takes the window off the screen; when it returns, the display server has seen it go.
    // Called after Serve returns, or by the thread when the start was abandoned.
    virtual void Destroy() = 0;
};

// --- The shared part, for the backends (window_shared.cpp) ---

// How long the program's first need of the size waits for the desktop's decision once the
// desktop has taken the window up, and in all: a window manager slow under load may take
// seconds to take it up (while it has not, nothing of the window is seen), then decides at
// once (maximises it as it manages it, mutter), or a moment later (weston, after the first
// picture); one that never says may have decided to leave the size as it is.
inline constexpr std::chrono::milliseconds kDecisionWait{1000};
inline constexpr std::chrono::milliseconds kTakeUpWait{5000};

// The window's client area is now width x height. Until the size is fixed the canvas takes
// it (a fresh black surface, nothing being drawn yet); true when it did.
bool OfferClientSize(int width, int height);

// The desktop has decided the window's size (on X11: a window manager has configured the
// mapped window, or none runs; on Wayland: the configure that follows the first buffer).
// Once is enough; later calls do nothing.
void DesktopDecided();

// The desktop has taken the window up (on X11: a window manager manages it; on Wayland: the
// compositor has configured it), and decides its size from now on. Every backend says it
// once it is so, or says DesktopDecided; later calls do nothing.
void DesktopTookUp();

// True once the program first needs the window (ShowWindow): until then a backend keeps its
// window off the screen, so that it neither covers the terminal nor takes the keyboard while
// the questions are asked. Serve checks it after every wake-up and shows the window once.
bool ShowRequested();
// For the window thread's ShowWindow.
void RequestShow();

// True once the stop sequence asked the window to close: Serve should return.
bool CloseRequested();
// For the window thread: the stop sequence asks for that. Safe in a signal handler.
void RequestClose();

// What TakeCanvasChanges copied.
struct CanvasChanges {
    Rect part;             // in surface pixels; empty when nothing changed
    bool resized = false;  // the mirror took a new size (the canvas's), and all of it was copied
};

// Copies the part of the canvas changed since the last call (all of it when `everything`,
// or when the canvas's size differs from the mirror's, which then takes that size) into
// `mirror`, under the canvas lock, and marks the canvas clean. The mirror is what the window
// shows; a backend converts and hands over the copied part outside the lock.
CanvasChanges TakeCanvasChanges(Surface& mirror, bool everything);
