// spokes: asks three numbers in the terminal, then turns spokes in a window beside it.
#include <unistd.h>

#include "animation/program.h"
#include "platform/terminal/terminal.h"
#include "runtime/console.h"
#include "runtime/errors.h"

int main() {
    InitRuntime();
    BindConsole(OpenTerminal(STDIN_FILENO, STDOUT_FILENO));
    RunProgram();
}
