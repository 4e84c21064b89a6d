// What a child process of a test leaves behind: its exit status read as a code, the files
// it wrote, and its end waited for within a bound.
#pragma once

#include <signal.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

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

// True while the thread `thread` of process `process` is asleep in the kernel's poll (read
// from /proc, which says "running" otherwise): where a program waits for its next key.
inline bool WaitingInPoll(pid_t process, long thread) {
    std::ifstream file("/proc/" + std::to_string(process) + "/task/" + std::to_string(thread) +
                       "/syscall");
    long number = -1;
    file >> number;
    return file && (number == SYS_poll || number == SYS_ppoll);
}
