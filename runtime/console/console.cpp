#include "runtime/console/console.h"

#include <sched.h>
#include <time.h>

#include <optional>
#include <string>

#include "runtime/console/line_editor.h"
#include "runtime/console/numbers.h"
#include "runtime/errors/errors.h"
#include "runtime/posix_io.h"

namespace {

using console_detail::ConsoleOutput;
using console_detail::kMaxLineLength;

constexpr std::size_t kMaxTokenLength = 255;

ConsoleOutput output;

// Input: the current line with its CR LF, and the read position in it.
std::string input_line;
std::size_t read_position = 0;
bool input_ended = false;

int pending_second_code = -1;  // from a ReadKey that met a key without a character

bool is_blank(char c) {
    return static_cast<unsigned char>(c) <= 32;
}

// A line of a pipe or file: LF ends it, and a CR right before the LF goes with it. As on
// the keyboard, characters past the 254th are dropped.
bool read_stream_line(std::string& line) {
    line.clear();
    bool previous_cr_kept = false;
    for (;;) {
        const Key key = output.device->NextKey();
        if (key == Key::EndOfInput) {
            input_ended = true;
            if (line.empty()) return false;
            break;
        }
        if (!IsChar(key)) continue;
        const unsigned char c = CharOf(key);
        if (c == '\n') {
            if (previous_cr_kept) line.pop_back();
            break;
        }
        previous_cr_kept = false;
        if (line.size() < kMaxLineLength) {
            line += static_cast<char>(c);
            previous_cr_kept = c == '\r';
        }
    }
    line += "\r\n";
    return true;
}

bool fetch_line() {
    read_position = 0;
    input_line.clear();
    if (input_ended) return false;
    return EditLine(input_line);
}

// The next token of Input, fetching lines while only blanks and controls remain. Empty
// when the input ends first.
std::optional<std::string_view> next_token() {
    for (;;) {
        while (read_position < input_line.size() && is_blank(input_line[read_position]))
            read_position++;
        if (read_position < input_line.size()) break;
        if (!fetch_line()) return std::nullopt;
    }
    const std::size_t start = read_position;
    while (read_position < input_line.size() && !is_blank(input_line[read_position]) &&
           read_position - start < kMaxTokenLength)
        read_position++;
    return std::string_view(input_line).substr(start, read_position - start);
}

}  // namespace

void BindConsole(ConsoleDevice& d) {
    output.device = &d;
    output.column = 1;
    output.row_text.clear();
    output.shown.Lose();  // what the window holds above the cursor is not known
    SetConsoleAtRowStart(true);
    input_line.clear();
    read_position = 0;
    input_ended = false;
    pending_second_code = -1;
}

void ClrScr() {
    output.device->Clear();
    output.column = 1;
    output.row_text.clear();
    output.shown.Restart(LinesBesideConsole());
    SetConsoleAtRowStart(true);
}

void WriteText(std::string_view text) {
    if (Errors.InOutRes != 0) return;
    output.follow_other_writers();
    std::string out;
    output.put_text(out, text);
    output.shown.Add(text);
    if (!out.empty()) output.send_text(out);
}

void WriteLine(std::string_view text) {
    if (Errors.InOutRes != 0) return;
    output.follow_other_writers();
    std::string out;
    output.put_text(out, text);
    output.put_text(out, "\r\n");
    output.shown.Add(text);
    output.shown.Add("\r\n");
    output.send_text(out);
}

bool EditLine(std::string& line) {
    return output.device->Input() == InputKind::Keyboard
               ? console_detail::EditKeyboardLine(output, line, input_ended)
               : read_stream_line(line);
}

LONGINT ReadInteger() {
    if (Errors.InOutRes != 0) return 0;
    const auto token = next_token();
    const auto value = token ? ParseWholeNumber(*token) : std::nullopt;
    if (!value) {
        Errors.InOutRes = kBadNumericInput;
        return 0;
    }
    return *value;
}

EXTENDED ReadReal() {
    if (Errors.InOutRes != 0) return 0;
    const auto token = next_token();
    const RealNumber real = token ? ParseRealNumber(*token) : RealNumber{RealStatus::Bad, 0};
    switch (real.status) {
        case RealStatus::Ok:
            return real.value;
        case RealStatus::Overflow:
            SPOKES_RAISE(FloatOverflow);
        case RealStatus::Bad:
            break;
    }
    Errors.InOutRes = kBadNumericInput;
    return 0;
}

void FinishLine() {
    if (Errors.InOutRes != 0) return;
    if (read_position >= input_line.size() && !fetch_line()) return;
    while (read_position < input_line.size()) {
        const char c = input_line[read_position++];
        if (c == '\n') return;
        if (c == '\r') {
            if (read_position < input_line.size() && input_line[read_position] == '\n')
                read_position++;
            return;
        }
    }
}

namespace {

// The PC keyboard's scan codes, which programs of this kind expect as the second code of a
// key that gives no character.
struct ScanCode {
    Key key;
    int code;
};
constexpr ScanCode kScanCodes[] = {
    {Key::Home, 71}, {Key::Up, 72},   {Key::PageUp, 73},   {Key::Left, 75},   {Key::Right, 77},
    {Key::End, 79},  {Key::Down, 80}, {Key::PageDown, 81}, {Key::Insert, 82}, {Key::Delete, 83},
    {Key::F1, 59},   {Key::F2, 60},   {Key::F3, 61},       {Key::F4, 62},     {Key::F5, 63},
    {Key::F6, 64},   {Key::F7, 65},   {Key::F8, 66},       {Key::F9, 67},     {Key::F10, 68},
    {Key::F11, 133}, {Key::F12, 134},
};

constexpr int scan_code(Key key) {
    for (const ScanCode& entry : kScanCodes)
        if (entry.key == key) return entry.code;
    return -1;
}

// Every key above the characters has a scan code, or is answered by ReadKey itself: a key
// added to Key must be placed in one or the other.
constexpr bool every_key_answered() {
    for (int k = static_cast<int>(Key::Left); k <= static_cast<int>(Key::Resumed); k++) {
        const Key key = static_cast<Key>(k);
        const bool own = key == Key::KeypadEnter || key == Key::KeypadSlash ||
                         key == Key::EndOfInput || key == Key::Resized ||
                         key == Key::CursorReport || key == Key::Resumed;
        if (own == (scan_code(key) >= 0)) return false;
    }
    return true;
}
static_assert(every_key_answered());

}  // namespace

char ReadKey() {
    if (pending_second_code >= 0) {
        const char code = static_cast<char>(pending_second_code);
        pending_second_code = -1;
        return code;
    }
    Key key;
    while ((key = output.device->NextKey()) == Key::Resumed || key == Key::Resized ||
           key == Key::CursorReport) {
    }
    if (IsChar(key)) return static_cast<char>(CharOf(key));
    switch (key) {
        case Key::KeypadEnter:
            return '\r';
        case Key::KeypadSlash:
            return '/';
        case Key::EndOfInput:
            return 26;
        default:
            break;
    }
    if (const int code = scan_code(key); code >= 0) pending_second_code = code;
    return 0;
}

void Delay(WORD milliseconds) {
    if (milliseconds == 0) {
        sched_yield();
        return;
    }
    timespec rest{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
    // A signal's handler interrupts the sleep; the rest of it is slept after.
    RetryOnInterrupt([&] { return nanosleep(&rest, &rest); });
}
