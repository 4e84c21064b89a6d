/*
 * Reads the command line into a CommandLine value without writing anything, and FinishCommandLine
 * later writes that value's two texts and returns its exit code, so main can decide before it
 * touches the terminal. Only the first argument after an optional leading "--" matters, and a
 * second one is never looked at.
 */
#include "animation/command_line.h"

#include <string_view>

#include "runtime/posix_io.h"

namespace {

constexpr std::string_view kUsage =
    "Usage: spokes [OPTION]\n"
    "Ask three numbers in the terminal (how many points to place on a circle, its radius,\n"
    "and a pause in milliseconds), then turn spokes to those points in a window of its own\n"
    "until stopped with Ctrl+C.\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "  -V, --version  show the version and exit\n"
    "\n"
    "Exit status: the run-time error number when a check fails (106, 200, 201, ...), 1 when\n"
    "the window cannot be opened, 2 for a wrong argument. See spokes(6).\n";

CommandLine wrong(const std::string& message) {
    return {
        Next::Exit, 2, {}, "spokes: " + message + "\nTry 'spokes --help' for more information.\n"};
}

}  // namespace

CommandLine ReadCommandLine(int argc, const char* const* argv) {
    int first = 1;
    // After a leading "--", first is 2, so the option checks below are passed over: "spokes --
    // --help" ends as extra operand '--help'.
    if (first < argc && std::string_view(argv[first]) == "--") first++;
    // With no argument, or "--" alone, the result is the default: Next::Run with empty texts.
    if (first >= argc) return {};
    const std::string_view argument = argv[first];
    if (first == 1) {
        if (argument == "--help" || argument == "-h") return {Next::Exit, 0, std::string(kUsage)};
        if (argument == "--version" || argument == "-V")
            return {Next::Exit, 0, "spokes " SPOKES_VERSION "\n"};
        // "-" alone names standard input by custom: an operand, not an option.
        if (argument.size() > 1 && argument[0] == '-')
            return wrong("unrecognized option '" + std::string(argument) + "'");
    }
    return wrong("extra operand '" + std::string(argument) + "'");
}

int FinishCommandLine(const CommandLine& line, int out_fd, int err_fd) {
    // A failed write of the standard output text gives 1 and leaves the error text unwritten.
    if (!WriteAll(out_fd, line.out.data(), line.out.size())) return 1;
    // Nothing more can be said when the error message itself is lost.
    WriteAll(err_fd, line.err.data(), line.err.size());
    return line.exit_code;
}
