// The key decoder. Sequences decoded (ESC = 27; CSI = ESC [; SS3 = ESC O; ";n" modifier
// parameters are accepted and ignored):
//   CSI A / B / C / D, SS3 A / B / C / D          Up, Down, Right, Left
//   CSI H, CSI F, SS3 H, SS3 F                     Home, End
//   CSI 1~ and CSI 7~, CSI 4~ and CSI 8~           Home, End (VT220, rxvt)
//   CSI 2~, CSI 3~, CSI 5~, CSI 6~                 Insert, Delete, Page Up, Page Down
//   SS3 P..S, CSI P..S, CSI [A..E (Linux console)  F1..F4 (F5)
//   CSI 11~..15~, 17~..21~, 23~, 24~               F1..F5, F6..F10, F11, F12
//   SS3 M, SS3 o                                    keypad Enter and "/" (application mode)
//   SS3 j k l m n p..y X                            keypad * + , - . 0..9 = (application mode)
//   CSI row ; column R, while awaited                 the cursor's place (Key::CursorReport)
//   ESC followed by silence (kSequenceTimeoutMs), or by a byte that starts no sequence: Esc
// Single bytes: DEL (127) and BS (8) are Backspace; CR is Enter, and so is LF, because keys
// typed ahead while the terminal was still in its cooked mode had CR turned into LF there;
// every other byte below 128 is its character. Beyond ASCII a UTF-8 character (or one byte of a
// single-byte code set) becomes its CP866 byte, or "?" when CP866 has none. Where a key
// begins, a key typed into the graphics window (runtime/window_keys.h) is given as posted.
#include "platform/terminal/key_decoder.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>

#include "runtime/console/cp866.h"
#include "runtime/console/window_keys.h"
#include "runtime/posix_io.h"

int FdByteSource::next(int timeout_ms, int window_keys_fd) {
    if (start_ < end_) return buffer_[start_++];
    if (ended_) return kEnded;
    // Unused places hold -1, which poll skips.
    pollfd watched[3] = {{fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}, {window_keys_fd, POLLIN, 0}};
    const int ready = RetryOnInterrupt([&] { return poll(watched, 3, timeout_ms); });
    if (ready == 0) return kTimedOut;
    if (wake_fd_ >= 0 && (watched[1].revents & POLLIN) != 0) {
        unsigned char drained[16];
        while (read(wake_fd_, drained, sizeof drained) > 0) {
        }
        return kResumed;
    }
    // Bytes that are already there were typed first.
    if ((watched[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0 &&
        (watched[2].revents & POLLIN) != 0)
        return kWindowKey;
    const ssize_t n = RetryOnInterrupt([&] { return read(fd_, buffer_, sizeof buffer_); });
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return kTimedOut;
    if (n <= 0) {
        // End of file, or a terminal that has hung up (EIO): no more keys will come.
        ended_ = true;
        return kEnded;
    }
    start_ = 1;
    end_ = static_cast<std::size_t>(n);
    return buffer_[0];
}

int KeyDecoder::next_byte(int timeout_ms) {
    if (pushed_back_ >= 0) {
        const int byte = pushed_back_;
        pushed_back_ = -1;
        return byte;
    }
    const int byte = source_.Next(timeout_ms);
    if (byte == ByteSource::kResumed && timeout_ms >= 0) {
        // Inside a sequence: taken as the silence that ends it, and given afterwards.
        resumed_ = true;
        return ByteSource::kTimedOut;
    }
    return byte;
}

Key KeyDecoder::Next() {
    return NextWithin(-1).value_or(Key::EndOfInput);
}

std::optional<Key> KeyDecoder::NextWithin(int timeout_ms) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
    Key key;
    for (;;) {
        if (resumed_) {
            resumed_ = false;
            return Key::Resumed;
        }
        int byte;
        if (pushed_back_ >= 0) {
            byte = next_byte(-1);
        } else if (timeout_ms < 0) {
            byte = source_.NextBetweenKeys(-1);
        } else {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            byte = source_.NextBetweenKeys(static_cast<int>(std::max<long>(left.count(), 0)));
        }
        if (byte == ByteSource::kWindowKey) {
            if (const std::optional<Key> posted = TakeWindowKey()) return posted;
            continue;  // dropped meanwhile (StopWindowKeys)
        }
        if (byte == ByteSource::kEnded) return Key::EndOfInput;
        if (byte == ByteSource::kResumed) return Key::Resumed;
        if (byte < 0) {
            if (timeout_ms >= 0) return std::nullopt;
            continue;
        }
        if (byte == 27) {
            if (after_escape(key)) return key;
            continue;
        }
        if (byte == 127 || byte == 8) {
            key = kBackspace;
        } else if (byte == '\n') {
            key = kEnter;
        } else if (byte < 128) {
            key = CharKey(static_cast<unsigned char>(byte));
        } else if (encoding_.utf8) {
            key = utf8_character(byte);
        } else {
            key = CharKey(encoding_.upper_half[byte - 128]);
        }
        return key;
    }
}

bool KeyDecoder::after_escape(Key& key) {
    const int byte = next_byte(kSequenceTimeoutMs);
    if (byte == '[') return control_sequence(key);
    if (byte == 'O') return single_shift(key);
    if (byte >= 0) unread(byte);
    key = kEscape;
    return true;
}

namespace {

bool is_parameter(int byte) {
    return byte >= 0x30 && byte <= 0x3F;
}
bool is_intermediate(int byte) {
    return byte >= 0x20 && byte <= 0x2F;
}
bool is_final(int byte) {
    return byte >= 0x40 && byte <= 0x7E;
}

// A sequence's last byte or number, and its key.
struct KeyCode {
    int code;
    Key key;
};

// The keys that CSI and SS3 sequences share by their final byte.
constexpr KeyCode kFinalKeys[] = {
    {'A', Key::Up},  {'B', Key::Down}, {'C', Key::Right}, {'D', Key::Left}, {'H', Key::Home},
    {'F', Key::End}, {'P', Key::F1},   {'Q', Key::F2},    {'R', Key::F3},   {'S', Key::F4},
};

// CSI n ~ by its first parameter.
constexpr KeyCode kNumberKeys[] = {
    {1, Key::Home}, {7, Key::Home},   {2, Key::Insert},   {3, Key::Delete}, {4, Key::End},
    {8, Key::End},  {5, Key::PageUp}, {6, Key::PageDown}, {11, Key::F1},    {12, Key::F2},
    {13, Key::F3},  {14, Key::F4},    {15, Key::F5},      {17, Key::F6},    {18, Key::F7},
    {19, Key::F8},  {20, Key::F9},    {21, Key::F10},     {23, Key::F11},   {24, Key::F12},
};

// The keypad in application mode, by the final byte of SS3.
constexpr KeyCode kKeypadKeys[] = {
    {'M', Key::KeypadEnter}, {'o', Key::KeypadSlash}, {'j', CharKey('*')}, {'k', CharKey('+')},
    {'l', CharKey(',')},     {'m', CharKey('-')},     {'n', CharKey('.')}, {'X', CharKey('=')},
    {'p', CharKey('0')},     {'q', CharKey('1')},     {'r', CharKey('2')}, {'s', CharKey('3')},
    {'t', CharKey('4')},     {'u', CharKey('5')},     {'v', CharKey('6')}, {'w', CharKey('7')},
    {'x', CharKey('8')},     {'y', CharKey('9')},
};

template <std::size_t N>
bool look_up(const KeyCode (&table)[N], int code, Key& key) {
    for (const KeyCode& entry : table) {
        if (entry.code == code) {
            key = entry.key;
            return true;
        }
    }
    return false;
}

}  // namespace

bool KeyDecoder::control_sequence(Key& key) {
    int byte = next_byte(kSequenceTimeoutMs);
    if (byte == '[') {
        // The Linux console's function keys: CSI [ A .. E.
        byte = next_byte(kSequenceTimeoutMs);
        if (byte >= 'A' && byte <= 'E') {
            key = static_cast<Key>(static_cast<int>(Key::F1) + byte - 'A');
            return true;
        }
        if (byte >= 0 && byte < 0x20) unread(byte);
        return false;
    }
    std::string parameters;
    while (is_parameter(byte) && parameters.size() < 32) {
        parameters += static_cast<char>(byte);
        byte = next_byte(kSequenceTimeoutMs);
    }
    while (is_intermediate(byte)) byte = next_byte(kSequenceTimeoutMs);
    if (!is_final(byte)) {
        // Broken off: keep a control or a character that followed, drop the rest.
        if (byte >= 0 && (byte < 0x20 || byte >= 0x80)) unread(byte);
        return false;
    }
    // Private sequences (mouse and other reports) start with one of < = > ?.
    if (!parameters.empty() && parameters[0] >= '<') return false;
    if (byte == 'R' && report_awaited_ && cursor_report(parameters)) {
        key = Key::CursorReport;
        return true;
    }
    if (byte == '~') {
        int number = 0;
        for (std::size_t i = 0; i < parameters.size() && parameters[i] != ';'; i++) {
            if (parameters[i] < '0' || parameters[i] > '9' || number > 1000) return false;
            number = number * 10 + (parameters[i] - '0');
        }
        return look_up(kNumberKeys, number, key);
    }
    return look_up(kFinalKeys, byte, key);
}

// "row;column", both numbers.
bool KeyDecoder::cursor_report(const std::string& parameters) {
    int numbers[2] = {0, 0};
    int index = 0;
    for (const char c : parameters) {
        if (c == ';' && index == 0) {
            index = 1;
        } else if (c >= '0' && c <= '9' && numbers[index] < 10000) {
            numbers[index] = numbers[index] * 10 + (c - '0');
        } else {
            return false;
        }
    }
    if (index != 1 || numbers[0] == 0 || numbers[1] == 0) return false;
    report_ = {numbers[0], numbers[1]};
    report_awaited_ = false;
    return true;
}

bool KeyDecoder::single_shift(Key& key) {
    int byte = next_byte(kSequenceTimeoutMs);
    while (byte >= '0' && byte <= ';') byte = next_byte(kSequenceTimeoutMs);
    if (look_up(kFinalKeys, byte, key) || look_up(kKeypadKeys, byte, key)) return true;
    if (byte >= 0 && (byte < 0x20 || byte >= 0x80)) unread(byte);
    return false;
}

Key KeyDecoder::utf8_character(int lead) {
    constexpr Key kUnknown = CharKey('?');
    Utf8Character character;
    if (!character.Start(static_cast<unsigned char>(lead))) return kUnknown;
    while (character.Missing() > 0) {
        const int byte = next_byte(kSequenceTimeoutMs);
        if (byte < 0) return kUnknown;
        if (!character.Add(static_cast<unsigned char>(byte))) {
            unread(byte);
            return kUnknown;
        }
    }
    return CharKey(character.Cp866());
}
