#include "runtime/errors.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "runtime/posix_io.h"

ErrorState Errors;

// Provided by the linker: the start of the executable's image and the end of its code.
extern "C" char __executable_start;
extern "C" char etext;

namespace {

GraphicsExitStep registered_graphics_step = nullptr;

constexpr int kMaxStopActions = 8;
std::atomic<StopAction> stop_actions[kMaxStopActions];
std::atomic<int> stop_action_count{0};
// 0: not run yet, 1: running on stop_actions_thread, 2: done.
std::atomic<int> stop_actions_state{0};
std::atomic<long> stop_actions_thread{0};

// The frame from which the back trace starts, recorded by the raising path.
const void* trace_frame = nullptr;
// For a fault in a routine that keeps no frame of its own (g++ sets none up in a leaf that
// needs no stack), its return address, still on top of the stack; 0 otherwise.
std::uintptr_t leaf_return = 0;

// Stack bounds of each thread prepared for faults, so the frame walk never leaves them.
thread_local std::uintptr_t stack_low = 0;
thread_local std::uintptr_t stack_high = 0;
// Set while a fault is being handled on this thread: the stop sequence then takes no locks.
thread_local bool in_fault_handler = false;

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

constexpr int kMaxJobActions = 4;
std::atomic<StopAction> before_stop_actions[kMaxJobActions];
std::atomic<StopAction> after_continue_actions[kMaxJobActions];
std::atomic<int> job_action_count{0};

void run_job_actions(std::atomic<StopAction>* actions) {
    const int count =
        job_action_count.load() < kMaxJobActions ? job_action_count.load() : kMaxJobActions;
    for (int i = 0; i < count; i++) {
        if (StopAction action = actions[i].load()) action();
    }
}

std::atomic<bool> console_at_row_start{true};

// True when descriptors `a` and `b` are the same terminal device.
bool same_terminal(int a, int b) {
    struct stat first, second;
    return fstat(a, &first) == 0 && fstat(b, &second) == 0 && S_ISCHR(first.st_mode) &&
           S_ISCHR(second.st_mode) && first.st_rdev == second.st_rdev;
}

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

// The report's output: handed over line by line on a console, otherwise collected in a
// 256-byte buffer written when full and at the end. After a failed write the rest is left
// out; the exit code does not depend on it.
class ReportWriter {
  public:
    explicit ReportWriter(int fd) : fd_(fd) {
        struct stat st;
        console_ = fstat(fd, &st) == 0 && S_ISCHR(st.st_mode);
    }
    bool console() const { return console_; }

    void line(const char* text, std::size_t size) {
        for (std::size_t i = 0; i < size; i++) put(text[i]);
        put('\r');
        put('\n');
        if (console_) flush();
    }
    void flush() {
        if (used_ > 0 && !failed_) failed_ = !WriteAll(fd_, buffer_, used_);
        used_ = 0;
    }

  private:
    void put(char c) {
        if (used_ == sizeof buffer_) flush();
        buffer_[used_++] = c;
    }

    int fd_;
    bool console_ = false;
    bool failed_ = false;
    char buffer_[256];
    std::size_t used_ = 0;
};

std::uintptr_t image_base() {
    return reinterpret_cast<std::uintptr_t>(&__executable_start);
}

bool in_executable(std::uintptr_t address) {
    return address >= image_base() && address < reinterpret_cast<std::uintptr_t>(&etext);
}

// "$" and eight upper-case hexadecimal digits of the address relative to the load address,
// so the same build prints the same numbers on every run and addr2line can read them.
char* put_address(char* out, std::uintptr_t address) {
    const auto value = static_cast<std::uint32_t>(address - image_base());
    *out++ = '$';
    for (int shift = 28; shift >= 0; shift -= 4) *out++ = "0123456789ABCDEF"[(value >> shift) & 15];
    return out;
}

char* put_text(char* out, const char* text) {
    while (*text) *out++ = *text++;
    return out;
}

char* put_decimal(char* out, unsigned value) {
    char digits[10];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0) *out++ = digits[--n];
    return out;
}

bool frame_on_stack(const std::uintptr_t* frame) {
    const auto at = reinterpret_cast<std::uintptr_t>(frame);
    if (at == 0 || at % alignof(std::uintptr_t) != 0) return false;
    if (stack_high == 0) return true;  // a thread not prepared: trust the chain's own limits
    return at >= stack_low && at + 2 * sizeof(std::uintptr_t) <= stack_high;
}

void write_report() {
    ReportWriter out(STDOUT_FILENO);
    // A report at a prompt starts on a row of its own; on a file it follows as it stands.
    if (out.console() && !console_at_row_start.load()) out.line("", 0);
    char text[64];
    char* end = put_text(text, "Runtime error ");
    end = put_decimal(end, Errors.ErrorCode);
    end = put_text(end, " at ");
    end = put_address(end, Errors.ErrorAddr);
    out.line(text, static_cast<std::size_t>(end - text));

    end = put_address(put_text(text, "  "), Errors.ErrorAddr);
    out.line(text, static_cast<std::size_t>(end - text));

    // The back trace: the return addresses of the frame chain, innermost caller first.
    const auto* frame = static_cast<const std::uintptr_t*>(trace_frame);
    int followed = 0;
    if (leaf_return != 0) {
        end = put_address(put_text(text, "  "), leaf_return);
        out.line(text, static_cast<std::size_t>(end - text));
        followed++;
    }
    while (frame_on_stack(frame)) {
        const std::uintptr_t return_address = frame[1];
        if (return_address == 0 || !in_executable(return_address)) break;
        end = put_address(put_text(text, "  "), return_address);
        out.line(text, static_cast<std::size_t>(end - text));
        followed++;
        if (followed > 8 && out.console()) break;
        if (followed > 256) break;
        const auto* next = reinterpret_cast<const std::uintptr_t*>(frame[0]);
        if (next == nullptr || next <= frame) break;
        frame = next;
    }
    out.line("", 0);
    out.flush();
}

void record_stack_bounds() {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return;
    void* low = nullptr;
    std::size_t size = 0;
    if (pthread_attr_getstack(&attr, &low, &size) == 0) {
        stack_low = reinterpret_cast<std::uintptr_t>(low);
        stack_high = stack_low + size;
    }
    pthread_attr_destroy(&attr);
}

std::uint16_t fault_number(int signal_number, const siginfo_t* info, const ucontext_t* context) {
    switch (signal_number) {
        case SIGFPE:
            switch (info->si_code) {
                case FPE_INTDIV:
                case FPE_FLTDIV:
                    return kDivisionByZero;
                case FPE_FLTOVF:
                    return kFloatOverflow;
                case FPE_INTOVF:
                    return kIntegerOverflow;
                default:
                    return kInvalidFloatOperation;
            }
        case SIGILL:
            return info->si_code == ILL_PRVOPC ? kPrivilegedInstruction : kAccessViolation;
        case SIGSEGV: {
            // A fault just beside the stack pointer, or at the low end of this thread's
            // stack (a large frame may reach past the stack pointer), is the stack running out.
            const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
            const auto sp = static_cast<std::uintptr_t>(context->uc_mcontext.gregs[REG_RSP]);
            constexpr std::uintptr_t kNear = 65536;
            if (address == 0) return kAccessViolation;
            if (address + kNear > sp && address < sp + kNear) return kStackOverflow;
            if (stack_low != 0 && address + kNear > stack_low && address < stack_low + kNear)
                return kStackOverflow;
            return kAccessViolation;
        }
        default:
            return kAccessViolation;
    }
}

// True when `return_address` follows a direct call of the routine that holds `rip`, which
// then has pushed nothing yet: a leaf that keeps no frame. Near calls only (E8 and a 32-bit
// displacement); a routine is taken to be at most 64 KiB long.
bool called_directly(std::uintptr_t return_address, std::uintptr_t rip) {
    if (!in_executable(return_address) || return_address - 5 < image_base()) return false;
    const auto* call = reinterpret_cast<const unsigned char*>(return_address - 5);
    if (call[0] != 0xE8) return false;
    std::int32_t displacement;
    std::memcpy(&displacement, call + 1, sizeof displacement);
    const std::uintptr_t target = return_address + static_cast<std::intptr_t>(displacement);
    return target <= rip && rip - target < 65536;
}

void handle_fault(int signal_number, siginfo_t* info, void* raw_context) {
    in_fault_handler = true;
    const auto* context = static_cast<const ucontext_t*>(raw_context);
    auto rip = static_cast<std::uintptr_t>(context->uc_mcontext.gregs[REG_RIP]);
    const auto* rbp = reinterpret_cast<const void*>(context->uc_mcontext.gregs[REG_RBP]);
    const auto* sp = reinterpret_cast<const std::uintptr_t*>(context->uc_mcontext.gregs[REG_RSP]);
    const std::uint16_t number = fault_number(signal_number, info, context);
    // The stack pointer itself may lie past the end of the stack when it ran out: read
    // nothing through it then.
    if (number != kStackOverflow) {
        // A call through a null pointer faults at address 0, which would mean "no error":
        // report the call's return address instead, still on top of the stack.
        if (rip == 0) {
            rip = sp[0];
        } else if (Errors.ErrorAddr == 0 && called_directly(sp[0], rip)) {
            leaf_return = sp[0];
        }
    }
    RaiseRunError(number, rip, rbp);
}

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
    run_job_actions(before_stop_actions);
    raise(SIGSTOP);
    errno = saved_errno;
}

void handle_continue(int) {
    const int saved_errno = errno;
    run_job_actions(after_continue_actions);
    errno = saved_errno;
}

void install(int signal_number, void (*action)(int, siginfo_t*, void*)) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = action;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    sigaction(signal_number, &sa, nullptr);
}

// `flags` beyond SA_ONSTACK: SA_RESTART for the job-control signals, after which the
// interrupted call simply goes on.
void install_plain(int signal_number, void (*handler)(int), int flags = 0) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = handler;
    sa.sa_flags = SA_ONSTACK | flags;
    sigemptyset(&sa.sa_mask);
    sigaction(signal_number, &sa, nullptr);
}

// As install_plain, unless the signal was ignored when the program started: a user's
// "ignore" (nohup, trap '') is kept, as every Unix tool keeps it.
void install_unless_ignored(int signal_number, void (*handler)(int), int flags = 0) {
    struct sigaction inherited;
    if (sigaction(signal_number, nullptr, &inherited) == 0 && !(inherited.sa_flags & SA_SIGINFO) &&
        inherited.sa_handler == SIG_IGN)
        return;
    install_plain(signal_number, handler, flags);
}

// The raising operations pass on their return address (just after the call, in the routine
// that failed its check) and that routine's frame, where the back trace begins.
#define RAISE(code)                                                                    \
    RaiseRunError(code, reinterpret_cast<std::uintptr_t>(__builtin_return_address(0)), \
                  *static_cast<void* const*>(__builtin_frame_address(0)))

}  // namespace

// The raising operations, defined once for each of the two declarations (errors.h): the
// public ones, and the twins that the in-line checks call.
#define DEFINE_RAISING_OPERATIONS                       \
    __attribute__((noinline)) void RangeError() {       \
        RAISE(kRangeCheck);                             \
    }                                                   \
    __attribute__((noinline)) void Overflow() {         \
        RAISE(kIntegerOverflow);                        \
    }                                                   \
    __attribute__((noinline)) void ZeroDivide() {       \
        RAISE(kDivisionByZero);                         \
    }                                                   \
    __attribute__((noinline)) void FloatOverflow() {    \
        RAISE(kFloatOverflow);                          \
    }                                                   \
    __attribute__((noinline)) void InvalidOperation() { \
        RAISE(kInvalidFloatOperation);                  \
    }                                                   \
    __attribute__((noinline)) void OutOfMemory() {      \
        RAISE(kOutOfMemory);                            \
    }                                                   \
    __attribute__((noinline)) void IOCheckFailed() {    \
        const std::uint16_t code = Errors.InOutRes;     \
        Errors.InOutRes = 0;                            \
        RAISE(code);                                    \
    }

DEFINE_RAISING_OPERATIONS

namespace raise_from_check {
DEFINE_RAISING_OPERATIONS
}  // namespace raise_from_check

void RaiseRunError(std::uint16_t code, std::uintptr_t addr, const void* frame) {
    // Nothing clears a pending error: the first one recorded is the one reported.
    if (Errors.ErrorAddr == 0) {
        Errors.ErrorCode = code;
        Errors.ErrorAddr = addr;
        trace_frame = frame;
    }
    Halt(static_cast<std::uint8_t>(code & 0xFF));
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
    if (registered_graphics_step != nullptr) registered_graphics_step(in_fault_handler);
    if (Errors.ErrorAddr != 0) write_report();
    // Text output is never left buffered (every write operation flushes), so the flushes of
    // the stop sequence have nothing left to do.
    RunStopActions();
    _exit(Errors.ExitCode);
}

void SetGraphicsExitStep(GraphicsExitStep step) {
    registered_graphics_step = step;
}

void AtStop(StopAction action) {
    const int slot = stop_action_count.fetch_add(1);
    if (slot < kMaxStopActions) stop_actions[slot].store(action);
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
    const int count =
        stop_action_count.load() < kMaxStopActions ? stop_action_count.load() : kMaxStopActions;
    for (int i = count - 1; i >= 0; i--) {
        if (StopAction action = stop_actions[i].load()) action();
    }
    stop_actions_state.store(2);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void AtJobControl(StopAction before_stop, StopAction after_continue) {
    const int slot = job_action_count.load();
    if (slot >= kMaxJobActions) return;
    before_stop_actions[slot].store(before_stop);
    after_continue_actions[slot].store(after_continue);
    job_action_count.store(slot + 1);
}

void SetConsoleAtRowStart(bool at_row_start) {
    console_at_row_start.store(at_row_start);
}

bool ConsoleAtRowStart() {
    return console_at_row_start.load();
}

void WriteErrorLine(const char* text) {
    char buffer[512];
    std::size_t size = 0;
    const bool terminal = isatty(STDERR_FILENO);
    // The console writes to standard output; only on that same terminal can the line
    // land beside a prompt.
    const bool beside_console = terminal && same_terminal(STDERR_FILENO, STDOUT_FILENO);
    if (beside_console && !console_at_row_start.load()) {
        buffer[size++] = '\r';
        buffer[size++] = '\n';
    }
    for (const char* c = text; *c != '\0' && size < sizeof buffer - 2; c++) buffer[size++] = *c;
    if (terminal) buffer[size++] = '\r';
    buffer[size++] = '\n';
    WriteAll(STDERR_FILENO, buffer, size);
    if (beside_console) console_at_row_start.store(true);
}

void PrepareThreadForFaults() {
    record_stack_bounds();
    constexpr std::size_t kAltStackSize = 64 * 1024;
    void* memory =
        mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return;
    stack_t alt;
    alt.ss_sp = memory;
    alt.ss_size = kAltStackSize;
    alt.ss_flags = 0;
    sigaltstack(&alt, nullptr);
}

void InitRuntime() {
    open_closed_standard_descriptors();
    PrepareThreadForFaults();
    for (int s : {SIGFPE, SIGSEGV, SIGBUS, SIGILL}) install(s, handle_fault);
    for_each_external_stop([](int s) { install_unless_ignored(s, handle_external_stop); });
    for (int s : kJobStops) install_unless_ignored(s, handle_job_stop, SA_RESTART);
    // Always taken: ignoring SIGCONT does not keep the process stopped, and the terminal
    // must get its modes back after any stop.
    install_plain(SIGCONT, handle_continue, SA_RESTART);
    // A report to a pipe whose reader has gone must fail as a write, not kill the process.
    signal(SIGPIPE, SIG_IGN);
    std::atexit(RunStopActions);
    asm volatile("fninit\n\tfldcw %0" : : "m"(FPUCW));
    Errors = ErrorState{};
}
