// The console layer: the program's text dialogue. Text is in the program's single-byte
// code page (CP866); the device converts it to the terminal's encoding.
//
// The layer tracks the cursor's column itself (1 after ClrScr and after binding), so it
// decides where an echoed character passes the last column and then moves to the next row
// with CR LF of its own, the same on every terminal. Control characters other than CR,
// LF, BS and BEL are shown as "?"; BEL shows nothing. The device never gets another byte
// below 32, nor 127.
#pragma once

#include <string_view>

#include "platform/terminal/keys.h"
#include "runtime/types.h"

// Where the keys come from, which decides how lines are read.
enum class InputKind {
    Keyboard,  // keys typed by a person: lines come from the line editor, with echo
    Stream,    // a pipe or a file: lines are read as they stand, without echo
};

// The seam under the console layer: the real terminal, or a test's script and buffer.
class ConsoleDevice {
  public:
    virtual ~ConsoleDevice() = default;
    // The window size, taken once when bound. 0 columns: the output is no window (a file
    // or a pipe), so text never wraps.
    virtual int Columns() const = 0;
    virtual int Rows() const = 0;
    // Blocks until the next key. A Stream gives each byte as a character key, and
    // EndOfInput (at once, on every call) once the input has ended.
    virtual Key NextKey() = 0;
    virtual void Write(std::string_view text) = 0;  // CP866 text with CR, LF and BS
    virtual void Clear() = 0;                       // blank the window, cursor to the top-left cell
    virtual InputKind Input() const { return InputKind::Keyboard; }
};

// Binds Input and Output to `device`, with empty buffers and the cursor at the top-left.
void BindConsole(ConsoleDevice& device);

void ClrScr();
// Write at the cursor and hand everything to the device before returning. While a text
// I/O error is pending (InOutRes) these, the reads and FinishLine do nothing.
void WriteText(std::string_view text);
void WriteLine(std::string_view text);  // the text, then CR LF

// Read one token from Input, fetching lines as needed (blank lines do not end the read).
// A token that breaks the rules, or the end of the input before a token, yields 0 and
// sets InOutRes to 106. A real whose conversion overflows stops at once with 205.
LONGINT ReadInteger();
EXTENDED ReadReal();
// Discards the rest of the current line of Input through its line end.
void FinishLine();

// Waits for one key, without echo. A key that gives no character returns 0 and leaves a
// second code (the PC keyboard's scan code) for the next call. At the end of a Stream it
// returns at once, with Ctrl+Z (26), the old end-of-file character.
char ReadKey();

// Sleeps; Delay(0) only gives up the processor for a moment.
void Delay(WORD milliseconds);

// The line editor, called when a read finds Input used up: fills `line` with the line
// typed (at most 254 characters) and its CR LF. False when the input has ended with
// nothing typed.
bool EditLine(std::string& line);
