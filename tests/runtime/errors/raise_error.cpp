// A small program that fails in one chosen way, so tests can watch the stop sequence from
// outside: raise_error [raw|slow-raw] CASE.
//   raw: put the terminal into raw mode first and register its restore with AtStop, as the
//        console layer does; "ready" on standard error says the handlers are in place.
//   slow-raw: the same, but the restore says "restoring" and then waits (up to 5 s) for a
//        SIGTERM, so that a test can send one while it runs; it says whether one came.
//   CASE: range divide store round-nan null int-divide illegal recursion overflow iocheck
//         deep thread thread-recursion exit halt wait
// With SHOW_LINE set, the source line of the failing check goes to standard error first.
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "runtime/errors/checks.h"
#include "runtime/errors/errors.h"

namespace {

termios saved_modes;

void restore_modes() {
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_modes);
}

template <std::size_t N>
void say(const char (&text)[N]) {
    (void)!write(STDERR_FILENO, text, N - 1);
}

// Runs inside the stop sequence: only calls that are safe in a signal handler. The restore
// goes on once a SIGTERM has come while it runs, held pending or taken by a handler (which
// cuts the sleep short), so a test knows that its signal came in the middle of it.
void restore_modes_slowly() {
    say("restoring\r\n");
    const timespec pause_time{0, 1000 * 1000};
    for (int waited_ms = 0;; waited_ms++) {
        sigset_t pending;
        if (sigpending(&pending) == 0 && sigismember(&pending, SIGTERM) == 1) {
            say("signal came during the restore: held\r\n");
            break;
        }
        if (nanosleep(&pause_time, nullptr) != 0 && errno == EINTR) {
            say("signal came during the restore: taken\r\n");
            break;
        }
        if (waited_ms == 5000) {
            say("restored without a signal\r\n");
            break;
        }
    }
    restore_modes();
}

void enter_raw_mode(StopAction restore) {
    tcgetattr(STDIN_FILENO, &saved_modes);
    termios raw = saved_modes;
    cfmakeraw(&raw);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw);
    AtStop(restore);
}

void show_line(int line) {
    if (std::getenv("SHOW_LINE") != nullptr) std::fprintf(stderr, "check at line %d\n", line);
}

// The check and the line it is announced with are one source line.
#define AT_LINE(statement)   \
    do {                     \
        show_line(__LINE__); \
        statement;           \
    } while (0)

// Values the compiler cannot see through, so each check happens at run time.
volatile LONGINT too_big_for_smallint = 32768;
volatile int zero = 0;
volatile long double huge = 1e309L;
volatile int* volatile null_pointer = nullptr;
volatile int sink;

__attribute__((noinline)) void fail_range() {
    AT_LINE(sink = NarrowToSmallint(too_big_for_smallint));
}

// Each level keeps its own frame: the call is not the last thing it does.
__attribute__((noinline)) int deep_chain(int levels) {
    if (levels == 0) {
        fail_range();
        return 0;
    }
    return deep_chain(levels - 1) + sink;
}

volatile int no_limit = std::numeric_limits<int>::max();

__attribute__((noinline)) int recurse_forever(int depth) {
    volatile char frame[64];
    frame[0] = static_cast<char>(depth);
    if (depth == no_limit) return 0;
    return recurse_forever(depth + 1) + frame[0];
}

__attribute__((noinline)) void write_through_null() {
    *null_pointer = 1;
}

void* fault_on_this_thread(void*) {
    PrepareThreadForFaults();
    write_through_null();
    return nullptr;
}

void* recurse_on_this_thread(void*) {
    PrepareThreadForFaults();
    return reinterpret_cast<void*>(static_cast<std::intptr_t>(recurse_forever(0)));
}

// Not inlined into main: each failure below has at least one caller in the back trace.
__attribute__((noinline)) int run(const char* name) {
    if (std::strcmp(name, "range") == 0) fail_range();
    if (std::strcmp(name, "divide") == 0) {
        AT_LINE(sink = static_cast<int>(Divide(6.3L, zero)));
    }
    if (std::strcmp(name, "store") == 0) {
        AT_LINE(sink = static_cast<int>(StoreDouble(huge)));
    }
    if (std::strcmp(name, "round-nan") == 0) {
        const long double nan = std::numeric_limits<long double>::quiet_NaN() + zero;
        AT_LINE(sink = static_cast<int>(Round(nan)));
    }
    if (std::strcmp(name, "null") == 0) {
        AT_LINE(*null_pointer = 1);
    }
    if (std::strcmp(name, "int-divide") == 0) {
        AT_LINE(sink = 7 / zero);
    }
    if (std::strcmp(name, "illegal") == 0) {
        AT_LINE(__builtin_trap());
    }
    if (std::strcmp(name, "recursion") == 0) return recurse_forever(0);
    if (std::strcmp(name, "overflow") == 0) Overflow();
    if (std::strcmp(name, "iocheck") == 0) {
        Errors.InOutRes = 106;
        AT_LINE(IOCheck());
    }
    if (std::strcmp(name, "deep") == 0) return deep_chain(40);
    if (std::strcmp(name, "thread") == 0 || std::strcmp(name, "thread-recursion") == 0) {
        pthread_t thread;
        pthread_create(&thread, nullptr,
                       name[6] == '\0' ? fault_on_this_thread : recurse_on_this_thread, nullptr);
        pthread_join(thread, nullptr);
    }
    if (std::strcmp(name, "exit") == 0) std::exit(3);
    if (std::strcmp(name, "halt") == 0) Halt(1);
    if (std::strcmp(name, "wait") == 0) {
        for (;;) pause();
    }
    std::fprintf(stderr, "raise_error: nothing failed for '%s'\n", name);
    return 99;
}

}  // namespace

int main(int argc, char** argv) {
    // A quit signal must not leave a core file behind; and the stack must have a limit for
    // the recursion to meet (InitRuntime records the bounds).
    rlimit limit{0, 0};
    setrlimit(RLIMIT_CORE, &limit);
    getrlimit(RLIMIT_STACK, &limit);
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > 8 << 20) {
        limit.rlim_cur = 8 << 20;
        setrlimit(RLIMIT_STACK, &limit);
    }
    InitRuntime();
    int arg = 1;
    const bool slow = arg < argc && std::strcmp(argv[arg], "slow-raw") == 0;
    if (arg < argc && (slow || std::strcmp(argv[arg], "raw") == 0)) {
        enter_raw_mode(slow ? restore_modes_slowly : restore_modes);
        arg++;
        const char ready[] = "ready\r\n";
        (void)!write(STDERR_FILENO, ready, sizeof ready - 1);
    }
    if (arg >= argc) {
        std::fprintf(stderr, "usage: raise_error [raw|slow-raw] CASE\n");
        return 2;
    }
    return run(argv[arg]);
}
