// What the kernel shows of a process under /proc, for the tests that watch one: one reader
// for each kind of file. A `pid` of 0 is the test's own process.
#pragma once

#include <sys/syscall.h>
#include <sys/types.h>

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/child_process.h"

inline std::string ProcPath(pid_t pid, std::string_view file) {
    return (pid == 0 ? std::string("/proc/self") : "/proc/" + std::to_string(pid)) + "/" +
           std::string(file);
}

// The number after "name:" in a file of such lines (status, io); -1 when there is none.
inline long ProcValue(pid_t pid, std::string_view file, std::string_view name) {
    std::istringstream lines(ReadFile(ProcPath(pid, file)));
    for (std::string line; std::getline(lines, line);)
        if (line.size() > name.size() && line.compare(0, name.size(), name) == 0 &&
            line[name.size()] == ':')
            return std::stol(line.substr(name.size() + 1));
    return -1;
}

// The fields of /proc/PID/stat after the command name (which may hold blanks and
// parentheses): the state is [0], the user and system time [11] and [12], in clock ticks,
// of every thread (of one thread, from its task's stat file).
inline std::vector<std::string> ProcStatFields(pid_t pid, std::string_view file = "stat") {
    const std::string text = ReadFile(ProcPath(pid, file));
    std::vector<std::string> fields;
    const std::size_t after_name = text.rfind(')');
    if (after_name == std::string::npos || after_name + 2 > text.size()) return fields;
    std::istringstream rest(text.substr(after_name + 2));
    for (std::string field; rest >> field;) fields.push_back(field);
    return fields;
}

// The numbers of /proc/PID/statm, in pages: the size [0], the resident set [1], ...
inline std::vector<long> ProcStatm(pid_t pid) {
    // Straight from the file, not through ReadFile's string stream, whose first use leaves
    // blocks allocated for good: the growth test counts every block left.
    std::ifstream numbers(ProcPath(pid, "statm"));
    std::vector<long> pages;
    for (long n; numbers >> n;) pages.push_back(n);
    return pages;
}

// The context switches so far of the thread the process started with (the status file
// counts that one task): the voluntary ones, where it blocked, and all, with those the
// scheduler forced on it. -1 when they cannot be read.
inline long VoluntarySwitches(pid_t pid) {
    return ProcValue(pid, "status", "voluntary_ctxt_switches");
}
inline long AllSwitches(pid_t pid) {
    const long voluntary = VoluntarySwitches(pid);
    const long forced = ProcValue(pid, "status", "nonvoluntary_ctxt_switches");
    return voluntary < 0 || forced < 0 ? -1 : voluntary + forced;
}

// True while the thread `thread` of process `process` is asleep in the kernel's poll (read
// from /proc, which says "running" otherwise): where a program waits for its next key.
inline bool WaitingInPoll(pid_t process, long thread) {
    std::ifstream file(ProcPath(process, "task/" + std::to_string(thread) + "/syscall"));
    long number = -1;
    file >> number;
    bool polling = number == SYS_ppoll;
#ifdef SYS_poll
    polling = polling || number == SYS_poll;  // arm64 has ppoll only
#endif
    return file && polling;
}

// The processor time one thread of `pid` has used so far, user and system, in clock ticks;
// -1 when it cannot be read.
inline long ThreadCpuTicks(pid_t pid, long thread) {
    const std::vector<std::string> fields =
        ProcStatFields(pid, "task/" + std::to_string(thread) + "/stat");
    return fields.size() > 12 ? std::stol(fields[11]) + std::stol(fields[12]) : -1;
}
