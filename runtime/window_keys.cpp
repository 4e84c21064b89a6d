#include "runtime/window_keys.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "runtime/cp866.h"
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
    // The terminal's signal keys: the process gets the signal the terminal would send, and
    // the runtime's handling of it (the terminal restored, the same end) does the rest.
    if (key == CharKey(3) || key == CharKey(28)) {
        kill(getpid(), key == CharKey(3) ? SIGINT : SIGQUIT);
        return;
    }
    Inbox& box = inbox();
    if (box.write_end < 0 || box.stopped.load()) return;
    const int value = static_cast<int>(key);
    // One write of fewer than PIPE_BUF bytes is whole or nothing, so keys never tear.
    RetryOnInterrupt([&] { return write(box.write_end, &value, sizeof value); });
}

void PostWindowText(std::string_view text) {
    constexpr Key kUnknown = CharKey('?');
    std::size_t at = 0;
    while (at < text.size()) {
        const auto lead = static_cast<unsigned char>(text[at++]);
        int continuations;
        char32_t character;
        char32_t smallest;  // anything below is an overlong form
        if (lead < 0x80) {
            continuations = 0, character = lead, smallest = 0;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            continuations = 1, character = lead & 0x1F, smallest = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            continuations = 2, character = lead & 0x0F, smallest = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            continuations = 3, character = lead & 0x07, smallest = 0x10000;
        } else {
            PostWindowKey(kUnknown);
            continue;
        }
        bool whole = true;
        for (int i = 0; i < continuations && whole; i++) {
            if (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
                character = (character << 6) | (static_cast<unsigned char>(text[at++]) & 0x3F);
            else
                whole = false;  // the byte that broke it off starts the next character
        }
        PostWindowKey(whole && character >= smallest ? CharKey(UnicodeToCp866(character))
                                                     : kUnknown);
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
    Inbox& box = inbox();
    box.stopped.store(true);
    while (TakeWindowKey()) {
    }
}
