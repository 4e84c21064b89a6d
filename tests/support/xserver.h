// A private X server for one test, and the pixels of a window read back from it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A private Xvfb: started with -displayfd so it picks a free display, -nolisten tcp, one
// screen of width x height x 24. Ended (and waited for) by the destructor.
class XvfbServer {
  public:
    XvfbServer(int width, int height);
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool Ok() const { return !display_.empty(); }
    const std::string& Display() const { return display_; }  // ":N"
    void Kill();  // end the server now (to test a program losing its X server)

  private:
    pid_t pid_ = -1;
    std::string display_;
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

// Gives the window's client area a new size, as a user dragging its frame would.
bool ResizeWindow(const std::string& display, const std::string& title, int width, int height);
