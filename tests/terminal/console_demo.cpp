// A test-only program: the three answers of the dialogue, the values read, one key.
//   console_demo line PATH [ROWS [PROMPTS [clear]]]: instead, ROWS empty rows, then PROMPTS
//   times (1 unless given) the first prompt and one line edited; the last line as read
//   (without its CR LF) written to the file PATH. With "clear" the rows say something and
//   the window is cleared after them, so the prompts start at its top-left cell again.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "animation/dialogue.h"
#include "platform/terminal/terminal.h"
#include "runtime/console/console.h"
#include "runtime/errors/errors.h"

namespace {

// Answers edited at the first prompt, `rows` rows down (or after `rows` rows and a clear),
// `prompts` times; the last saved as read.
int edit_lines(const char* path, int rows, int prompts, bool cleared) {
    for (int row = 0; row < rows; row++) WriteLine(cleared ? "shown before the clear" : "");
    if (cleared) ClrScr();
    std::string line;
    for (int prompt = 0; prompt < prompts; prompt++) {
        WriteText(kCountPrompt);
        if (!EditLine(line)) return 1;
    }
    std::ofstream(path, std::ios::binary) << line.substr(0, line.size() - 2);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    InitRuntime();
    BindConsole(OpenTerminal(STDIN_FILENO, STDOUT_FILENO));
    ClrScr();
    if (argc >= 3 && std::strcmp(argv[1], "line") == 0)
        return edit_lines(argv[2], argc >= 4 ? std::atoi(argv[3]) : 0,
                          argc >= 5 ? std::atoi(argv[4]) : 1,
                          argc >= 6 && std::strcmp(argv[5], "clear") == 0);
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
