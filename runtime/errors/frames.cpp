// The frame walk behind the report's back trace and the fault handler: where the
// executable's code lies, the bounds of each prepared thread's stack, and whether a frame
// record or a return address can be trusted. Read from signal handlers: nothing here
// allocates or locks, apart from recording the bounds, which is done ahead of any fault.
#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runtime/errors/errors_internal.h"

// Provided by the linker: the start of the executable's image and the end of its code. The
// name is the linker's, reserved to the implementation as it should be.
extern "C" char __executable_start;  // NOLINT(bugprone-reserved-identifier)
extern "C" char etext;

namespace runtime_detail {

constinit thread_local std::uintptr_t stack_low = 0;
constinit thread_local std::uintptr_t stack_high = 0;

std::uintptr_t ImageBase() {
    return reinterpret_cast<std::uintptr_t>(&__executable_start);
}

bool InExecutable(std::uintptr_t address) {
    return address >= ImageBase() && address < reinterpret_cast<std::uintptr_t>(&etext);
}

bool FrameOnStack(const std::uintptr_t* frame) {
    const auto at = reinterpret_cast<std::uintptr_t>(frame);
    if (at == 0 || at % alignof(std::uintptr_t) != 0) return false;
    if (stack_high == 0) return true;  // a thread not prepared: trust the chain's own limits
    return at >= stack_low && at + 2 * sizeof(std::uintptr_t) <= stack_high;
}

void RecordStackBounds() {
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

// Near calls only (E8 and a 32-bit displacement); a routine is taken to be at most 64 KiB
// long.
bool CalledDirectly(std::uintptr_t return_address, std::uintptr_t rip) {
    if (!InExecutable(return_address) || return_address - 5 < ImageBase()) return false;
    const auto* call = reinterpret_cast<const unsigned char*>(return_address - 5);
    if (call[0] != 0xE8) return false;
    std::int32_t displacement;
    std::memcpy(&displacement, call + 1, sizeof displacement);
    const std::uintptr_t target = return_address + static_cast<std::intptr_t>(displacement);
    return target <= rip && rip - target < 65536;
}

}  // namespace runtime_detail
