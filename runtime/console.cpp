#include "runtime/console.h"

#include <sched.h>
#include <time.h>

#include <algorithm>
#include <optional>
#include <string>

#include "runtime/errors.h"
#include "runtime/numbers.h"
#include "runtime/posix_io.h"

namespace {

constexpr std::size_t kMaxLineLength = 254;
constexpr std::size_t kMaxTokenLength = 255;

ConsoleDevice* device = nullptr;
int column = 1;  // the cursor's column, from 1
// The cells of the cursor's row as written by this layer, from column 1 (blanks where it
// does not know): what stands before an answer, to draw the row again after a stop.
std::string row_text;

// Input: the current line with its CR LF, and the read position in it.
std::string input_line;
std::size_t read_position = 0;
bool input_ended = false;

int pending_second_code = -1;  // from a ReadKey that met a key without a character

// Appends what the terminal must get for `c` and moves the tracked cursor.
// No typed or written byte may drive the terminal: a control character shows as one "?".
char shown_as(unsigned char c) {
    return (c < 32 || c == 127) ? '?' : static_cast<char>(c);
}

void put(std::string& out, unsigned char c) {
    switch (c) {
        case '\r':
            column = 1;
            out += '\r';
            return;
        case '\n':
            out += '\n';  // down one row, same column; the terminal scrolls at the bottom
            row_text.assign(static_cast<std::size_t>(column - 1), ' ');
            return;
        case '\b':
            // Nothing to send in column 1: the cursor stays, on every terminal.
            if (column > 1) {
                column--;
                out += '\b';
            }
            return;
        case '\a':
            return;
        default:
            break;
    }
    const char shown = shown_as(c);
    out += shown;
    const auto cell = static_cast<std::size_t>(column - 1);
    if (row_text.size() <= cell) row_text.resize(cell + 1, ' ');
    row_text[cell] = shown;
    column++;
    const int width = device->Columns();
    if (width > 0 && column > width) {
        column = 1;
        row_text.clear();
        out += "\r\n";
    }
}

// A line written beside this layer (WriteErrorLine) leaves the cursor at a row start.
void follow_other_writers() {
    if (column != 1 && ConsoleAtRowStart()) {
        column = 1;
        row_text.clear();
    }
}

void send_text(const std::string& out) {
    device->Write(out);
    SetConsoleAtRowStart(column == 1);
}

// An echo being built: text steps and cursor motions, sent in one write.
class Echo {
  public:
    std::string& text() {
        if (steps_.empty() || !std::holds_alternative<std::string>(steps_.back()))
            steps_.emplace_back(std::string());
        return std::get<std::string>(steps_.back());
    }
    void motion(CursorMotion::Kind kind, int count = 0) {
        steps_.emplace_back(CursorMotion{kind, count});
    }
    void clear() { steps_.clear(); }
    void send() {
        if (steps_.empty()) return;
        device->WriteEcho(steps_);
        SetConsoleAtRowStart(column == 1);
    }

  private:
    std::vector<EchoStep> steps_;
};

void put_text(std::string& out, std::string_view text) {
    for (char c : text) put(out, static_cast<unsigned char>(c));
}

bool is_blank(char c) {
    return static_cast<unsigned char>(c) <= 32;
}

// A line of a pipe or file: LF ends it, and a CR right before the LF goes with it. As on
// the keyboard, characters past the 254th are dropped.
bool read_stream_line(std::string& line) {
    line.clear();
    bool previous_cr_kept = false;
    for (;;) {
        const Key key = device->NextKey();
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

// The typed line, edited in overwrite mode. `position` is the edit position, 0..length;
// the cursor stands on the cell of the character at `position`.
bool edit_keyboard_line(std::string& line) {
    follow_other_writers();
    line.clear();
    std::size_t position = 0;
    const int width = device->Columns();
    // Where the device can move the cursor up, the editor follows the answer across the
    // rows it wraps onto; elsewhere it echoes as on one row.
    const bool across_rows = width > 0 && device->MovesCursor();
    const auto start = static_cast<std::size_t>(column - 1);  // the answer's first cell
    std::string prefix = row_text.substr(0, start);
    prefix.resize(start, ' ');
    std::size_t limit = kMaxLineLength;
    if (across_rows) {
        // The cursor cannot go back to a row that has scrolled out of the window: the
        // answer (and the cursor behind it) ends on the window's last row at the latest.
        const long cells = static_cast<long>(device->Rows()) * width - 1 - static_cast<long>(start);
        limit = static_cast<std::size_t>(std::clamp(cells, 0L, static_cast<long>(limit)));
    }
    const auto cells_per_row = static_cast<std::size_t>(std::max(width, 1));
    auto row_of = [&](std::size_t i) { return static_cast<int>((start + i) / cells_per_row); };
    auto column_of = [&](std::size_t i) {
        return static_cast<int>((start + i) % cells_per_row) + 1;
    };

    Echo echo;
    // Back from `position` to `target`: BS on the same row (none in column 1), otherwise up
    // and across, since BS does not go back over a row boundary.
    auto move_back_to = [&](std::size_t target) {
        if (!across_rows || row_of(target) == row_of(position)) {
            for (; position > target; position--) put(echo.text(), '\b');
            return;
        }
        echo.motion(CursorMotion::Kind::Up, row_of(position) - row_of(target));
        echo.motion(CursorMotion::Kind::ToColumn, column_of(target));
        column = column_of(target);
        position = target;
    };
    // Rewriting the character under the cursor moves on, to the next row past the last column.
    auto move_right = [&] { put(echo.text(), static_cast<unsigned char>(line[position++])); };
    // Backspace works only at the end of the line.
    auto erase_last = [&] {
        if (across_rows && column_of(position) == 1) {
            // The last character ends the row above: go there and blank it in place, since
            // writing a blank into the last column would leave the cursor's wrap undecided.
            move_back_to(position - 1);
            echo.motion(CursorMotion::Kind::EraseRowEnd);
        } else {
            put_text(echo.text(), "\b \b");
            position--;
        }
        line.pop_back();
    };
    // After a stop, whatever the shell wrote may stand there: the prompt's row and the
    // answer are drawn again, from the row where the answer began.
    auto redraw = [&] {
        const std::size_t edit_position = position;
        if (row_of(position) > row_of(0))
            echo.motion(CursorMotion::Kind::Up, row_of(position) - row_of(0));
        echo.motion(CursorMotion::Kind::ToColumn, 1);
        echo.motion(CursorMotion::Kind::EraseScreenEnd);
        column = 1;
        row_text.clear();
        put_text(echo.text(), prefix);
        for (position = 0; position < line.size();) move_right();
        move_back_to(edit_position);
    };
    for (;;) {
        const Key key = device->NextKey();
        echo.clear();
        if (key == kEnter || key == Key::KeypadEnter) {
            // The next row after the answer's last one, wherever the cursor stands in it.
            if (across_rows)
                for (int row = row_of(position); row < row_of(line.size()); row++)
                    put(echo.text(), '\n');
            put_text(echo.text(), "\r\n");
            echo.send();
            break;
        }
        if (key == Key::EndOfInput) {
            // The terminal has gone: end here, as a stream does.
            input_ended = true;
            if (line.empty()) return false;
            break;
        }
        if (key == kBackspace || key == kCtrlS) {
            if (position == line.size() && !line.empty()) erase_last();
        } else if (key == kEscape || key == kCtrlY) {
            while (position < line.size()) move_right();
            while (!line.empty()) erase_last();
        } else if (key == kCtrlZ) {
            // Ignored: the keyboard gives no end of input.
        } else if (key == Key::Left) {
            if (position > 0) move_back_to(position - 1);
        } else if (key == Key::Right) {
            if (position < line.size()) move_right();
        } else if (key == Key::Home) {
            move_back_to(0);
        } else if (key == Key::End) {
            while (position < line.size()) move_right();
        } else if (key == Key::Resumed) {
            if (across_rows) redraw();
        } else if (IsChar(key) || key == Key::KeypadSlash) {
            const unsigned char c = key == Key::KeypadSlash ? '/' : CharOf(key);
            // A control character is kept as the "?" it is shown as: the answer read is
            // the answer on the screen.
            const char shown = shown_as(c);
            if (position < line.size()) {
                line[position++] = shown;
                put(echo.text(), static_cast<unsigned char>(shown));
            } else if (position < limit) {
                line += shown;
                position++;
                put(echo.text(), static_cast<unsigned char>(shown));
            }
        }
        // Every other key without a character is ignored.
        echo.send();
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
    device = &d;
    column = 1;
    row_text.clear();
    SetConsoleAtRowStart(true);
    input_line.clear();
    read_position = 0;
    input_ended = false;
    pending_second_code = -1;
}

void ClrScr() {
    device->Clear();
    column = 1;
    row_text.clear();
    SetConsoleAtRowStart(true);
}

void WriteText(std::string_view text) {
    if (Errors.InOutRes != 0) return;
    follow_other_writers();
    std::string out;
    put_text(out, text);
    if (!out.empty()) send_text(out);
}

void WriteLine(std::string_view text) {
    if (Errors.InOutRes != 0) return;
    follow_other_writers();
    std::string out;
    put_text(out, text);
    put_text(out, "\r\n");
    send_text(out);
}

bool EditLine(std::string& line) {
    return device->Input() == InputKind::Keyboard ? edit_keyboard_line(line)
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
                         key == Key::EndOfInput || key == Key::Resumed;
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
    while ((key = device->NextKey()) == Key::Resumed) {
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
