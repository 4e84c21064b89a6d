/*
 * Turns the layer's text into the bytes the terminal gets while tracking the cursor's column and
 * the cells of its row. put handles one character and put_text a string of them. send_text and
 * send_echo hand the result to the device and record whether the cursor ended at a row start.
 * follow_other_writers runs first, so that a line written beside this layer resets the tracked
 * column.
 */
#include "runtime/console/console_output.h"

#include "runtime/errors/errors.h"

using console_detail::ConsoleOutput;

void ConsoleOutput::put(std::string& out, unsigned char c) {
    switch (c) {
        case '\r':
            column = 1;
            out += '\r';
            return;
        case '\n':
            out += '\n';  // down one row, same column; the terminal scrolls at the bottom
            // LF keeps the column, so the new row's known cells are blanks up to it: from column
            // 5, four blanks.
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
    const char shown = console_detail::ShownAs(c);
    out += shown;
    const auto cell = static_cast<std::size_t>(column - 1);
    if (row_text.size() <= cell) row_text.resize(cell + 1, ' ');
    row_text[cell] = shown;
    column++;
    const int width = device->Columns();
    // Width 80: writing in column 80 makes the column 81, so the layer sends its own CR LF. With 0
    // columns, text never wraps.
    if (width > 0 && column > width) {
        column = 1;
        row_text.clear();
        out += "\r\n";
    }
}

void ConsoleOutput::put_text(std::string& out, std::string_view text) {
    for (char c : text) put(out, static_cast<unsigned char>(c));
}

void ConsoleOutput::follow_other_writers() {
    shown.Follow(LinesBesideConsole());
    if (column != 1 && ConsoleAtRowStart()) {
        column = 1;
        row_text.clear();
    }
}

void ConsoleOutput::send_text(const std::string& out) {
    device->Write(out);
    SetConsoleAtRowStart(column == 1);
}

void ConsoleOutput::send_echo(const std::vector<EchoStep>& steps) {
    device->WriteEcho(steps);
    SetConsoleAtRowStart(column == 1);
}
