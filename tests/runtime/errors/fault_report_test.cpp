// The fault handler in-process, on whichever processor the test is built for: the error a
// fault becomes and the address its report names, an offset from the load address.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "runtime/errors/errors.h"

extern "C" char __executable_start;  // NOLINT(bugprone-reserved-identifier)

namespace {

int* volatile null_pointer = nullptr;
void (*volatile null_routine)() = nullptr;
volatile int no_limit = 0x7FFFFFFF;

__attribute__((noinline)) void write_through_null() {
    *null_pointer = 1;
}

volatile int after_the_call = 0;

// Not a tail call: the return address is this routine's own.
__attribute__((noinline)) void call_through_null() {
    null_routine();
    after_the_call = 1;
}

__attribute__((noinline)) int recurse_forever(int depth) {
    volatile char frame[64];
    frame[0] = static_cast<char>(depth);
    if (depth == no_limit) return 0;
    return recurse_forever(depth + 1) + frame[0];
}

std::uintptr_t offset_of(const void* code) {
    return reinterpret_cast<std::uintptr_t>(code) -
           reinterpret_cast<std::uintptr_t>(&__executable_start);
}

// The report's first line for an address within `span` bytes after `routine`'s start, as an
// alternation of the possible addresses (instructions are 1 to 15 bytes on x86-64, 4 on arm64).
std::string first_line_within(const void* routine, int span, int error) {
    std::string pattern = "Runtime error " + std::to_string(error) + " at \\$(";
    for (int i = 0; i < span; i++) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%08lX", static_cast<unsigned long>(offset_of(routine) + i));
        pattern += (i == 0 ? "" : "|") + std::string(hex);
    }
    return pattern + ")";
}

// The report goes to standard output; the death test reads the child's standard error.
void report_to_stderr() {
    dup2(STDERR_FILENO, STDOUT_FILENO);
    InitRuntime();
}

TEST(FaultReport, WriteThroughNullIsAnAccessViolationInItsRoutine) {
    EXPECT_EXIT(
        {
            report_to_stderr();
            write_through_null();
        },
        ::testing::ExitedWithCode(216),
        first_line_within(reinterpret_cast<const void*>(&write_through_null), 48, 216));
}

// The fault is at address 0, which is no place in the program: the report names the call.
TEST(FaultReport, CallThroughNullNamesTheCall) {
    EXPECT_EXIT(
        {
            report_to_stderr();
            call_through_null();
        },
        ::testing::ExitedWithCode(216),
        first_line_within(reinterpret_cast<const void*>(&call_through_null), 64, 216));
}

TEST(FaultReport, RecursionWithoutEndIsAStackOverflow) {
    EXPECT_EXIT(
        {
            report_to_stderr();
            recurse_forever(0);
        },
        ::testing::ExitedWithCode(202), "Runtime error 202 at \\$[0-9A-F]{8}");
}

}  // namespace
