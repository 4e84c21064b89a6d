// The console layer: the program's text dialogue. Text is in the program's single-byte
// code page (CP866); the device converts it to the terminal's encoding.
#pragma once

#include <string_view>

#include "platform/terminal/keys.h"
#include "runtime/types.h"

// The seam under the console layer: the real terminal, or a test's script and buffer.
class ConsoleDevice {
public:
    virtual ~ConsoleDevice() = default;
    virtual int Columns() const = 0;  // the window size, taken once when bound
    virtual int Rows() const = 0;
    virtual Key NextKey() = 0;  // blocks until the next key
    virtual void Write(std::string_view text) = 0;  // CP866 text with CR, LF and BS
    virtual void Clear() = 0;   // blank the window, cursor to the top-left cell
};

// Binds Input and Output to `device`, with empty buffers and the cursor at the top-left.
void BindConsole(ConsoleDevice& device);

void ClrScr();
void WriteText(std::string_view text);
void WriteLine(std::string_view text);
