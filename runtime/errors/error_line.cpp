// Lines written beside the console: messages on standard error, and the flag, kept by the
// console layer, that says whether such a line (or the run-time error report) must first
// start a row of its own. Async-signal-safe throughout.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>

#include "runtime/errors/errors.h"
#include "runtime/posix_io.h"

namespace {

std::atomic<bool> console_at_row_start{true};
std::atomic<unsigned> lines_beside_console{0};

// True when descriptors `a` and `b` are the same terminal device.
bool same_terminal(int a, int b) {
    struct stat first, second;
    return fstat(a, &first) == 0 && fstat(b, &second) == 0 && S_ISCHR(first.st_mode) &&
           S_ISCHR(second.st_mode) && first.st_rdev == second.st_rdev;
}

}  // namespace

void SetConsoleAtRowStart(bool at_row_start) {
    console_at_row_start.store(at_row_start);
}

bool ConsoleAtRowStart() {
    return console_at_row_start.load();
}

unsigned LinesBesideConsole() {
    return lines_beside_console.load();
}

void WriteErrorLine(const char* text) {
    char buffer[512];
    std::size_t size = 0;
    const bool terminal = isatty(STDERR_FILENO);
    // The console writes to standard output; only on that same terminal can the line
    // land beside a prompt.
    const bool beside_console = terminal && same_terminal(STDERR_FILENO, STDOUT_FILENO);
    if (beside_console && !console_at_row_start.load()) {
        buffer[size++] = '\r';
        buffer[size++] = '\n';
    }
    for (const char* c = text; *c != '\0' && size < sizeof buffer - 2; c++) buffer[size++] = *c;
    if (terminal) buffer[size++] = '\r';
    buffer[size++] = '\n';
    WriteAll(STDERR_FILENO, buffer, size);
    if (beside_console) {
        lines_beside_console.fetch_add(1);
        console_at_row_start.store(true);
    }
}
