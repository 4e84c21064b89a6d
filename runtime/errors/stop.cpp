// The stop sequence and every way into it: Halt, the actions that restore the process's
// surroundings (run once on each way out), the signals by which the process is ended from
// outside, and the stops and continues of job control.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>

#include "runtime/errors/errors.h"
#include "runtime/errors/errors_internal.h"
#include "runtime/posix_io.h"

namespace {

GraphicsExitStep registered_graphics_step = nullptr;

// Actions registered from any thread and run from signal handlers: a slot is taken first and
// its action stored after, so a handler that comes in between sees an empty slot and skips
// it. Registrations past the last slot are dropped.
template <int Slots>
class ActionTable {
  public:
    // The slot taken (Slots or more when the table was full).
    int Add(StopAction action) {
        const int slot = count_.fetch_add(1);
        if (slot < Slots) actions_[slot].store(action);
        return slot;
    }
    // Each action in the order added, or the reverse.
    enum class Order { Added, Reversed };
    void Run(Order order = Order::Added) const {
        const int count = std::min(count_.load(), Slots);
        for (int k = 0; k < count; k++) {
            const int i = order == Order::Added ? k : count - 1 - k;
            if (StopAction action = actions_[i].load()) action();
        }
    }

  private:
    std::atomic<StopAction> actions_[Slots] = {};
    std::atomic<int> count_{0};
};

ActionTable<8> stop_actions;
// 0: not run yet, 1: running on stop_actions_thread, 2: done.
std::atomic<int> stop_actions_state{0};
std::atomic<long> stop_actions_thread{0};

std::atomic<long> halting_thread{0};

// The signals by which the process is ended from outside: every one whose default action
// ends the process, apart from the faults (handled as run-time errors), SIGPIPE (ignored)
// and SIGKILL. SIGPOLL is SIGIO.
constexpr int kExternalStops[] = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGABRT,  SIGUSR1,
                                  SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,  SIGXFSZ,
                                  SIGSYS,  SIGTRAP, SIGIO,     SIGPWR,  SIGSTKFLT};

template <typename Visit>
void for_each_external_stop(Visit visit) {
    for (int s : kExternalStops) visit(s);
    // The C library keeps the first few real-time signals for itself; SIGRTMIN is past them.
    for (int s = SIGRTMIN; s <= SIGRTMAX; s++) visit(s);
}

sigset_t external_stops() {
    sigset_t set;
    sigemptyset(&set);
    for_each_external_stop([&](int s) { sigaddset(&set, s); });
    return set;
}

// The stops by job control that the program takes over, to give the terminal back first.
constexpr int kJobStops[] = {SIGTSTP, SIGTTIN, SIGTTOU};

ActionTable<4> before_stop_actions, after_continue_actions;

// Ended from outside: no report; undo what we changed, then die of the same signal.
void handle_external_stop(int signal_number) {
    // A stop already under way ends the process with its own code: on this thread it goes
    // on once this handler returns; on another, this thread waits for it to end the process
    // (and goes on after two seconds, in case that stop hangs).
    const long halting = halting_thread.load();
    if (halting == CurrentThreadId()) return;
    if (halting != 0) {
        for (int waited_ms = 0; waited_ms < 2000; waited_ms++) SleepOneMillisecond();
    }
    RunStopActions();
    signal(signal_number, SIG_DFL);
    raise(signal_number);  // delivered when this handler returns, since it is blocked now
}

// Stopped by job control: give the terminal back, then stop. SIGSTOP rather than the
// signal itself, whose default action the kernel drops in an orphaned process group.
void handle_job_stop(int) {
    const int saved_errno = errno;
    before_stop_actions.Run();
    raise(SIGSTOP);
    errno = saved_errno;
}

ActionTable<2> resize_actions;

void handle_resize(int) {
    const int saved_errno = errno;
    resize_actions.Run();
    errno = saved_errno;
}

void handle_continue(int) {
    const int saved_errno = errno;
    after_continue_actions.Run();
    errno = saved_errno;
}

// As InstallHandler, unless the signal was ignored when the program started: a user's
// "ignore" (nohup, trap '') is kept, as every Unix tool keeps it.
void install_unless_ignored(int signal_number, void (*handler)(int), int flags = 0) {
    struct sigaction inherited;
    if (sigaction(signal_number, nullptr, &inherited) == 0 && !(inherited.sa_flags & SA_SIGINFO) &&
        inherited.sa_handler == SIG_IGN)
        return;
    runtime_detail::InstallHandler(signal_number, handler, flags);
}

}  // namespace

void runtime_detail::InstallStopHandlers() {
    for_each_external_stop([](int s) { install_unless_ignored(s, handle_external_stop); });
    // SA_RESTART for job control: the interrupted call simply goes on after the continue.
    for (int s : kJobStops) install_unless_ignored(s, handle_job_stop, SA_RESTART);
    // Always taken: ignoring SIGCONT does not keep the process stopped, and the terminal
    // must get its modes back after any stop.
    InstallHandler(SIGCONT, handle_continue, SA_RESTART);
}

void Halt(std::uint8_t code) {
    const long self = CurrentThreadId();
    long expected = 0;
    if (!halting_thread.compare_exchange_strong(expected, self)) {
        // A fault inside the stop sequence itself: leave at once. Another thread stopping:
        // it ends the process; wait for that.
        if (expected == self) {
            RunStopActions();
            _exit(code);
        }
        for (;;) pause();
    }
    // From here on the process ends with this code: a signal from outside must wait.
    const sigset_t block = external_stops();
    pthread_sigmask(SIG_BLOCK, &block, nullptr);
    Errors.ExitCode = code;
    if (registered_graphics_step != nullptr)
        registered_graphics_step(runtime_detail::in_fault_handler);
    if (Errors.ErrorAddr != 0) runtime_detail::WriteReport();
    // Text output is never left buffered (every write operation flushes), so the flushes of
    // the stop sequence have nothing left to do.
    RunStopActions();
    _exit(Errors.ExitCode);
}

void SetGraphicsExitStep(GraphicsExitStep step) {
    registered_graphics_step = step;
}

void AtStop(StopAction action) {
    stop_actions.Add(action);
}

void RunStopActions() {
    const long self = CurrentThreadId();
    int expected = 0;
    if (!stop_actions_state.compare_exchange_strong(expected, 1)) {
        // Running on another thread: wait until the restore is complete, so that a signal
        // from outside does not end the process half-way through it (bounded, in case an
        // action hangs). Running on this thread: an action faulted; leave the rest.
        for (int waited_ms = 0; stop_actions_state.load() == 1 && waited_ms < 2000; waited_ms++) {
            if (stop_actions_thread.load() == self) return;
            SleepOneMillisecond();
        }
        return;
    }
    stop_actions_thread.store(self);
    // Nor may such a signal interrupt the actions on this thread.
    const sigset_t block = external_stops();
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &block, &previous);
    stop_actions.Run(ActionTable<8>::Order::Reversed);
    stop_actions_state.store(2);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void AtJobControl(StopAction before_stop, StopAction after_continue) {
    before_stop_actions.Add(before_stop);
    after_continue_actions.Add(after_continue);
}

void AtResize(StopAction on_resize) {
    // SA_RESTART: the call interrupted goes on; the key wait is woken through its pipe.
    if (resize_actions.Add(on_resize) == 0)
        runtime_detail::InstallHandler(SIGWINCH, handle_resize, SA_RESTART);
}
