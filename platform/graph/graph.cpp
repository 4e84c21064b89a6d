#include "platform/graph/graph.h"

#include <chrono>
#include <mutex>

#include "platform/graph/canvas.h"
#include "platform/graph/window.h"
#include "runtime/errors.h"

namespace {

using std::chrono::milliseconds;

// The drawing state of the program's thread; the canvas holds what the window shares.
struct DrawingState {
    bool open = false;
    int width = 0, height = 0;
    WORD color = 15;
};
DrawingState drawing;

// A window that takes longer than this to appear counts as not created.
constexpr milliseconds kStartTimeout{5000};
// How long the stop sequence waits for the window to go before it writes the report.
constexpr milliseconds kCloseTimeout{1000};
constexpr milliseconds kCloseTimeoutInSignal{200};

void open_surface(int width, int height) {
    drawing.open = true;
    drawing.width = width;
    drawing.height = height;
    drawing.color = 15;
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

// Draws under the canvas lock and wakes the window thread only on the change from clean to
// dirty: one wake-up per presented frame however many calls draw into it.
template <class Draw>
void draw(Draw&& draw_into) {
    if (!drawing.open) not_in_graphics_mode();
    Canvas& canvas = TheCanvas();
    bool wake = false;
    {
        std::lock_guard<std::mutex> hold(canvas.lock);
        const Rect changed = draw_into(canvas.surface, static_cast<std::uint8_t>(drawing.color));
        if (changed.Empty()) return;
        wake = canvas.dirty.Empty();
        canvas.dirty.Include(changed);
    }
    if (wake) WakeWindow();
}

}  // namespace

Canvas& TheCanvas() {
    static Canvas* canvas = new Canvas;
    return *canvas;
}

void InitGraph(SMALLINT& driver, SMALLINT& mode, const char* /*path*/) {
    SetGraphicsExitStep(graphics_exit_step);
    if (!drawing.open) {
        switch (StartWindow(kStartTimeout)) {
            case WindowStart::kOpened:
                break;
            case WindowStart::kRegistrationFailed:
                WriteErrorLine("Window registration failed");
                return;
            case WindowStart::kCreationFailed:
                WriteErrorLine("Window creation failed");
                if (const char* why = WindowStartFailure()) WriteErrorLine(why);
                return;
        }
        Canvas& canvas = TheCanvas();
        std::lock_guard<std::mutex> hold(canvas.lock);
        open_surface(canvas.surface.width, canvas.surface.height);
    }
    drawing.color = 15;
    driver = kDetectedDriver;
    mode = kDetectedMode;
}

void InitGraphHeadless(int width, int height) {
    Canvas& canvas = TheCanvas();
    std::lock_guard<std::mutex> hold(canvas.lock);
    canvas.surface = Surface(width, height);
    canvas.dirty = {};
    open_surface(width, height);
}

const Surface& GraphSurface() {
    return TheCanvas().surface;
}

LONGINT GetMaxX() {
    return drawing.open ? drawing.width - 1 : 0;
}
LONGINT GetMaxY() {
    return drawing.open ? drawing.height - 1 : 0;
}

void SetColor(WORD color) {
    drawing.color = color;
}

void Line(LONGINT x1, LONGINT y1, LONGINT x2, LONGINT y2) {
    draw([&](Surface& surface, std::uint8_t color) {
        return DrawLine(surface, x1, y1, x2, y2, color);
    });
}

void Arc(LONGINT x, LONGINT y, WORD start_angle, WORD end_angle, WORD radius) {
    draw([&](Surface& surface, std::uint8_t color) {
        return DrawArc(surface, x, y, start_angle, end_angle, radius, color);
    });
}
