// What every window system's code shares with the window thread and the drawing thread:
// the surface's size until it is fixed, the desktop's decision, the request to close, and the
// copy of the canvas's changes. It calls no window system.
#include "platform/graph/window/window_shared.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "platform/graph/window/canvas.h"
#include "platform/graph/window/window_backend.h"

namespace {

// The size's decision and the requests to show and to close. Never destroyed, for the same
// reason as the canvas.
struct SizeAndRequests {
    std::mutex lock;
    std::condition_variable decision;
    bool decided = false;                                           // guarded by lock
    std::optional<std::chrono::steady_clock::time_point> taken_up;  // guarded by lock
    bool size_fixed = false;                                        // guarded by the canvas lock
    std::atomic<bool> show_requested{false};
    std::atomic<bool> close_requested{false};
};

SizeAndRequests& size_and_requests() {
    static SizeAndRequests* shared = new SizeAndRequests;
    return *shared;
}

}  // namespace

bool OfferClientSize(int width, int height) {
    if (width <= 0 || height <= 0) return false;
    Canvas& canvas = TheCanvas();
    std::lock_guard hold(canvas.lock);
    if (size_and_requests().size_fixed) return false;
    if (canvas.surface.width != width || canvas.surface.height != height)
        canvas.surface = Surface(width, height);
    canvas.dirty = {};
    return true;
}

void DesktopDecided() {
    SizeAndRequests& shared = size_and_requests();
    std::lock_guard hold(shared.lock);
    shared.decided = true;
    shared.decision.notify_all();
}

void DesktopTookUp() {
    SizeAndRequests& shared = size_and_requests();
    std::lock_guard hold(shared.lock);
    if (shared.taken_up) return;
    shared.taken_up = std::chrono::steady_clock::now();
    shared.decision.notify_all();
}

WindowSize FixWindowSize() {
    SizeAndRequests& shared = size_and_requests();
    {
        std::unique_lock hold(shared.lock);
        const auto need = std::chrono::steady_clock::now();
        const auto last = need + kTakeUpWait;
        shared.decision.wait_until(hold, last,
                                   [&] { return shared.decided || shared.taken_up.has_value(); });
        if (!shared.decided && shared.taken_up)
            shared.decision.wait_until(
                hold, std::min(last, std::max(need, *shared.taken_up) + kDecisionWait),
                [&] { return shared.decided; });
    }
    Canvas& canvas = TheCanvas();
    std::lock_guard hold(canvas.lock);
    shared.size_fixed = true;
    return {canvas.surface.width, canvas.surface.height};
}

void RequestShow() {
    size_and_requests().show_requested.store(true);
}

bool ShowRequested() {
    return size_and_requests().show_requested.load();
}

void RequestClose() {
    size_and_requests().close_requested.store(true);
}

bool CloseRequested() {
    return size_and_requests().close_requested.load();
}

CanvasChanges TakeCanvasChanges(Surface& mirror, bool everything) {
    Canvas& canvas = TheCanvas();
    CanvasChanges changes;
    std::lock_guard hold(canvas.lock);
    const Surface& surface = canvas.surface;
    if (mirror.width != surface.width || mirror.height != surface.height) {
        mirror = Surface(surface.width, surface.height);
        changes.resized = everything = true;
    }
    const Rect part = everything ? Rect{0, 0, surface.width, surface.height} : canvas.dirty;
    canvas.dirty = {};
    for (int y = part.top; y < part.bottom; y++) {
        const std::size_t row = static_cast<std::size_t>(y) * surface.width;
        std::copy(surface.pixels.begin() + row + part.left,
                  surface.pixels.begin() + row + part.right,
                  mirror.pixels.begin() + row + part.left);
    }
    changes.part = part;
    return changes;
}
