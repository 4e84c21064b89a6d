#include "platform/graph/window/canvas.h"

#include <linux/membarrier.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

long membarrier(int command) {
    return syscall(SYS_membarrier, command, 0, 0);
}

// The processor's hint that this is a wait loop, where it has one.
inline void spin_pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

}  // namespace

CanvasLock::CanvasLock() : barrier_(Barrier::Fenced) {
#if !defined(__SANITIZE_THREAD__)
    if (membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0) barrier_ = Barrier::Forced;
#endif
}

void CanvasLock::lock() {
    others_.lock();
    waiting_.store(true, std::memory_order_seq_cst);
    // After a successful registration the forced barrier cannot fail.
    if (barrier_ == Barrier::Forced) membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED);
    // A drawing call holds it for microseconds, unless its thread lost the processor.
    for (int spins = 0; drawing_.load(std::memory_order_seq_cst); spins++) {
        if (spins < 1000) {
            spin_pause();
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
