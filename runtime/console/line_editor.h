// The line editor, which writes through the console's tracked output (console_output.h).
// Nothing outside runtime/ includes this: the rest of the program reads lines through
// console.h.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/console/console.h"
#include "runtime/console/console_output.h"

namespace console_detail {

// The longest line read, typed or from a stream; characters past it are dropped.
inline constexpr std::size_t kMaxLineLength = 254;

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
