// The window thread: the only thread that drives a window system. It opens a maximised
// window, sizes the canvas to the window's client area, and presents the canvas's changes
// until the window closes.
#pragma once

#include <chrono>

enum class WindowStart { Opened, RegistrationFailed, CreationFailed };

// Starts the window thread and waits, at most `timeout`, for it to report. On Opened the
// canvas has the window's surface size and the window shows it. A thread that has not
// answered in time is abandoned (it gives up its window if one comes later) and the start
// counts as CreationFailed. Only the first call starts a thread; later ones give the
// first one's outcome.
WindowStart StartWindow(std::chrono::milliseconds timeout);

// After a failed start: one line that says why, when the reason is known; else null.
const char* WindowStartFailure();

// A drawing call turned a clean canvas dirty: the window thread should present it. Safe
// from any thread; does nothing once the window is gone.
void WakeWindow();

// Asks the window thread to destroy its window and waits at most `timeout` for it. True
// when the window is gone. Takes no lock of ours and only async-signal-safe waits, so a
// fault handler may call it. Does nothing on the window thread itself.
bool CloseWindowNow(std::chrono::milliseconds timeout);

// The program first needs the window: the backend puts it on the screen (it was kept off it
// until now). Safe from any thread; later calls do nothing more.
void ShowWindow();
