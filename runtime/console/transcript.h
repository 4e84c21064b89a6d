// What the console has shown since it last cleared the window, as the program's lines: the
// place a redraw after a resize starts from, since the program itself put the first of them
// in the window's top-left cell. A line is its cells from the row it starts on; rows a
// terminal wraps are not the program's business.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace console_detail {

// No typed or written byte may drive the terminal: a control character shows as one "?".
inline char ShownAs(unsigned char c) {
    return (c < 32 || c == 127) ? '?' : static_cast<char>(c);
}

class Transcript {
  public:
    // The window was cleared: what follows starts at its top-left cell. `lines_beside`: the
    // count of lines written beside the console so far (LinesBesideConsole).
    void Restart(unsigned lines_beside);
    // Before the console writes: a line written beside it since (the count has changed) is
    // one the lines cannot place.
    void Follow(unsigned lines_beside);
    // Something was shown that the lines cannot place (a line written beside the console, a
    // lone CR or LF, a BS, more than it keeps): no anchor until the next clear.
    void Lose();
    // Whether the lines are known to start at the top-left cell, the cursor at the end of
    // the last.
    bool Anchored() const { return anchored_ && !pending_cr_; }
    // Text as the console shows it: a character in one cell (a control as its "?"), BEL in
    // none, CR LF ending a line.
    void Add(std::string_view text);
    // The lines since the clear: the last is the cursor's, with nothing after the cursor.
    const std::vector<std::string>& Lines() const { return lines_; }
    // The lines' first rows that the terminal moved into its history when it wrapped its rows
    // again at a resize, counted at the width they were last drawn at: the rest start at the
    // window's top-left cell (or scrolled on from there).
    std::size_t RowsInHistory() const { return rows_in_history_; }
    void SetRowsInHistory(std::size_t rows) { rows_in_history_ = rows; }

    // Enough for any dialogue, and never more than a screenful of rows can show of it.
    static constexpr std::size_t kMaxLines = 1000;
    static constexpr std::size_t kMaxLineCells = 4096;

  private:
    std::vector<std::string> lines_{std::string()};
    bool anchored_ = false;
    bool pending_cr_ = false;  // a CR that a LF must follow
    std::size_t rows_in_history_ = 0;
    unsigned lines_beside_ = 0;
};

}  // namespace console_detail
