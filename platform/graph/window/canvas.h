// The state shared by the drawing calls (the program's thread) and the window thread:
// the off-screen copy and what changed in it since the window last took a copy.
#pragma once

#include <atomic>
#include <mutex>

#include "platform/graph/core/surface.h"

// Mutual exclusion between the one drawing thread, which takes it for every drawing call
// (hundreds of thousands a second), and the window thread, which takes it once a frame.
// The drawing side costs two plain stores and a load: it announces itself in `drawing_`
// and looks at `waiting_`, with no read-modify-write and no fence. The other side pays
// instead, with a memory barrier forced on every thread of the process (membarrier)
// between announcing itself in `waiting_` and looking at `drawing_`: of two threads that
// each announce themselves and then look, at least one sees the other (Dekker's exclusion
// with one fence made heavy). Without membarrier, and under ThreadSanitizer (which cannot
// see the forced barrier), the drawing side's store is sequentially consistent instead.
class CanvasLock {
  public:
    CanvasLock();

    // For every thread, the drawing thread too outside its drawing calls (for example to
    // replace the surface); std::lock_guard works with these.
    void lock();
    void unlock();

    // For the drawing calls only, on one thread.
    void LockForDrawing() {
        if (barrier_ == Barrier::Forced) {
            drawing_.store(true, std::memory_order_relaxed);
            std::atomic_signal_fence(std::memory_order_seq_cst);
        } else {
            drawing_.store(true, std::memory_order_seq_cst);
        }
        if (waiting_.load(std::memory_order_seq_cst)) [[unlikely]]
            give_way();
    }
    void UnlockForDrawing() {
        if (holds_others_) [[unlikely]] {
            holds_others_ = false;
            others_.unlock();
            return;
        }
        drawing_.store(false, std::memory_order_release);
    }

  private:
    enum class Barrier { Forced, Fenced };
    // The drawing side's answer to a waiting holder: wait for it, then hold others_.
    void give_way();

    Barrier barrier_;
    std::mutex others_;  // held by whoever holds the lock through lock()
    std::atomic<bool> drawing_{false};
    std::atomic<bool> waiting_{false};
    bool holds_others_ = false;  // the drawing thread's own: it took others_ instead
};

struct Canvas {
    CanvasLock lock;
    Surface surface;  // guarded by lock
    Rect dirty;       // guarded by lock: changed since the window thread last copied it
    // Set by the window thread once its window shows the surface, cleared when the window
    // is gone; drawing calls wake the window thread only while it is set.
    std::atomic<bool> window_shown{false};
};

// One per process, never destroyed: an exit() on the window thread (Xlib does that when
// the X server goes away) must not free it under a drawing call.
Canvas& TheCanvas();
