// spokes: asks three numbers in the terminal, then turns spokes in a window beside it.
#include <unistd.h>

#include "animation/command_line.h"
#include "animation/program.h"
#include "platform/terminal/terminal.h"
#include "runtime/console/console.h"
#include "runtime/errors/errors.h"

int main(int argc, char** argv) {
    // First of all: --help, --version and a wrong argument leave the terminal as it was.
    const CommandLine line = ReadCommandLine(argc, argv);
    if (line.next == Next::Exit) return FinishCommandLine(line, STDOUT_FILENO, STDERR_FILENO);
    InitRuntime();
    BindConsole(OpenTerminal(STDIN_FILENO, STDOUT_FILENO));
    RunProgram();
}
