// What a child process of a test leaves behind: its exit status read as a code, the files
// it wrote, and its end waited for within a bound; and a child started with its standard
// output on a file or broken, for the tests of what a program does when its output fails.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/wait.h"

// The whole file, as bytes; empty when it cannot be read.
inline std::string ReadFile(const std::string& path) {
    std::stringstream text;
    text << std::ifstream(path, std::ios::binary).rdbuf();
    return text.str();
}

// The exit code of a wait status; a status that is no exit reads as -1000 minus the status,
// so that it never equals an expected code.
inline int ExitCode(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1000 - status;
}

// Whether the child `pid` has ended, without reaping it: until it is reaped its number
// stays taken, so a later kill by that number cannot reach a process that was given it
// since (numbers come round in seconds on a busy machine).
inline bool ChildEnded(pid_t pid) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
           info.si_pid == pid;
}

// Waits for the child `pid` to end; its wait status, or nothing when it was still running
// after `timeout` and had to be killed.
inline std::optional<int> WaitForChild(pid_t pid, std::chrono::milliseconds timeout) {
    int status = 0;
    const bool ended = WaitUntil([&] { return waitpid(pid, &status, WNOHANG) != 0; }, timeout,
                                 std::chrono::milliseconds(5));
    if (ended) return status;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return std::nullopt;
}

// Where a child's standard output goes.
enum class ChildOutput {
    File,        // the file `out_path`
    Closed,      // no descriptor 1 at all
    ReaderGone,  // a pipe whose reading end is closed before the child starts
    Full,        // /dev/full: every write fails with ENOSPC
};

struct ChildStart {
    std::vector<std::string> argv;     // the program first
    std::optional<std::string> input;  // on a pipe that then ends; none: /dev/null
    ChildOutput output = ChildOutput::File;
    std::string out_path;                                          // for ChildOutput::File
    std::string err_path;                                          // empty: /dev/null
    std::vector<std::pair<std::string, std::string>> environment;  // an empty value unsets
};

// Starts the child with every signal at its default action, then waits at most `timeout`
// for it to end; its wait status, or nothing when it had to be killed.
inline std::optional<int> RunChild(const ChildStart& start, std::chrono::milliseconds timeout) {
    std::vector<std::string> argv_text = start.argv;
    std::vector<char*> argv;
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    int input[2] = {-1, -1}, output[2] = {-1, -1};
    if (start.input && pipe(input) != 0) return std::nullopt;
    if (start.output == ChildOutput::ReaderGone) {
        if (pipe(output) != 0) return std::nullopt;
        close(output[0]);  // nobody will ever read
    }
    const pid_t pid = fork();
    if (pid == 0) {
        for (int s = 1; s < NSIG; s++) signal(s, SIG_DFL);
        for (const auto& [name, value] : start.environment) {
            if (value.empty()) {
                unsetenv(name.c_str());
            } else {
                setenv(name.c_str(), value.c_str(), 1);
            }
        }
        dup2(start.input ? input[0] : open("/dev/null", O_RDONLY), STDIN_FILENO);
        dup2(start.err_path.empty()
                 ? open("/dev/null", O_WRONLY)
                 : open(start.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
             STDERR_FILENO);
        switch (start.output) {
            case ChildOutput::File:
                dup2(open(start.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
                     STDOUT_FILENO);
                break;
            case ChildOutput::Closed:
                close(STDOUT_FILENO);
                break;
            case ChildOutput::ReaderGone:
                dup2(output[1], STDOUT_FILENO);
                break;
            case ChildOutput::Full:
                dup2(open("/dev/full", O_WRONLY), STDOUT_FILENO);
                break;
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (start.output == ChildOutput::ReaderGone) close(output[1]);
    if (start.input) {
        close(input[0]);
        (void)!write(input[1], start.input->data(), start.input->size());
        close(input[1]);
    }
    return WaitForChild(pid, timeout);
}
