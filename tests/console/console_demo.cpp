// A test-only program: the three answers of the dialogue, the values read, one key.
//   console_demo line PATH [ROWS]: instead, ROWS empty rows, the first prompt, one line
//   edited, and the line as read (without its CR LF) written to the file PATH.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "animation/dialogue.h"
#include "platform/terminal/terminal.h"
#include "runtime/console.h"
#include "runtime/errors.h"

namespace {

// One answer edited at the first prompt, `rows` rows down, and saved as read.
int edit_one_line(const char* path, int rows) {
    for (int row = 0; row < rows; row++) WriteLine("");
    WriteText(kCountPrompt);
    std::string line;
    if (!EditLine(line)) return 1;
    std::ofstream(path, std::ios::binary) << line.substr(0, line.size() - 2);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    InitRuntime();
    BindConsole(OpenTerminal(STDIN_FILENO, STDOUT_FILENO));
    ClrScr();
    if (argc >= 3 && std::strcmp(argv[1], "line") == 0)
        return edit_one_line(argv[2], argc >= 4 ? std::atoi(argv[3]) : 0);
    const SMALLINT count = AskWholeNumber(kCountPrompt);
    const DOUBLE distance = AskRealNumber(kDistancePrompt);
    const SMALLINT delay = AskWholeNumber(kDelayPrompt);

    char text[128];
    std::snprintf(text, sizeof text, "count=%d distance=%.17g delay=%d", count, distance, delay);
    WriteLine(text);
    IOCheck();
    const int key = static_cast<unsigned char>(ReadKey());
    const int second = key == 0 ? static_cast<unsigned char>(ReadKey()) : -1;
    std::snprintf(text, sizeof text, "key=%d second=%d", key, second);
    WriteLine(text);
    IOCheck();
    Delay(0);
    return 0;
}
