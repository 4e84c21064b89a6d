// The raising operations and the raising path they share with the fault handler.
#include <cstdint>

#include "runtime/errors/errors.h"
#include "runtime/errors/errors_internal.h"

// The raising operations pass on their return address (just after the call, in the routine
// that failed its check) and that routine's frame, where the back trace begins.
#define RAISE(code)                                                                    \
    RaiseRunError(code, reinterpret_cast<std::uintptr_t>(__builtin_return_address(0)), \
                  *static_cast<void* const*>(__builtin_frame_address(0)))

// The raising operations, defined once for each of the two declarations (errors.h): the
// public ones, and the twins that the in-line checks call. No in-line check raises an
// integer overflow, so Overflow has no twin.
#define DEFINE_RAISING_OPERATIONS                       \
    __attribute__((noinline)) void RangeError() {       \
        RAISE(kRangeCheck);                             \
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

__attribute__((noinline)) void Overflow() {
    RAISE(kIntegerOverflow);
}

namespace raise_from_check {
DEFINE_RAISING_OPERATIONS
}  // namespace raise_from_check

void RaiseRunError(std::uint16_t code, std::uintptr_t addr, const void* frame) {
    // Nothing clears a pending error: the first one recorded is the one reported.
    if (Errors.ErrorAddr == 0) {
        Errors.ErrorCode = code;
        Errors.ErrorAddr = addr;
        runtime_detail::trace_frame = frame;
    }
    Halt(static_cast<std::uint8_t>(code & 0xFF));
}
