// The stop sequence as a user meets it: raise_error fails in a chosen way and its exit
// status, its report on standard output and the terminal's modes are read from outside.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/addr2line.h"
#include "tests/support/child_process.h"
#include "tests/support/pty_session.h"

namespace {

const std::string kProgram = std::string(SPOKES_BINARY_DIR) + "/tests/runtime/errors/raise_error";

using Stdout = ChildOutput;

struct Finished {
    int status = -1;  // the wait status, -1 when it had to be killed
    std::string out;  // what reached standard output (File only)
    std::string err;  // what reached standard error
};

// Runs raise_error with the given arguments, standard input /dev/null, and waits at most
// ten seconds for it to end.
Finished run(const std::vector<std::string>& args, Stdout kind = Stdout::File,
             bool show_line = false) {
    // CTest may run several of these tests at once: each process has files of its own.
    const std::string stem = ::testing::TempDir() + "raise_error_" + std::to_string(getpid());
    ChildStart start{{kProgram}, std::nullopt, kind, stem + "_out.txt", stem + "_err.txt", {}};
    start.argv.insert(start.argv.end(), args.begin(), args.end());
    if (show_line) start.environment = {{"SHOW_LINE", "1"}};
    Finished result;
    const std::optional<int> status = RunChild(start, std::chrono::seconds(10));
    if (!status) return result;
    result.status = *status;
    if (kind == Stdout::File) result.out = ReadFile(start.out_path);
    result.err = ReadFile(start.err_path);
    unlink(start.out_path.c_str());
    unlink(start.err_path.c_str());
    return result;
}

// The report: "Runtime error N at $ADDR", "  $ADDR" again, back-trace lines, an empty
// line; CR LF after each. Gives the address and the number of back-trace lines.
struct Report {
    bool well_formed = false;
    std::string address;
    int trace_lines = 0;
};

Report parse_report(const std::string& text, int number) {
    static const std::regex shape(
        "Runtime error ([0-9]+) at \\$([0-9A-F]{8})\r\n  \\$\\2\r\n((?:  "
        "\\$[0-9A-F]{8}\r\n)*)\r\n");
    std::smatch match;
    Report report;
    if (!std::regex_match(text, match, shape) || match[1] != std::to_string(number)) return report;
    report.well_formed = true;
    report.address = match[2];
    report.trace_lines = static_cast<int>(match[3].length() / 13);
    return report;
}

struct FailureCase {
    const char* name;
    int number;
};

const FailureCase kFailures[] = {
    {"range", 201},  {"divide", 200},           {"store", 205},      {"round-nan", 207},
    {"null", 216},   {"recursion", 202},        {"overflow", 215},   {"iocheck", 106},
    {"thread", 216}, {"thread-recursion", 202}, {"int-divide", 200}, {"illegal", 216},
};

TEST(Stop, ExitCodeIsTheNumberAndTheReportHasItsExactShape) {
    for (const auto& c : kFailures) {
        const Finished f = run({c.name});
        EXPECT_EQ(ExitCode(f.status), c.number) << c.name;
        const Report report = parse_report(f.out, c.number);
        EXPECT_TRUE(report.well_formed) << c.name << ":\n" << f.out;
        // Each fails below main, so at least main's frame is on the way out.
        EXPECT_GE(report.trace_lines, 1) << c.name;
    }
}

TEST(Stop, HaltWithoutAnErrorWritesNoReport) {
    const Finished f = run({"halt"});
    EXPECT_EQ(ExitCode(f.status), 1);
    EXPECT_EQ(f.out, "");
}

// The reported address read with addr2line names the line of the check that failed. A
// build without line tables (Release, MinSizeRel) can name only the function that holds it.
TEST(Stop, ReportedAddressResolvesToTheFailingLine) {
    struct Case {
        const char* name;
        const char* function;  // not in-lined anywhere, so its symbol holds the check
    };
    const Case cases[] = {{"range", "fail_range()"},         {"divide", "run(char const*)"},
                          {"store", "run(char const*)"},     {"round-nan", "run(char const*)"},
                          {"null", "run(char const*)"},      {"iocheck", "run(char const*)"},
                          {"int-divide", "run(char const*)"}};
    const bool lines = HasLineTables(kProgram);
    if (!lines)
        std::cout << "raise_error carries no line tables: the functions of the reported "
                     "addresses are checked instead of their lines\n";
    for (const Case& c : cases) {
        const Finished f = run({c.name}, Stdout::File, /*show_line=*/true);
        int line = 0;
        ASSERT_EQ(std::sscanf(f.err.c_str(), "check at line %d", &line), 1) << c.name;
        const std::string address = f.out.substr(f.out.find('$') + 1, 8);
        const std::string places = InlineChainAt(kProgram, address);
        if (lines) {
            EXPECT_NE(places.find("raise_error.cpp:" + std::to_string(line) + "\n"),
                      std::string::npos)
                << c.name << " at $" << address << " resolves to\n"
                << places;
        } else {
            EXPECT_EQ(FunctionAt(kProgram, address),
                      std::string("(anonymous namespace)::") + c.function)
                << c.name << " at $" << address << " resolves to\n"
                << places;
        }
    }
}

TEST(Stop, SameFailurePrintsTheSameAddressesOnEveryRun) {
    const Finished first = run({"deep"});
    const Finished second = run({"deep"});
    ASSERT_TRUE(parse_report(first.out, 201).well_formed) << first.out;
    EXPECT_EQ(first.out, second.out);
}

TEST(Stop, BackTraceToAFileOrPipeIsCutOnlyAfter257Lines) {
    const Report deep = parse_report(run({"deep"}).out, 201);
    EXPECT_GT(deep.trace_lines, 9);
    EXPECT_LE(deep.trace_lines, 257);
    // Unbounded recursion has more frames than any limit: the cap itself shows.
    EXPECT_EQ(parse_report(run({"recursion"}).out, 202).trace_lines, 257);
}

TEST(Stop, BackTraceToATerminalIsCutAfterNineLines) {
    for (const char* name : {"deep", "recursion"}) {
        PtySession session(kProgram, {name}, PtyOptions{.rows = 40});
        const int status = session.WaitExit();
        EXPECT_TRUE(WIFEXITED(status)) << name;
        int trace_lines = 0;
        int first_row = -1;
        for (int row = 0; row < 40; row++) {
            const std::string text = session.Row(row);
            if (text.rfind("Runtime error ", 0) == 0) first_row = row;
            if (first_row >= 0 && row > first_row + 1 && text.rfind("  $", 0) == 0) trace_lines++;
        }
        EXPECT_EQ(first_row, 0) << session.Screen();
        EXPECT_EQ(trace_lines, 9) << name << ":\n" << session.Screen();
        // Each line is handed over whole, ended by CR LF (the terminal adds its own CR).
        EXPECT_NE(session.Output().find("\r\r\n  $"), std::string::npos);
    }
}

TEST(Stop, FailedReportWriteKeepsTheExitCode) {
    for (Stdout kind : {Stdout::Closed, Stdout::ReaderGone, Stdout::Full}) {
        for (const char* name : {"range", "deep", "null"}) {
            const Finished f = run({name}, kind);
            EXPECT_NE(f.status, -1) << name << " hung";
            EXPECT_EQ(ExitCode(f.status), std::string(name) == "null" ? 216 : 201) << name;
        }
    }
}

// Every way out restores the terminal modes that the program changed.
struct WayOut {
    const char* name;
    int signal_number;  // sent once the program is ready; 0 for none
    int exit_code;      // expected when it is not ended by a signal
};

TEST(Stop, EveryWayOutRestoresTheTerminal) {
    const WayOut ways[] = {
        {"range", 0, 201},    {"null", 0, 216},    {"exit", 0, 3},       {"wait", SIGINT, 0},
        {"wait", SIGTERM, 0}, {"wait", SIGHUP, 0}, {"wait", SIGQUIT, 0},
    };
    for (const auto& way : ways) {
        const std::string label = std::string(way.name) + " " + std::to_string(way.signal_number);
        PtySession session(kProgram, {"raw", way.name});
        ASSERT_TRUE(session.WaitForText("ready")) << label;
        if (way.signal_number != 0) {
            // Raw now, so restoring is not trivially true.
            EXPECT_FALSE(SameModes(session.ModesNow(), session.ModesAtStart())) << label;
            kill(session.Pid(), way.signal_number);
        }
        const int status = session.WaitExit();
        ASSERT_NE(status, -1) << label;
        if (way.signal_number != 0) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == way.signal_number) << label;
            // Ended from outside: no report.
            EXPECT_EQ(session.Output().find("Runtime error"), std::string::npos) << label;
        } else {
            EXPECT_EQ(ExitCode(status), way.exit_code) << label;
        }
        EXPECT_TRUE(SameModes(session.ModesNow(), session.ModesAtStart())) << label;
    }
}

// A signal from outside that arrives while the restore runs: a stop already under way keeps
// its exit code, and the restore is never cut short.
TEST(Stop, SignalDuringTheRestoreDoesNotCutItShort) {
    for (const char* name : {"range", "exit"}) {
        PtySession session(kProgram, {"slow-raw", name});
        ASSERT_TRUE(session.WaitForText("restoring")) << name;
        kill(session.Pid(), SIGTERM);
        const int status = session.WaitExit();
        ASSERT_NE(status, -1) << name;
        // The restore waits for the signal, and says so once it has come.
        EXPECT_NE(session.Output().find("signal came during the restore"), std::string::npos)
            << name << ":\n"
            << session.Screen();
        if (std::string(name) == "range") {
            EXPECT_EQ(ExitCode(status), 201);
        } else {
            // exit() has no code to keep: the signal is taken once the restore is done.
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
        }
        EXPECT_TRUE(SameModes(session.ModesNow(), session.ModesAtStart())) << name;
    }
}

}  // namespace
