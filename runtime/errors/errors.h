// Run-time errors and the stop sequence.
//
// Every failed check ends the process: the raising path records the error number and the
// address at which it was detected, then Halt runs the stop sequence (graphics exit step,
// report on standard output, flushes, exit with the code). Nothing here returns an error.
//
// Behind it, one file a job: error_state.cpp (the recorded error, data only), raise.cpp
// (the raising operations), faults.cpp (faults as run-time errors), signal_handlers.cpp (how
// a handler is installed), stop.cpp (Halt, stop actions, signals from outside, job control),
// report.cpp and frames.cpp (the report and its back trace), error_line.cpp (lines beside
// the console), init.cpp (InitRuntime); errors_internal.h is what they share.
#pragma once

#include <cstdint>

struct ErrorState {
    std::uint16_t ErrorCode = 0;   // number of the run-time error being raised; 0 when none
    std::uintptr_t ErrorAddr = 0;  // where it was detected; the report is written only when set
    std::uint16_t InOutRes = 0;    // pending text I/O result; 0 = none
    std::uint8_t ExitCode = 0;
};

// One per process. Written by the main thread (and by a faulting thread on its way out).
extern ErrorState Errors;

// The run-time error numbers this program raises.
enum RunError : std::uint16_t {
    kBadNumericInput = 106,
    kDivisionByZero = 200,
    kRangeCheck = 201,
    kStackOverflow = 202,
    kOutOfMemory = 203,
    kFloatOverflow = 205,
    kInvalidFloatOperation = 207,
    kIntegerOverflow = 215,
    kAccessViolation = 216,
    kPrivilegedInstruction = 218,
};

// The raising operations: out of line, no arguments, never return. Each reports the code
// address just after its call, in the routine that made the failed check.
[[noreturn]] void RangeError();        // 201
[[noreturn]] void Overflow();          // 215
[[noreturn]] void ZeroDivide();        // 200
[[noreturn]] void FloatOverflow();     // 205
[[noreturn]] void InvalidOperation();  // 207
[[noreturn]] void OutOfMemory();       // 203
[[noreturn]] void IOCheckFailed();     // the number pending in InOutRes

// The same raising operations as the in-line checks call them. The compiler is not told
// that these never return: a call it knows to be final may end its block, with the next
// byte (the address reported) in other code, and identical final calls get merged. Each
// SPOKES_RAISE is therefore a call followed by a trap instruction of its own, so the
// reported address resolves to the check's own line. (The build also turns off
// cross-jumping and tail merging, which would fold two checks' calls into one.)
namespace raise_from_check {
void RangeError();
void ZeroDivide();
void FloatOverflow();
void InvalidOperation();
void OutOfMemory();
void IOCheckFailed();
}  // namespace raise_from_check
#define SPOKES_RAISE(operation) (raise_from_check::operation(), __builtin_trap())

// Returns at once when no I/O error is pending; otherwise clears InOutRes and raises it.
[[gnu::always_inline]] inline void IOCheck() {
    if (Errors.InOutRes != 0) [[unlikely]]
        SPOKES_RAISE(IOCheckFailed);
}

// Sets the exit code and runs the stop sequence. Writes a report only when a run-time
// error is already recorded. Safe to call from a signal handler.
[[noreturn]] void Halt(std::uint8_t code);

// Start-up: opens /dev/null on each of descriptors 0, 1 and 2 that is closed (so that no
// file or socket opened later takes one of them), installs the fault handler (with an
// alternate signal stack), the handlers that restore the terminal when the process is
// ended from outside or stopped, ignores SIGPIPE, and loads the floating-point control
// word. Call once, first thing in main: nothing may open a descriptor before it.
void InitRuntime();

// Gives the calling thread its own alternate signal stack and records its stack bounds,
// so that a fault or a stack overflow on it is reported too. InitRuntime does this for
// the main thread.
void PrepareThreadForFaults();

// The graphics exit step of the stop sequence, filled in by the graphics layer. It runs
// first in Halt, on whatever thread halts; `from_signal` says it runs inside a signal
// handler, where it must not wait on locks.
using GraphicsExitStep = void (*)(bool from_signal);
void SetGraphicsExitStep(GraphicsExitStep step);

// Work that undoes a change made to the process's surroundings (the terminal's modes).
// Every way out runs each registered action once: Halt, exit(), a fault, and every signal
// whose default action ends the process (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT,
// SIGUSR1, SIGALRM, SIGXCPU, the real-time signals and the rest), after which the process
// dies of the same signal, so the shell sees it. Such a signal that was ignored when the
// program started (nohup, a shell's trap '') stays ignored; SIGPIPE is always ignored.
// Actions must be async-signal-safe.
using StopAction = void (*)();
void AtStop(StopAction action);
void RunStopActions();

// Job control. On SIGTSTP, SIGTTIN and SIGTTOU each `before_stop` runs, then the process
// stops (by SIGSTOP, which works in an orphaned process group too); on SIGCONT, after any
// stop (an uncatchable SIGSTOP included), each `after_continue` runs. Both must be
// async-signal-safe.
void AtJobControl(StopAction before_stop, StopAction after_continue);

// The terminal's window resized (SIGWINCH): each `on_resize` runs, in the signal handler, so
// it must be async-signal-safe; the handler is installed with the first.
void AtResize(StopAction on_resize);

// Whether the console's cursor stands in the first column of a row. The console layer
// keeps it current after each of its writes; a message written beside the console (the
// lines below, the run-time error report) starts a row of its own when it does not, and
// leaves the cursor at a row start. Async-signal-safe.
void SetConsoleAtRowStart(bool at_row_start);
bool ConsoleAtRowStart();
// How many lines have been written beside the console on its terminal (the lines below):
// the console layer learns from a change that its window holds more than it wrote.
// Async-signal-safe.
unsigned LinesBesideConsole();

// Writes one line to standard error, ended by CR LF when it is a terminal (which may be in
// raw mode) and by LF otherwise. When standard error is the terminal the console writes to
// and the console's cursor is not at a row start, CR LF goes first, so the line never
// joins a prompt. Async-signal-safe.
void WriteErrorLine(const char* text);

// The floating-point control word loaded at start: extended precision, round to nearest,
// every exception masked. The fatal cases are found by explicit tests (checks.h).
inline constexpr std::uint16_t FPUCW = 0x137F;
