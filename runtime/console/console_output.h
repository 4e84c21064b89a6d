// The console's tracked output, shared by the layer's writers (console.cpp) and the line
// editor (line_editor.cpp). Nothing outside runtime/ includes this.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "runtime/console/console.h"
#include "runtime/console/transcript.h"

namespace console_detail {

// The output of the console layer, tracked as the terminal will show it.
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

}  // namespace console_detail
