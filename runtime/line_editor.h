// The line editor, and the console's tracked output that it shares with the layer's other
// writers (console.cpp). Nothing outside runtime/ includes this: the rest of the program
// reads lines through console.h.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/console.h"
#include "runtime/transcript.h"

namespace console_detail {

// The longest line read, typed or from a stream; characters past it are dropped.
inline constexpr std::size_t kMaxLineLength = 254;

// The output of the console layer, tracked as the terminal will show it (console.cpp).
struct ConsoleOutput {
    ConsoleDevice* device = nullptr;
    int column = 1;  // the cursor's column, from 1
    // The cells of the cursor's row as written by this layer, from column 1 (blanks where it
    // does not know): what stands before an answer, to draw the row again.
    std::string row_text;
    // Every line shown since the window was cleared, for a redraw from its top-left cell.
    Transcript shown;

    // Appends what the terminal must get for `c` and moves the tracked cursor.
    void put(std::string& out, unsigned char c);
    void put_text(std::string& out, std::string_view text);
    // A line written beside this layer (WriteErrorLine) leaves the cursor at a row start.
    void follow_other_writers();
    void send_text(const std::string& out);
    void send_echo(const std::vector<EchoStep>& steps);
};

// No typed or written byte may drive the terminal: a control character shows as one "?".
char ShownAs(unsigned char c);

// Where a change of the window's width from `old_width` to `new_width` leaves the cursor,
// which stood `cell` cells after the prompt's first cell (rows of `old_width` cells, each
// ended by CR LF): rows below the prompt's first row, and its column from 1.
struct CursorAfterResize {
    int rows_down;
    int column;
};
// A terminal that keeps its rows (xterm): each is cut at the new width.
CursorAfterResize RowsKept(std::size_t cell, int old_width, int new_width);
// A terminal that wraps its rows again (tmux, VTE): each row ended by CR LF is wrapped on its
// own, since rows that end so are never joined.
CursorAfterResize RowsWrappedAgain(std::size_t cell, int old_width, int new_width);
// Whether the two kinds of terminal leave the cursor on different rows, yet in different
// columns, so that the column the terminal reports tells which kind it is.
bool ColumnTellsTheKind(std::size_t cell, int old_width, int new_width);
// The rows from the cursor up to the prompt's first row after the resize. The column the
// terminal reports (0: none) decides between the two kinds where they differ; else `reflows`.
int RowsUpToPrompt(std::size_t cell, int old_width, int new_width, int reported_column,
                   bool reflows);

// Reads one typed answer into `line`, with its CR LF (EditLine's keyboard half). Sets
// `input_ended` when the terminal has gone; false when it went with nothing typed.
bool EditKeyboardLine(ConsoleOutput& output, std::string& line, bool& input_ended);

}  // namespace console_detail
