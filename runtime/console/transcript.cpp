/*
 * Records what the console has shown since a clear as lines of cells, so a redraw can place them.
 * Add keeps CR LF, BEL and printable bytes, and calls Lose on anything whose place depends on row
 * width or on overflowing the limits; only Restart anchors again.
 */
#include "runtime/console/transcript.h"

#include "runtime/console/line_editor.h"

namespace console_detail {

void Transcript::Restart(unsigned lines_beside) {
    lines_.assign(1, std::string());
    anchored_ = true;
    pending_cr_ = false;
    rows_in_history_ = 0;
    lines_beside_ = lines_beside;
}

void Transcript::Follow(unsigned lines_beside) {
    if (lines_beside == lines_beside_) return;
    lines_beside_ = lines_beside;
    Lose();
}

void Transcript::Lose() {
    lines_.assign(1, std::string());
    anchored_ = false;
    pending_cr_ = false;
    rows_in_history_ = 0;
}

void Transcript::Add(std::string_view text) {
    if (!anchored_) return;
    for (const char c : text) {
        // A CR counts only when LF follows it at once; any other byte after it leaves the cursor
        // mid-line where the lines cannot place it.
        if (pending_cr_) {
            pending_cr_ = false;
            if (c != '\n') return Lose();
            if (lines_.size() == kMaxLines) return Lose();
            lines_.emplace_back();
            continue;
        }
        switch (c) {
            case '\r':
                pending_cr_ = true;
                continue;
            case '\a':
                continue;
            case '\n':
            case '\b':
                // Where these leave the cursor depends on the width the rows had.
                return Lose();
            default:
                break;
        }
        // A full line loses the anchor rather than dropping cells, so Lines never misplaces the
        // cursor.
        if (lines_.back().size() == kMaxLineCells) return Lose();
        lines_.back() += ShownAs(static_cast<unsigned char>(c));
    }
}

}  // namespace console_detail
