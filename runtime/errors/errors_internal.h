// What the files behind errors.h share among themselves, each item with the file that
// defines it. Nothing outside runtime/ includes this: the rest of the program has errors.h.
#pragma once

#include <signal.h>

#include <cstdint>

// The raising path shared by the raising operations and the fault handler (raise.cpp):
// records the error, then halts; the report walks the frame chain from `frame`.
[[noreturn]] void RaiseRunError(std::uint16_t code, std::uintptr_t addr, const void* frame);

namespace runtime_detail {

// Where the back trace starts (error_state.cpp, read by report.cpp): the frame recorded by
// the raising path,
extern const void* trace_frame;
// and, for a fault in a routine that keeps no frame of its own (g++ sets none up in a leaf
// that needs no stack), its return address, still on top of the stack; 0 otherwise.
extern std::uintptr_t leaf_return;

// Writes the report of the recorded error to standard output (report.cpp).
// Async-signal-safe.
void WriteReport();

// Stack bounds of each thread prepared for faults, so the frame walk never leaves them
// (frames.cpp, like the frame walk's helpers below); 0 on a thread not prepared. constinit
// tells the other files there is no initialisation to run first: their reads, some in
// signal handlers, stay plain loads.
extern constinit thread_local std::uintptr_t stack_low;
extern constinit thread_local std::uintptr_t stack_high;

// Records the calling thread's stack bounds.
void RecordStackBounds();
// The load address of the executable, and whether `address` lies in its code.
std::uintptr_t ImageBase();
bool InExecutable(std::uintptr_t address);
// Whether a frame record may be read at `frame`: aligned and within the thread's stack.
bool FrameOnStack(const std::uintptr_t* frame);
// True when `return_address` follows a direct call of the routine that holds `rip`, which
// then has pushed nothing yet: a leaf that keeps no frame.
bool CalledDirectly(std::uintptr_t return_address, std::uintptr_t rip);

// Set while a fault is being handled on this thread (error_state.cpp, set by faults.cpp): the
// stop sequence then takes no locks.
extern constinit thread_local bool in_fault_handler;

// The start-up steps of InitRuntime that install signal handlers: the fault handler
// (faults.cpp), and those of a stop from outside and of job control (stop.cpp).
void InstallFaultHandlers();
void InstallStopHandlers();

// Installs a handler as every handler of the run-time is installed (signal_handlers.cpp): on
// the alternate stack, where a stack overflow can still be handled, with nothing else
// blocked while it runs; `flags` are added. The second form gets the fault's details (SA_SIGINFO).
void InstallHandler(int signal_number, void (*handler)(int), int flags = 0);
void InstallHandler(int signal_number, void (*action)(int, siginfo_t*, void*), int flags = 0);

}  // namespace runtime_detail
