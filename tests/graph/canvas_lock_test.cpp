// The canvas lock between one thread of many short drawing holds and one of occasional
// holds through lock(): each side changes a pair of counters in two steps inside its hold
// and checks at the start of its hold that the other left them equal. An overlap shows as
// an unequal pair, a missed wake-up as a hang.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/graph/window/canvas.h"

namespace {

// A little work between the two steps, so that an overlap has time to show.
void pause_a_little() {
    for (int i = 0; i < 20; i++) asm volatile("");
}

TEST(CanvasLock, DrawingHoldsAndOtherHoldsNeverOverlap) {
    CanvasLock lock;
    std::int64_t first = 0, second = 0;  // guarded by lock
    std::atomic<bool> done{false};
    std::atomic<long> unequal_seen_by_other{0}, other_holds{0};

    std::thread other([&] {
        while (!done.load()) {
            std::lock_guard hold(lock);
            if (first != second) unequal_seen_by_other++;
            first++;
            pause_a_little();
            second++;
            other_holds++;
        }
    });

    // Drawing holds until the other thread has come in many times between them.
    while (other_holds.load() == 0) std::this_thread::yield();
    long unequal_seen_by_drawing = 0, drawing_holds = 0;
    while (other_holds.load() < 20000 || drawing_holds < 2'000'000) {
        lock.LockForDrawing();
        if (first != second) unequal_seen_by_drawing++;
        first += 2;
        pause_a_little();
        second += 2;
        lock.UnlockForDrawing();
        drawing_holds++;
    }
    done.store(true);
    other.join();

    EXPECT_EQ(unequal_seen_by_drawing, 0);
    EXPECT_EQ(unequal_seen_by_other.load(), 0);
    EXPECT_EQ(first, second);
}

}  // namespace
