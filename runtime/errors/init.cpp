// Start-up: the standard descriptors, the signal handlers and the floating-point control
// word, all set before anything else runs.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "runtime/errors/errors.h"
#include "runtime/errors/errors_internal.h"

namespace {

// A closed 0, 1 or 2 would be taken by the next file or socket opened (the X connection,
// say), and the dialogue would then read or write that. /dev/null in its place reads as an
// empty input and swallows the text.
void open_closed_standard_descriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; fd++) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor is taken, and every lower one is open by now: this is fd.
        const int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

}  // namespace

void InitRuntime() {
    open_closed_standard_descriptors();
    PrepareThreadForFaults();
    runtime_detail::InstallFaultHandlers();
    runtime_detail::InstallStopHandlers();
    // A report to a pipe whose reader has gone must fail as a write, not kill the process.
    signal(SIGPIPE, SIG_IGN);
    std::atexit(RunStopActions);
    // Without an x87 the extended arithmetic is computed in software (runtime/extended.h).
#if defined(__x86_64__) || defined(__i386__)
    asm volatile("fninit\n\tfldcw %0" : : "m"(FPUCW));
#endif
    Errors = ErrorState{};
}
