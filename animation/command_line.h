// The command line. spokes takes no arguments in its normal run; it also knows --help (-h) and
// --version (-V), which print and end at once. Read before anything else, so that these and a
// wrong argument leave the terminal exactly as it was and open no window.
#pragma once

#include <string>

enum class Next { Run, Exit };

struct CommandLine {
    Next next = Next::Run;
    int exit_code = 0;  // with Next::Exit: 0 after --help or --version, 2 for a wrong argument
    std::string out{};  // for standard output
    std::string err{};  // for standard error
};

// Arguments are read in order and the first one decides; a leading "--" ends the options, and
// then the program takes nothing more. Pure: nothing is written here.
CommandLine ReadCommandLine(int argc, const char* const* argv);

// Writes what `line` holds to the two descriptors; returns the exit code, or 1 when the text
// could not be written (a closed or full standard output).
int FinishCommandLine(const CommandLine& line, int out_fd, int err_fd);
