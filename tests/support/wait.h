// A bounded wait for an event a test cannot be told of: a condition asked again and again
// until it holds, or until a time-out that only a failing test reaches.
#pragma once

#include <chrono>
#include <thread>

// Asks `done` until it holds or `timeout` has passed, pausing `interval` between asks; the
// last answer (asked once more at the deadline, so a slow machine's last chance counts).
template <typename Done>
bool WaitUntil(Done&& done, std::chrono::milliseconds timeout,
               std::chrono::milliseconds interval = std::chrono::milliseconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(interval);
    }
    return done();
}
