// The console layer: the program's text dialogue. Text is in the program's single-byte
// code page (CP866); the device converts it to the terminal's encoding.
//
// The layer tracks the cursor's column itself (1 after ClrScr and after binding), so it
// decides where an echoed character passes the last column and then moves to the next row
// with CR LF of its own, the same on every terminal. Control characters other than CR,
// LF, BS and BEL are shown as "?"; BEL shows nothing. The device never gets another byte
// below 32, nor 127: cursor motions beyond CR, LF and BS are steps of their own (EchoStep).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "runtime/keys.h"
#include "runtime/types.h"

// Where the keys come from, which decides how lines are read.
enum class InputKind {
    Keyboard,  // keys typed by a person: lines come from the line editor, with echo
    Stream,    // a pipe or a file: lines are read as they stand, without echo
};

// A cursor motion inside an echo, for an answer that spans rows.
struct CursorMotion {
    enum class Kind {
        Up,              // `count` rows up, same column
        ToColumn,        // to column `count` (from 1) of this row
        EraseRowEnd,     // blank from the cursor to the end of its row; the cursor stays
        EraseScreenEnd,  // blank from the cursor to the end of the window; the cursor stays
        TopLeft,         // to the window's top-left cell
    };
    Kind kind;
    int count = 0;
};
// Text (CP866 with CR, LF and BS) or a motion.
using EchoStep = std::variant<std::string, CursorMotion>;

// The seam under the console layer: the real terminal, or a test's script and buffer.
class ConsoleDevice {
  public:
    virtual ~ConsoleDevice() = default;
    // The window size now (after Key::Resized, the new one). 0 columns: the output is no
    // window (a file or a pipe), so text never wraps.
    virtual int Columns() const = 0;
    virtual int Rows() const = 0;
    // Blocks until the next key. A Stream gives each byte as a character key, and
    // EndOfInput (at once, on every call) once the input has ended.
    virtual Key NextKey() = 0;
    virtual void Write(std::string_view text) = 0;  // CP866 text with CR, LF and BS
    virtual void Clear() = 0;                       // blank the window, cursor to the top-left cell
    virtual InputKind Input() const { return InputKind::Keyboard; }
    // True when the device takes the motions of CursorMotion: the line editor then keeps
    // an answer that spans rows exactly as it will be read. Without them an answer is
    // echoed as on one row.
    virtual bool MovesCursor() const { return false; }
    // Where the terminal says the cursor stands, row and column from 1, asked after a
    // resize; none when it does not answer within the key time-out. Keys that arrive
    // meanwhile come from NextKey afterwards, in order.
    struct CursorPlace {
        int row, column;
    };
    virtual std::optional<CursorPlace> AskCursor() { return std::nullopt; }
    // Whether the terminal is known to wrap its rows again when its width changes, for
    // where its answer leaves the question open.
    virtual bool ReflowsRows() const { return false; }
    // Whether the terminal is known, when it wraps its rows again, to keep its bottom rows
    // where they stand and move as many top rows into its history as the wrapping adds
    // (tmux and GNU screen; tmux's answer to the cursor's place may come before it has
    // wrapped them).
    virtual bool KeepsBottomRows() const { return false; }
    // Whether the terminal is known, when it wraps its rows again, to keep the last row written
    // where it stands, moving as many rows into its history as KeepsBottomRows does, but the
    // cursor, when its row went too, into the window's first row (VTE's terminals, alacritty).
    virtual bool KeepsLastRow() const { return false; }
    // Sends the steps in order, with one write. A device that does not move the cursor
    // gets text steps only.
    virtual void WriteEcho(const std::vector<EchoStep>& steps) {
        std::string text;
        for (const EchoStep& step : steps)
            if (const auto* piece = std::get_if<std::string>(&step)) text += *piece;
        if (!text.empty()) Write(text);
    }
};

// Binds Input and Output to `device`, with empty buffers and the cursor at the top-left.
void BindConsole(ConsoleDevice& device);

void ClrScr();
// Write at the cursor and hand everything to the device before returning. While a text
// I/O error is pending (InOutRes) these, the reads and FinishLine do nothing.
void WriteText(std::string_view text);
void WriteLine(std::string_view text);  // the text, then CR LF

// Read one token from Input, fetching lines as needed (blank lines do not end the read).
// A token that is not a number of its kind, or the end of the input before a token, yields 0 and
// sets InOutRes to 106. A real whose conversion overflows stops at once with 205.
LONGINT ReadInteger();
EXTENDED ReadReal();
// Discards the rest of the current line of Input through its line end.
void FinishLine();

// Waits for one key, without echo. A key that gives no character returns 0 and leaves a
// second code (the PC keyboard's scan code) for the next call. At the end of a Stream it
// returns at once, with Ctrl+Z (26), the old end-of-file character. A continue after a
// stop (Key::Resumed) or a resize is no key: the wait goes on.
char ReadKey();

// Sleeps; Delay(0) only gives up the processor for a moment.
void Delay(WORD milliseconds);

// The line editor, called when a read finds Input used up: fills `line` with the line
// typed (at most 254 characters) and its CR LF. False when the input has ended with
// nothing typed. A typed control character that the editor does not act on enters the
// line as "?", the one cell it is shown as, so that the line read is the line shown. On a
// device that moves the cursor, an answer that spans rows is edited across them; it is
// kept short enough for its first row to stay in the window, and after a stop and
// continue (Key::Resumed) the prompt's row and the answer are drawn again. After a resize
// (Key::Resized) to a new width, when the window was cleared (ClrScr) and nothing but this
// layer has written since, the whole window is drawn again from its top-left cell: every
// line since the clear at the new width (the last rows of them where they no longer fit),
// so whatever the terminal did with its old rows; otherwise the prompt's row and the
// answer, from where the terminal is judged to have put them.
bool EditLine(std::string& line);
