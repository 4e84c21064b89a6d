#include "runtime/window_keys.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>

#include "runtime/posix_io.h"

namespace {

struct Inbox {
    int read_end = -1, write_end = -1;
    std::atomic<bool> stopped{false};

    Inbox() {
        int ends[2];
        // Both ends non-blocking: a full pipe drops the key, an empty one says so at once.
        if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
        read_end = ends[0];
        write_end = ends[1];
    }
};

// Made at first use (a thread-safe static) and never destroyed: the window thread may post
// while the process exits.
Inbox& inbox() {
    static Inbox* made = new Inbox;
    return *made;
}

}  // namespace

void PostWindowKey(Key key) {
    Inbox& box = inbox();
    if (box.write_end < 0 || box.stopped.load()) return;
    const int value = static_cast<int>(key);
    // One write of fewer than PIPE_BUF bytes is whole or nothing, so keys never tear.
    RetryOnInterrupt([&] { return write(box.write_end, &value, sizeof value); });
}

int WindowKeysFd() {
    return inbox().read_end;
}

std::optional<Key> TakeWindowKey() {
    Inbox& box = inbox();
    if (box.read_end < 0) return std::nullopt;
    int value = 0;
    if (RetryOnInterrupt([&] { return read(box.read_end, &value, sizeof value); }) !=
        static_cast<ssize_t>(sizeof value))
        return std::nullopt;
    return static_cast<Key>(value);
}

void StopWindowKeys() {
    Inbox& box = inbox();
    box.stopped.store(true);
    while (TakeWindowKey()) {
    }
}
