#include "platform/graph/graph.h"

#include <algorithm>
#include <chrono>
#include <mutex>

#include "platform/graph/window/canvas.h"
#include "platform/graph/window/window.h"
#include "platform/graph/window/window_shared.h"
#include "runtime/errors/errors.h"

namespace {

using std::chrono::milliseconds;

// The drawing state of the program's thread; the canvas holds what the window shares.
struct DrawingState {
    bool open = false;   // InitGraph succeeded
    bool sized = false;  // the surface's size is fixed: width and height hold it
    int width = 0, height = 0;
    WORD color = 15;
    Canvas* canvas = nullptr;  // TheCanvas(), kept at hand for the drawing calls
};
DrawingState drawing;

// A window that takes longer than this to appear counts as not created.
constexpr milliseconds kStartTimeout{5000};
// How long the stop sequence waits for the window to go before it writes the report.
constexpr milliseconds kCloseTimeout{1000};
constexpr milliseconds kCloseTimeoutInSignal{200};

void open_surface() {
    drawing.open = true;
    drawing.color = 15;
    drawing.canvas = &TheCanvas();
}

// The window's surface follows its client area until the program first needs its size (it
// asks for it or draws); then it is fixed.
[[gnu::noinline]] void take_size() {
    ShowWindow();
    const WindowSize size = FixWindowSize();
    drawing.width = size.width;
    drawing.height = size.height;
    drawing.sized = true;
}

// With a run-time error pending the window goes before the report is written; otherwise it
// stays until the process ends.
void graphics_exit_step(bool from_signal) {
    if (Errors.ErrorCode == 0 && Errors.ErrorAddr == 0) return;
    CloseWindowNow(from_signal ? kCloseTimeoutInSignal : kCloseTimeout);
}

[[noreturn]] void not_in_graphics_mode() {
    WriteErrorLine("Error: Not in graphics mode (use InitGraph and test GraphResult afterwards)");
    Halt(1);
}

// The drawing calls hold the canvas lock and add what they changed to the changed area,
// waking the window thread only on the change from clean to dirty: one wake-up per
// presented frame however many calls draw into it.
[[gnu::always_inline]] inline Canvas& begin_drawing() {
    if (!drawing.sized) [[unlikely]] {
        if (!drawing.open) not_in_graphics_mode();
        take_size();
    }
    Canvas& canvas = *drawing.canvas;
    canvas.lock.LockForDrawing();
    return canvas;
}

// Rect::Include, with the common case (a visible change to an area already changed this
// frame) first; true on the change from clean to dirty.
[[gnu::always_inline]] inline bool note_change(Canvas& canvas, const Rect& changed) {
    if (changed.Empty()) [[unlikely]]
        return false;
    Rect& dirty = canvas.dirty;
    if (dirty.Empty()) [[unlikely]] {
        dirty = changed;
        return true;
    }
    dirty.left = std::min(dirty.left, changed.left);
    dirty.top = std::min(dirty.top, changed.top);
    dirty.right = std::max(dirty.right, changed.right);
    dirty.bottom = std::max(dirty.bottom, changed.bottom);
    return false;
}

[[gnu::always_inline]] inline void end_drawing(Canvas& canvas, bool wake) {
    canvas.lock.UnlockForDrawing();
    if (wake) WakeWindow();
}

// Lines that leave the surface, kept out of Line so that its common path stays short.
[[gnu::noinline]] bool clipped_line(Canvas& canvas, LONGINT x1, LONGINT y1, LONGINT x2,
                                    LONGINT y2) {
    return note_change(canvas, line_detail::DrawClipped(canvas.surface, x1, y1, x2, y2,
                                                        static_cast<std::uint8_t>(drawing.color)));
}

}  // namespace

void InitGraph(SMALLINT& driver, SMALLINT& mode, const char* /*path*/) {
    SetGraphicsExitStep(graphics_exit_step);
    if (!drawing.open) {
        switch (StartWindow(kStartTimeout)) {
            case WindowStart::Opened:
                break;
            case WindowStart::RegistrationFailed:
                WriteErrorLine("Window registration failed");
                if (const char* why = WindowStartFailure()) WriteErrorLine(why);
                return;
            case WindowStart::CreationFailed:
                WriteErrorLine("Window creation failed");
                if (const char* why = WindowStartFailure()) WriteErrorLine(why);
                return;
        }
        open_surface();
    }
    drawing.color = 15;
    driver = kDetectedDriver;
    mode = kDetectedMode;
}

void InitGraphHeadless(int width, int height) {
    Canvas& canvas = TheCanvas();
    std::lock_guard hold(canvas.lock);
    canvas.surface = Surface(width, height);
    canvas.dirty = {};
    open_surface();
    drawing.width = width;
    drawing.height = height;
    drawing.sized = true;
}

const Surface& GraphSurface() {
    return TheCanvas().surface;
}

LONGINT GetMaxX() {
    if (!drawing.open) return 0;
    if (!drawing.sized) take_size();
    return drawing.width - 1;
}
LONGINT GetMaxY() {
    if (!drawing.open) return 0;
    if (!drawing.sized) take_size();
    return drawing.height - 1;
}

void SetColor(WORD color) {
    drawing.color = color;
}

void Line(LONGINT x1, LONGINT y1, LONGINT x2, LONGINT y2) {
    Canvas& canvas = begin_drawing();
    Rect changed;
    const bool wake = line_detail::DrawOnSurface(canvas.surface, x1, y1, x2, y2,
                                                 static_cast<std::uint8_t>(drawing.color), changed)
                          ? note_change(canvas, changed)
                          : clipped_line(canvas, x1, y1, x2, y2);
    end_drawing(canvas, wake);
}

void Arc(LONGINT x, LONGINT y, WORD start_angle, WORD end_angle, WORD radius) {
    Canvas& canvas = begin_drawing();
    const bool wake =
        note_change(canvas, DrawArc(canvas.surface, x, y, start_angle, end_angle, radius,
                                    static_cast<std::uint8_t>(drawing.color)));
    end_drawing(canvas, wake);
}
