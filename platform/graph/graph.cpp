#include "platform/graph/graph.h"

#include <linux/membarrier.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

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
    Canvas* canvas = nullptr;  // TheCanvas(), kept at hand for the drawing calls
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
    drawing.canvas = &TheCanvas();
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
[[gnu::always_inline]] inline void draw(Draw&& draw_into) {
    if (!drawing.open) [[unlikely]]
        not_in_graphics_mode();
    Canvas& canvas = *drawing.canvas;
    canvas.lock.LockForDrawing();
    const Rect changed = draw_into(canvas.surface, static_cast<std::uint8_t>(drawing.color));
    const bool wake = canvas.dirty.Empty() && !changed.Empty();
    canvas.dirty.Include(changed);
    canvas.lock.UnlockForDrawing();
    if (wake) WakeWindow();
}

long membarrier(int command) {
    return syscall(SYS_membarrier, command, 0, 0);
}

}  // namespace

CanvasLock::CanvasLock()
    : barrier_(membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0 ? Barrier::kForced
                                                                          : Barrier::kFenced) {}

void CanvasLock::lock() {
    others_.lock();
    waiting_.store(true, std::memory_order_relaxed);
    // After a successful registration the forced barrier cannot fail.
    if (barrier_ == Barrier::kForced) {
        membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED);
    } else {
        std::atomic_thread_fence(std::memory_order_seq_cst);
    }
    // A drawing call holds it for microseconds, unless its thread lost the processor.
    for (int spins = 0; drawing_.load(std::memory_order_acquire); spins++) {
        if (spins < 1000) {
            __builtin_ia32_pause();
        } else {
            sched_yield();
        }
    }
}

void CanvasLock::unlock() {
    waiting_.store(false, std::memory_order_release);
    others_.unlock();
}

void CanvasLock::give_way() {
    drawing_.store(false, std::memory_order_release);
    others_.lock();
    holds_others_ = true;
}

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
                return;
        }
        Canvas& canvas = TheCanvas();
        std::lock_guard hold(canvas.lock);
        open_surface(canvas.surface.width, canvas.surface.height);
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
