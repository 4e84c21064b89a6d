#include "runtime/console/window_keys.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "runtime/console/cp866.h"
#include "runtime/posix_io.h"

namespace {

struct Inbox {
    int read_end = -1, write_end = -1;

    Inbox() {
        int ends[2];
        // Both ends non-blocking: a full pipe drops the key, an empty one says so at once.
        if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
        read_end = ends[0];
        write_end = ends[1];
    }
};

// Apart from the inbox, so that a stop before any key (a program without a terminal) makes
// none: nothing is allocated once the turning has begun.
std::atomic<bool> stopped{false};
std::atomic<bool> inbox_made{false};

// Made at first use (a thread-safe static) and never destroyed: the window thread may post
// while the process exits.
Inbox& inbox() {
    static Inbox* made = [] {
        Inbox* const box = new Inbox;
        inbox_made.store(true);
        return box;
    }();
    return *made;
}

}  // namespace

void PostWindowKey(Key key) {
    // The terminal's signal keys: the process gets the signal the terminal would send, and
    // the runtime's handling of it (the terminal restored, the same end) does the rest.
    if (key == CharKey(3) || key == CharKey(28)) {
        kill(getpid(), key == CharKey(3) ? SIGINT : SIGQUIT);
        return;
    }
    if (stopped.load()) return;
    Inbox& box = inbox();
    if (box.write_end < 0) return;
    const int value = static_cast<int>(key);
    // One write of fewer than PIPE_BUF bytes is whole or nothing, so keys never tear.
    RetryOnInterrupt([&] { return write(box.write_end, &value, sizeof value); });
}

void PostWindowText(std::string_view text) {
    constexpr Key kUnknown = CharKey('?');
    std::size_t at = 0;
    while (at < text.size()) {
        Utf8Character character;
        if (!character.Start(static_cast<unsigned char>(text[at++]))) {
            PostWindowKey(kUnknown);
            continue;
        }
        // A byte that breaks a character off starts the next one.
        while (character.Missing() > 0 && at < text.size() &&
               character.Add(static_cast<unsigned char>(text[at])))
            at++;
        PostWindowKey(character.Missing() == 0 ? CharKey(character.Cp866()) : kUnknown);
    }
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
    stopped.store(true);
    if (!inbox_made.load()) return;
    while (TakeWindowKey()) {
    }
}
