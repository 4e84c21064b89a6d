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

#if defined(__x86_64__)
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
#else
// BL only (opcode 100101 and a 26-bit word offset from the call itself); a routine is taken to
// be at most 64 KiB long.
bool CalledDirectly(std::uintptr_t return_address, std::uintptr_t rip) {
    if (!InExecutable(return_address) || return_address - 4 < ImageBase()) return false;
    const std::uintptr_t call = return_address - 4;
    std::uint32_t word;
    std::memcpy(&word, reinterpret_cast<const void*>(call), sizeof word);
    if ((word >> 26) != 0x25) return false;
    // The offset's sign is its bit 25: moved to the top and shifted back down.
    const auto offset = static_cast<std::int32_t>(word << 6) >> 6;
    const std::uintptr_t target = call + static_cast<std::intptr_t>(offset) * 4;
    if (target > rip || rip - target >= 65536 || target % 4 != 0) return false;
    // The link register outlives the routine's first call of its own: it then names a call
    // made from the faulting routine, not the call into it. That called routine ends before
    // `rip` is reached, in a return or an indirect branch (as a PLT entry does).
    for (std::uintptr_t at = target; at < rip; at += 4) {
        std::memcpy(&word, reinterpret_cast<const void*>(at), sizeof word);
        if ((word & 0xFFFFFC1FU) == 0xD65F0000U || (word & 0xFFFFFC1FU) == 0xD61F0000U)
            return false;
    }
    return true;
}
#endif

}  // namespace runtime_detail
