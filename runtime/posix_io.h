// The few system-call helpers every floor uses, each safe in a signal handler: a call
// retried when a signal interrupts it, a write of everything, the thread's id and a short
// sleep.
#pragma once

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

// Calls `call` again for as long as it fails with EINTR; returns its last result.
template <typename Call>
auto RetryOnInterrupt(Call call) {
    for (;;) {
        auto result = call();
        if (result != -1 || errno != EINTR) return result;
    }
}

// Writes all of `data`, short writes continued. False when a write failed.
inline bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = RetryOnInterrupt([&] { return write(fd, data, size); });
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The kernel's id of the calling thread.
inline long CurrentThreadId() {
    return syscall(SYS_gettid);
}

// Sleeps about a millisecond (less when a signal comes).
inline void SleepOneMillisecond() {
    const timespec pause{0, 1000000};
    nanosleep(&pause, nullptr);
}
