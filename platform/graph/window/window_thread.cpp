// The window thread: it chooses the window system, opens the window through it, reports to
// InitGraph and serves the window until it is gone. Only this thread calls a window system,
// but for the wake-ups, which the drawing thread and signal handlers send.
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/graph/window/canvas.h"
#include "platform/graph/window/sdl/window_sdl.h"
#include "platform/graph/window/wayland/window_wayland.h"
#include "platform/graph/window/window.h"
#include "platform/graph/window/window_backend.h"
#include "runtime/environment.h"
#include "runtime/errors/errors.h"
#include "runtime/posix_io.h"

namespace {

enum class Phase { Starting, Opened, RegistrationFailed, CreationFailed };

// What the window thread and the others share besides the canvas. Never destroyed, for the
// same reason as the canvas.
struct ThreadState {
    std::mutex lock;
    std::condition_variable reported;
    bool started = false;                          // guarded by lock: one window thread at most
    Phase phase = Phase::Starting;                 // guarded by lock
    const char* why = nullptr;                     // guarded by lock: a failure's one-line reason
    bool abandoned = false;                        // guarded by lock: InitGraph stopped waiting
    std::atomic<WindowBackend*> backend{nullptr};  // set once its window is open
    std::atomic<bool> window_gone{false};
    std::atomic<long> thread_id{0};
    char no_display[192] = {};  // the window thread's, until it reports: why, with no display
};

ThreadState& thread_state() {
    static ThreadState* shared = new ThreadState;
    return *shared;
}

// The window thread computes nothing that may trap, whatever the creating thread unmasked.
// Other processors start a thread with every exception masked, and nothing unmasks them.
void mask_float_exceptions() {
#if defined(__x86_64__) || defined(__i386__)
    std::uint16_t control_word;
    asm volatile("fnstcw %0" : "=m"(control_word));
    control_word |= 0x3F;
    asm volatile("fnclex\n\tfldcw %0" : : "m"(control_word));
    std::uint32_t mxcsr;
    asm volatile("stmxcsr %0" : "=m"(mxcsr));
    mxcsr = (mxcsr | 0x1F80) & ~0x3Fu;
    asm volatile("ldmxcsr %0" : : "m"(mxcsr));
#endif
}

void report(Phase phase, const char* why = nullptr) {
    ThreadState& shared = thread_state();
    std::lock_guard<std::mutex> hold(shared.lock);
    shared.phase = phase;
    shared.why = why;
    shared.reported.notify_all();
}

using BackendMaker = std::unique_ptr<WindowBackend> (*)();

// The window systems to try, in order; the first that opens the window serves it. A
// Wayland compositor is spoken to natively unless the user chose one of SDL's drivers: SDL
// 2.26 presents the whole window through a GL texture at every change, and through
// XWayland a scaled output shows the picture blurred.
std::vector<BackendMaker> window_systems() {
    if (ChosenSdlDriver().empty() && VariableSet("WAYLAND_DISPLAY"))
        return {MakeWaylandWindow, MakeSdlWindow};
    return {MakeSdlWindow};
}

// No window system answered and none said why: the display is missing or out of reach.
const char* no_display_reason() {
    char* line = thread_state().no_display;
    const std::size_t size = sizeof thread_state().no_display;
    const bool x = VariableSet("DISPLAY"), wayland = VariableSet("WAYLAND_DISPLAY");
    if (!x && !wayland)
        return "Graphics error: no display: neither DISPLAY nor WAYLAND_DISPLAY is set";
    if (x && wayland)
        std::snprintf(line, size,
                      "Graphics error: no display: cannot reach the X display %s nor the Wayland "
                      "display %s",
                      std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"));
    else if (x)
        std::snprintf(line, size, "Graphics error: no display: cannot reach the X display %s",
                      std::getenv("DISPLAY"));
    else
        std::snprintf(line, size, "Graphics error: no display: cannot reach the Wayland display %s",
                      std::getenv("WAYLAND_DISPLAY"));
    return line;
}

// Tries each window system until one opens the window; null when none did, with the
// phase to report and maybe why.
WindowBackend* open_window(Phase& failure, const char*& why) {
    failure = Phase::RegistrationFailed;
    for (const BackendMaker make : window_systems()) {
        std::unique_ptr<WindowBackend> backend = make();
        const char* reason = nullptr;
        switch (backend->Open(reason)) {
            case Opening::Opened:
                return backend.release();  // never freed: a late Wake may still reach it
            case Opening::NoWindowSystem:
                if (reason != nullptr) why = reason;
                break;
            case Opening::Refused:
                failure = Phase::CreationFailed;
                why = reason;
                return nullptr;
        }
    }
    if (why == nullptr) why = no_display_reason();
    return nullptr;
}

// Ends the thread's part once no window is coming or the window is gone: nobody waits for
// the desktop's decision any more.
void window_done() {
    thread_state().window_gone.store(true);
    DesktopDecided();
}

void run_window_thread() {
    ThreadState& shared = thread_state();
    shared.thread_id.store(CurrentThreadId());
    PrepareThreadForFaults();
    mask_float_exceptions();

    Phase failure;
    const char* why = nullptr;
    WindowBackend* const backend = open_window(failure, why);
    if (backend == nullptr) {
        window_done();
        report(failure, why);
        return;
    }
    shared.backend.store(backend);

    Canvas& canvas = TheCanvas();
    {
        std::unique_lock<std::mutex> hold(shared.lock);
        if (shared.abandoned) {
            hold.unlock();
            backend->Destroy();
            window_done();
            return;
        }
        canvas.window_shown.store(true);
        shared.phase = Phase::Opened;
        shared.reported.notify_all();
    }

    backend->Serve();

    canvas.window_shown.store(false);
    backend->Destroy();
    window_done();
}

std::int64_t monotonic_ms() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Where no session bus is named nor found in its usual place ($XDG_RUNTIME_DIR/bus),
// libdbus (under SDL's screensaver and input-method calls, and GLib under libdecor) would
// start one through dbus-launch, and that bus outlives the program. An address no library
// can connect to says there is none. It is set before the window thread starts, while no
// other thread reads the environment; a bus that is there is used as it is.
void keep_off_autolaunched_bus() {
    if (VariableSet("DBUS_SESSION_BUS_ADDRESS")) return;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr) {
        struct stat bus;
        const std::string path = std::string(runtime) + "/bus";
        if (stat(path.c_str(), &bus) == 0 && S_ISSOCK(bus.st_mode)) return;
    }
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
}

void wake_backend() {
    if (WindowBackend* backend = thread_state().backend.load()) backend->Wake();
}

}  // namespace

WindowStart StartWindow(std::chrono::milliseconds timeout) {
    ThreadState& shared = thread_state();
    std::unique_lock<std::mutex> hold(shared.lock);
    // A second start answers as the first did: a window system is started once per process.
    if (!shared.started) {
        keep_off_autolaunched_bus();
        try {
            std::thread(run_window_thread).detach();
        } catch (...) {
            return WindowStart::CreationFailed;
        }
        shared.started = true;
    }
    shared.reported.wait_for(hold, timeout, [&] { return shared.phase != Phase::Starting; });
    switch (shared.phase) {
        case Phase::Opened:
            return WindowStart::Opened;
        case Phase::RegistrationFailed:
            return WindowStart::RegistrationFailed;
        case Phase::CreationFailed:
            return WindowStart::CreationFailed;
        case Phase::Starting:
            break;
    }
    shared.abandoned = true;
    return WindowStart::CreationFailed;
}

const char* WindowStartFailure() {
    ThreadState& shared = thread_state();
    std::lock_guard<std::mutex> hold(shared.lock);
    return shared.why;
}

void WakeWindow() {
    if (TheCanvas().window_shown.load()) wake_backend();
}

void ShowWindow() {
    RequestShow();
    wake_backend();
}

bool CloseWindowNow(std::chrono::milliseconds timeout) {
    ThreadState& shared = thread_state();
    // No lock of ours is taken below, so the same path serves a fault handler; the wake-up
    // takes no lock another thread holds across a call (see WindowBackend::Wake).
    if (!TheCanvas().window_shown.load() || shared.window_gone.load()) return true;
    if (shared.thread_id.load() == CurrentThreadId()) return false;
    RequestClose();
    wake_backend();
    const std::int64_t deadline = monotonic_ms() + timeout.count();
    while (!shared.window_gone.load()) {
        if (monotonic_ms() >= deadline) return false;
        SleepOneMillisecond();
    }
    return true;
}
