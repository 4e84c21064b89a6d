// How every signal handler of the run-time is installed.
#include <signal.h>

#include <cstring>

#include "runtime/errors/errors_internal.h"

namespace {

// Shared by both overloads: SA_ONSTACK runs each handler on the thread's alternate stack, if one
// was set, so a stack overflow can still be handled; the empty mask adds nothing beyond the signal
// itself.
void install(int signal_number, struct sigaction& sa, int flags) {
    sa.sa_flags |= SA_ONSTACK | flags;
    sigemptyset(&sa.sa_mask);
    sigaction(signal_number, &sa, nullptr);
}

}  // namespace

void runtime_detail::InstallHandler(int signal_number, void (*handler)(int), int flags) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = handler;
    install(signal_number, sa, flags);
}

void runtime_detail::InstallHandler(int signal_number, void (*action)(int, siginfo_t*, void*),
                                    int flags) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = action;
    // Set before install, which ORs its flags in rather than replacing them, so this handler still
    // receives siginfo and the context.
    sa.sa_flags = SA_SIGINFO;
    install(signal_number, sa, flags);
}
