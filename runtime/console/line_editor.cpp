// The line editor: one typed answer, edited in overwrite mode. The edit position is
// 0..length; the cursor stands on the cell of the character at the edit position.
#include "runtime/console/line_editor.h"

#include <algorithm>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace console_detail {
namespace {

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
    void send(ConsoleOutput& output) {
        if (!steps_.empty()) output.send_echo(steps_);
    }

  private:
    std::vector<EchoStep> steps_;
};

// The state of one answer being edited.
class LineEditor {
  public:
    LineEditor(ConsoleOutput& output, std::string& line);
    // Edits until Enter or the end of the input; false when the input ended with nothing
    // typed.
    bool run(bool& input_ended);

  private:
    int row_of(std::size_t i) const { return static_cast<int>((start_ + i) / cells_per_row_); }
    int column_of(std::size_t i) const {
        return static_cast<int>((start_ + i) % cells_per_row_) + 1;
    }
    void move_back_to(std::size_t target);
    void move_right();
    void erase_last();
    // The dialogue since the clear laid out at `width`: its rows, and the row and column (from
    // 1) of the cursor and of the answer's first cell.
    struct Layout {
        std::size_t rows, cursor_row, answer_row;
        int cursor_column;
    };
    Layout layout(std::size_t width) const;
    std::size_t rows_moved_to_history(std::size_t old_width, std::size_t width);
    void redraw(int rows_up);
    void redraw_from_top(std::size_t rows_in_history);
    void resize();
    void enter();
    void set_limit(int width);
    void type(unsigned char c);

    ConsoleOutput& output_;
    std::string& line_;
    std::size_t position_ = 0;
    // Where the device can move the cursor up, the editor follows the answer across the
    // rows it wraps onto; elsewhere it echoes as on one row.
    bool across_rows_;
    std::size_t start_;  // the answer's first cell, from the first cell of its row
    std::size_t cells_per_row_;
    std::string prefix_;  // what stands on the row before the answer
    // Whether the window holds the lines shown since it was cleared, from its top-left cell.
    bool anchored_;
    int window_rows_;  // at the last layout
    std::size_t limit_ = kMaxLineLength;
    Echo echo_;
};

LineEditor::LineEditor(ConsoleOutput& output, std::string& line)
    : output_(output),
      line_(line),
      start_(static_cast<std::size_t>(output.column - 1)),
      window_rows_(output.device->Rows()) {
    line_.clear();
    const int width = output_.device->Columns();
    across_rows_ = width > 0 && output_.device->MovesCursor();
    cells_per_row_ = static_cast<std::size_t>(std::max(width, 1));
    prefix_ = output_.row_text.substr(0, start_);
    prefix_.resize(start_, ' ');
    if (across_rows_) set_limit(width);
    // The lines shown must end where the tracked cursor stands, or they are not what the
    // window holds.
    const std::string& line_start = output_.shown.Lines().back();
    anchored_ = output_.shown.Anchored() && line_start.size() % cells_per_row_ == start_ &&
                line_start.ends_with(prefix_);
}

// The cursor cannot go back to a row that has scrolled out of the window: the answer (and
// the cursor behind it) ends on the window's last row at the latest. An answer already
// typed stays as it is.
void LineEditor::set_limit(int width) {
    const long cells =
        static_cast<long>(output_.device->Rows()) * width - 1 - static_cast<long>(start_);
    limit_ = std::max(line_.size(),
                      static_cast<std::size_t>(std::clamp(cells, 0L, long{kMaxLineLength})));
}

// Back from the edit position to `target`: BS on the same row (none in column 1), otherwise
// up and across, since BS does not go back over a row boundary.
void LineEditor::move_back_to(std::size_t target) {
    if (!across_rows_ || row_of(target) == row_of(position_)) {
        for (; position_ > target; position_--) output_.put(echo_.text(), '\b');
        return;
    }
    echo_.motion(CursorMotion::Kind::Up, row_of(position_) - row_of(target));
    echo_.motion(CursorMotion::Kind::ToColumn, column_of(target));
    output_.column = column_of(target);
    position_ = target;
}

// Rewriting the character under the cursor moves on, to the next row past the last column.
void LineEditor::move_right() {
    output_.put(echo_.text(), static_cast<unsigned char>(line_[position_++]));
}

// Backspace works only at the end of the line.
void LineEditor::erase_last() {
    if (across_rows_ && column_of(position_) == 1) {
        // The last character ends the row above: go there and blank it in place, since
        // writing a blank into the last column would leave the cursor's wrap undecided.
        move_back_to(position_ - 1);
        echo_.motion(CursorMotion::Kind::EraseRowEnd);
    } else {
        output_.put_text(echo_.text(), "\b \b");
        position_--;
    }
    line_.pop_back();
}

// After a stop, whatever the shell wrote may stand there; after a resize the rows stand at
// the old width: the prompt's row and the answer are drawn again, from the prompt's first
// row, `rows_up` rows above the cursor.
void LineEditor::redraw(int rows_up) {
    const std::size_t edit_position = position_;
    if (rows_up > 0) echo_.motion(CursorMotion::Kind::Up, rows_up);
    echo_.motion(CursorMotion::Kind::ToColumn, 1);
    echo_.motion(CursorMotion::Kind::EraseScreenEnd);
    output_.column = 1;
    output_.row_text.clear();
    output_.put_text(echo_.text(), prefix_);
    for (position_ = 0; position_ < line_.size();) move_right();
    move_back_to(edit_position);
}

LineEditor::Layout LineEditor::layout(std::size_t width) const {
    const std::vector<std::string>& lines = output_.shown.Lines();
    // A line takes a row more than its full rows: a full last row moves the cursor on.
    std::size_t above = 0;
    for (std::size_t i = 0; i + 1 < lines.size(); i++) above += lines[i].size() / width + 1;
    const std::size_t cell = lines.back().size() + position_;
    return {above + (lines.back().size() + line_.size()) / width + 1, above + cell / width,
            above + lines.back().size() / width, static_cast<int>(cell % width) + 1};
}

// tmux (and GNU screen) wraps every row of its grid again at a new width, the blank rows
// below the dialogue too, and shows the last rows: the rows a narrowing adds push as many of the
// top rows into its history, its cursor following its cell. Drawn again from the top-left cell,
// those rows would stand twice. The rows it moved, where the terminal is known to be one of these,
// or where the cursor's reported place says it did as they do; none elsewhere, the rows then
// all drawn again.
std::size_t LineEditor::rows_moved_to_history(std::size_t old_width, std::size_t width) {
    const int window_rows = output_.device->Rows();
    if (window_rows != window_rows_ || window_rows <= 0) return 0;
    const auto rows = static_cast<std::size_t>(window_rows);
    const Layout before = layout(old_width), after = layout(width);
    const std::size_t top =
        std::max(output_.shown.RowsInHistory(), before.rows > rows ? before.rows - rows : 0);
    if (before.cursor_row < top) return 0;
    // A line that fills its last row is followed by a row of its own in the drawing (the
    // cursor went on to it), which a terminal wrapping the line again neither makes nor
    // keeps alike: the rows it moved are not known then.
    const std::vector<std::string>& lines = output_.shown.Lines();
    for (std::size_t i = 0; i < lines.size(); i++) {
        const std::size_t cells = lines[i].size() + (i + 1 == lines.size() ? line_.size() : 0);
        if (cells > 0 && (cells % old_width == 0 || cells % width == 0)) return 0;
    }
    const std::size_t blank = rows - (before.rows - top);
    if (after.rows + blank <= rows) return 0;
    const std::size_t moved = after.rows + blank - rows;
    // tmux may answer before it has wrapped its rows: what it is known to be decides there.
    // VTE and alacritty keep the last row written where it stood instead, which moves as many
    // rows; where those hold the cursor's row they keep the cursor in the window, so its place
    // does not tell, and what they are known to be decides.
    const bool cursor_moved_out = after.cursor_row < moved;
    if (!output_.device->KeepsBottomRows() &&
        !(cursor_moved_out && output_.device->KeepsLastRow())) {
        if (cursor_moved_out) return 0;  // its place would not tell
        const ConsoleDevice::CursorPlace wrapped{static_cast<int>(after.cursor_row - moved) + 1,
                                                 after.cursor_column};
        const ConsoleDevice::CursorPlace kept{
            static_cast<int>(before.cursor_row - top) + 1,
            std::min(before.cursor_column, static_cast<int>(width))};
        auto same = [](ConsoleDevice::CursorPlace a, ConsoleDevice::CursorPlace b) {
            return a.row == b.row && a.column == b.column;
        };
        const std::optional<ConsoleDevice::CursorPlace> place = output_.device->AskCursor();
        if (!place || !same(*place, wrapped) || same(*place, kept)) return 0;
    }
    // The cursor must still reach every cell of the answer: the rows of it that went are
    // drawn again, and stand twice.
    return std::min(moved, after.answer_row);
}

// After a resize every line shown since the window was cleared is drawn again from its
// top-left cell, at the new width, each row's old rest blanked: this holds whatever the
// terminal did with its old rows (cut them, wrapped them again, all or all but the
// cursor's, or moved the cursor with them), since no row of the old window is relied on.
// Where the lines now take more rows than the window has, only their last rows are drawn,
// as they would stand had the window always been this size; and the rows the terminal moved
// into its history (`rows_in_history`) are not drawn again. No erase starts in the top-left
// cell, which some terminals (tmux) take for a clear and copy the old rows into their
// history.
void LineEditor::redraw_from_top(std::size_t rows_in_history) {
    const std::size_t edit_position = position_;
    const std::vector<std::string>& lines = output_.shown.Lines();
    const std::string current = lines.back() + line_;
    auto rows_of = [&](std::size_t cells) { return cells / cells_per_row_ + 1; };
    const std::size_t rows = layout(cells_per_row_).rows;
    const auto window_rows = static_cast<std::size_t>(std::max(output_.device->Rows(), 1));
    std::size_t left_out = std::max(rows_in_history, rows > window_rows ? rows - window_rows : 0);
    output_.shown.SetRowsInHistory(rows_in_history);
    // Draws the rows of `line` that are not left out; false when none is.
    auto draw = [&](std::string_view line) {
        const std::size_t line_rows = rows_of(line.size());
        if (left_out >= line_rows) {
            left_out -= line_rows;
            return false;
        }
        output_.put_text(echo_.text(), line.substr(left_out * cells_per_row_));
        left_out = 0;
        return true;
    };
    echo_.motion(CursorMotion::Kind::TopLeft);
    output_.column = 1;
    output_.row_text.clear();
    for (std::size_t i = 0; i + 1 < lines.size(); i++) {
        if (!draw(lines[i])) continue;
        echo_.motion(CursorMotion::Kind::EraseRowEnd);
        output_.put_text(echo_.text(), "\r\n");
    }
    draw(current);
    echo_.motion(CursorMotion::Kind::EraseScreenEnd);
    const std::size_t in_last_row = lines.back().size() % cells_per_row_;
    prefix_ = lines.back().substr(lines.back().size() - in_last_row);
    start_ = in_last_row;
    position_ = line_.size();
    move_back_to(edit_position);
}

void LineEditor::resize() {
    const int width = output_.device->Columns();
    const auto old_width = static_cast<int>(cells_per_row_);
    if (!across_rows_ || width <= 0 || width == old_width) return;
    if (anchored_) {
        const std::size_t moved =
            rows_moved_to_history(cells_per_row_, static_cast<std::size_t>(width));
        // The window resized again while the terminal was asked where its cursor stands: the
        // terminal's answer may already be of the next width, whose own Key::Resized follows.
        if (output_.device->Columns() != width) return;
        cells_per_row_ = static_cast<std::size_t>(width);
        window_rows_ = output_.device->Rows();
        redraw_from_top(moved);
        set_limit(width);
        return;
    }
    const std::size_t cell = start_ + position_;
    int reported_column = 0;
    if (ColumnTellsTheKind(cell, old_width, width)) {
        if (const auto place = output_.device->AskCursor()) reported_column = place->column;
    }
    const int rows_up =
        RowsUpToPrompt(cell, old_width, width, reported_column, output_.device->ReflowsRows());
    cells_per_row_ = static_cast<std::size_t>(width);
    set_limit(width);
    redraw(rows_up);
}

// The next row after the answer's last one, wherever the cursor stands in it.
void LineEditor::enter() {
    if (across_rows_)
        for (int row = row_of(position_); row < row_of(line_.size()); row++)
            output_.put(echo_.text(), '\n');
    output_.put_text(echo_.text(), "\r\n");
}

void LineEditor::type(unsigned char c) {
    // A control character is kept as the "?" it is shown as: the answer read is the answer
    // on the screen.
    const char shown = ShownAs(c);
    if (position_ < line_.size()) {
        line_[position_++] = shown;
    } else if (position_ < limit_) {
        line_ += shown;
        position_++;
    } else {
        return;
    }
    output_.put(echo_.text(), static_cast<unsigned char>(shown));
}

bool LineEditor::run(bool& input_ended) {
    for (;;) {
        const Key key = output_.device->NextKey();
        echo_.clear();
        if (key == kEnter || key == Key::KeypadEnter) {
            enter();
            echo_.send(output_);
            output_.shown.Add(line_ + "\r\n");
            break;
        }
        if (key == Key::EndOfInput) {
            // The terminal has gone: end here, as a stream does.
            input_ended = true;
            output_.shown.Add(line_);
            if (line_.empty()) return false;
            break;
        }
        if (key == kBackspace || key == kCtrlS) {
            if (position_ == line_.size() && !line_.empty()) erase_last();
        } else if (key == kEscape || key == kCtrlY) {
            while (position_ < line_.size()) move_right();
            while (!line_.empty()) erase_last();
        } else if (key == kCtrlZ) {
            // Ignored: the keyboard gives no end of input.
        } else if (key == Key::Left) {
            if (position_ > 0) move_back_to(position_ - 1);
        } else if (key == Key::Right) {
            if (position_ < line_.size()) move_right();
        } else if (key == Key::Home) {
            move_back_to(0);
        } else if (key == Key::End) {
            while (position_ < line_.size()) move_right();
        } else if (key == Key::Resumed) {
            if (across_rows_) redraw(row_of(position_));
        } else if (key == Key::Resized) {
            resize();
        } else if (IsChar(key) || key == Key::KeypadSlash) {
            type(key == Key::KeypadSlash ? '/' : CharOf(key));
        }
        // Every other key without a character is ignored.
        echo_.send(output_);
    }
    line_ += "\r\n";
    return true;
}

}  // namespace

CursorAfterResize RowsKept(std::size_t cell, int old_width, int new_width) {
    const auto old_cells = static_cast<std::size_t>(old_width);
    return {static_cast<int>(cell / old_cells),
            std::min(static_cast<int>(cell % old_cells) + 1, new_width)};
}

CursorAfterResize RowsWrappedAgain(std::size_t cell, int old_width, int new_width) {
    const auto old_cells = static_cast<std::size_t>(old_width);
    const auto new_cells = static_cast<std::size_t>(new_width);
    const std::size_t full_rows = cell / old_cells, in_row = cell % old_cells;
    // A full row of the old width takes this many rows of the new one.
    const std::size_t rows_per_row = (old_cells + new_cells - 1) / new_cells;
    return {static_cast<int>(full_rows * rows_per_row + in_row / new_cells),
            static_cast<int>(in_row % new_cells) + 1};
}

bool ColumnTellsTheKind(std::size_t cell, int old_width, int new_width) {
    const CursorAfterResize kept = RowsKept(cell, old_width, new_width);
    const CursorAfterResize wrapped = RowsWrappedAgain(cell, old_width, new_width);
    return kept.rows_down != wrapped.rows_down && kept.column != wrapped.column;
}

int RowsUpToPrompt(std::size_t cell, int old_width, int new_width, int reported_column,
                   bool reflows) {
    const CursorAfterResize kept = RowsKept(cell, old_width, new_width);
    const CursorAfterResize wrapped = RowsWrappedAgain(cell, old_width, new_width);
    if (kept.column != wrapped.column) {
        if (reported_column == kept.column) return kept.rows_down;
        if (reported_column == wrapped.column) return wrapped.rows_down;
    }
    return reflows ? wrapped.rows_down : kept.rows_down;
}

bool EditKeyboardLine(ConsoleOutput& output, std::string& line, bool& input_ended) {
    output.follow_other_writers();
    LineEditor editor(output, line);
    return editor.run(input_ended);
}

}  // namespace console_detail
