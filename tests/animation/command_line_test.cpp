// The command line: read in-process from a table of argument lists, and the built program
// started with them on a pseudo-terminal, which it must leave untouched.
#include "animation/command_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/case_name.h"
#include "tests/support/child_process.h"
#include "tests/support/pty_session.h"

namespace {

const std::string kProgram = SPOKES_BINARY_DIR "/animation/spokes";
const std::string kVersionLine = "spokes " SPOKES_EXPECTED_VERSION "\n";
const std::string kTry = "Try 'spokes --help' for more information.\n";

enum class Shows { Nothing, Usage, Version };

struct Case {
    std::vector<std::string> args;
    Next next;
    int exit_code;
    Shows out;
    std::string err;
};

const Case kCases[] = {
    {{}, Next::Run, 0, Shows::Nothing, ""},
    {{"--"}, Next::Run, 0, Shows::Nothing, ""},
    {{"--help"}, Next::Exit, 0, Shows::Usage, ""},
    {{"-h"}, Next::Exit, 0, Shows::Usage, ""},
    {{"--version"}, Next::Exit, 0, Shows::Version, ""},
    {{"-V"}, Next::Exit, 0, Shows::Version, ""},
    // The first argument decides.
    {{"--help", "surplus"}, Next::Exit, 0, Shows::Usage, ""},
    {{"--version", "--help"}, Next::Exit, 0, Shows::Version, ""},
    {{"--bogus", "--help"},
     Next::Exit,
     2,
     Shows::Nothing,
     "spokes: unrecognized option '--bogus'\n" + kTry},
    {{"12", "--help"}, Next::Exit, 2, Shows::Nothing, "spokes: extra operand '12'\n" + kTry},
    // Only the exact spellings: no abbreviations, no case folding, no values.
    {{"--hel"}, Next::Exit, 2, Shows::Nothing, "spokes: unrecognized option '--hel'\n" + kTry},
    {{"--HELP"}, Next::Exit, 2, Shows::Nothing, "spokes: unrecognized option '--HELP'\n" + kTry},
    {{"--help=1"},
     Next::Exit,
     2,
     Shows::Nothing,
     "spokes: unrecognized option '--help=1'\n" + kTry},
    {{"-help"}, Next::Exit, 2, Shows::Nothing, "spokes: unrecognized option '-help'\n" + kTry},
    {{"-x"}, Next::Exit, 2, Shows::Nothing, "spokes: unrecognized option '-x'\n" + kTry},
    {{"-hV"}, Next::Exit, 2, Shows::Nothing, "spokes: unrecognized option '-hV'\n" + kTry},
    // The program takes no operands, not even "-" or an empty one.
    {{"-"}, Next::Exit, 2, Shows::Nothing, "spokes: extra operand '-'\n" + kTry},
    {{""}, Next::Exit, 2, Shows::Nothing, "spokes: extra operand ''\n" + kTry},
    {{"--", "--help"}, Next::Exit, 2, Shows::Nothing, "spokes: extra operand '--help'\n" + kTry},
    {{"--", "--"}, Next::Exit, 2, Shows::Nothing, "spokes: extra operand '--'\n" + kTry},
};

std::string describe(const std::vector<std::string>& args) {
    std::string text = "spokes";
    for (const auto& a : args) text += " '" + a + "'";
    return text;
}

void PrintTo(const Case& c, std::ostream* os) {
    *os << describe(c.args);
}

// The usage names both options and ends its last line; its wording is free.
::testing::AssertionResult shows(Shows what, const std::string& out) {
    switch (what) {
        case Shows::Nothing:
            if (out.empty()) return ::testing::AssertionSuccess();
            break;
        case Shows::Usage:
            if (out.starts_with("Usage: spokes") && out.find("--help") != std::string::npos &&
                out.find("--version") != std::string::npos && out.ends_with("\n"))
                return ::testing::AssertionSuccess();
            break;
        case Shows::Version:
            if (out == kVersionLine) return ::testing::AssertionSuccess();
            break;
    }
    return ::testing::AssertionFailure() << "standard output was \"" << out << "\"";
}

TEST(CommandLine, ReadsEachArgumentList) {
    for (const Case& c : kCases) {
        std::vector<const char*> argv{"spokes"};
        for (const auto& a : c.args) argv.push_back(a.c_str());
        argv.push_back(nullptr);
        const CommandLine line = ReadCommandLine(static_cast<int>(argv.size()) - 1, argv.data());
        SCOPED_TRACE(describe(c.args));
        EXPECT_EQ(line.next, c.next);
        if (c.next == Next::Run) continue;
        EXPECT_EQ(line.exit_code, c.exit_code);
        EXPECT_TRUE(shows(c.out, line.out));
        EXPECT_EQ(line.err, c.err);
    }
}

TEST(CommandLine, NoArgumentsAtAllIsTheNormalRun) {
    const char* argv[] = {nullptr};
    EXPECT_EQ(ReadCommandLine(0, argv).next, Next::Run);
}

TEST(CommandLine, AFullStandardOutputIsAFailure) {
    std::vector<const char*> argv{"spokes", "--version", nullptr};
    const int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    EXPECT_EQ(FinishCommandLine(ReadCommandLine(2, argv.data()), full, full), 1);
    close(full);
}

// The terminal turns each LF into CR LF while its output processing is on, as it is before
// the program starts and stays unless the program put it into raw mode.
std::string as_on_terminal(const std::string& text) {
    std::string result;
    for (char c : text) {
        if (c == '\n') result += '\r';
        result += c;
    }
    return result;
}

// Every case that ends at once, run as a user at a terminal would run it.
class BuiltProgram : public ::testing::TestWithParam<Case> {};

TEST_P(BuiltProgram, WritesToTheRightStreamAndLeavesTheTerminalAlone) {
    const Case& c = GetParam();
    // Standard output into a file: the pseudo-terminal then holds standard error alone.
    const std::string out_path =
        ::testing::TempDir() + "command_line_" + std::to_string(getpid()) + ".txt";
    std::string out;
    {
        PtyOptions options;
        options.stdout_path = out_path;
        PtySession session(kProgram, c.args, options);
        ASSERT_EQ(ExitCode(session.WaitExit()), c.exit_code) << session.Screen();
        out = ReadFile(out_path);
        EXPECT_TRUE(shows(c.out, out));
        EXPECT_EQ(session.Output(), as_on_terminal(c.err));
        EXPECT_TRUE(SameModes(session.ModesNow(), session.ModesAtStart()));
    }
    unlink(out_path.c_str());
    // Both streams on the terminal, where the normal run would clear the screen first: only
    // the text reaches it, no escape sequence, and the modes are those from before.
    PtySession session(kProgram, c.args);
    ASSERT_EQ(ExitCode(session.WaitExit()), c.exit_code) << session.Screen();
    EXPECT_EQ(session.Output(), as_on_terminal(out + c.err));
    EXPECT_EQ(session.Output().find('\x1b'), std::string::npos);
    EXPECT_TRUE(SameModes(session.ModesNow(), session.ModesAtStart()));
}

std::vector<Case> cases_that_exit() {
    std::vector<Case> result;
    for (const Case& c : kCases) {
        if (c.next == Next::Exit) result.push_back(c);
    }
    return result;
}

INSTANTIATE_TEST_SUITE_P(ArgumentLists, BuiltProgram, ::testing::ValuesIn(cases_that_exit()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string line;
                             for (const auto& a : info.param.args)
                                 line += (line.empty() ? "" : " ") + a;
                             return CaseName(line);
                         });

}  // namespace
