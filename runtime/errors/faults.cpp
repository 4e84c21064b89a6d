// The fault signals (SIGFPE, SIGSEGV, SIGBUS, SIGILL) as run-time errors: which number a
// fault is, where it happened, and the alternate stack on which a stack overflow can still
// be handled.
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "runtime/errors/errors.h"
#include "runtime/errors/errors_internal.h"

namespace {

// The registers the handler reads, by the processor's names for them.
#if defined(__x86_64__)
std::uintptr_t fault_pc(const ucontext_t* context) {
    return static_cast<std::uintptr_t>(context->uc_mcontext.gregs[REG_RIP]);
}
std::uintptr_t fault_sp(const ucontext_t* context) {
    return static_cast<std::uintptr_t>(context->uc_mcontext.gregs[REG_RSP]);
}
std::uintptr_t fault_fp(const ucontext_t* context) {
    return static_cast<std::uintptr_t>(context->uc_mcontext.gregs[REG_RBP]);
}
#elif defined(__aarch64__)
std::uintptr_t fault_pc(const ucontext_t* context) {
    return context->uc_mcontext.pc;
}
std::uintptr_t fault_sp(const ucontext_t* context) {
    return context->uc_mcontext.sp;
}
std::uintptr_t fault_fp(const ucontext_t* context) {
    return context->uc_mcontext.regs[29];
}
#else
#error "the fault handler knows the registers of x86-64 and arm64 only"
#endif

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
            const std::uintptr_t sp = fault_sp(context);
            using runtime_detail::stack_low;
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

void handle_fault(int signal_number, siginfo_t* info, void* raw_context) {
    runtime_detail::in_fault_handler = true;
    const auto* context = static_cast<const ucontext_t*>(raw_context);
    auto rip = fault_pc(context);
    const auto* rbp = reinterpret_cast<const void*>(fault_fp(context));
    const std::uint16_t number = fault_number(signal_number, info, context);
#if defined(__x86_64__)
    const auto* sp = reinterpret_cast<const std::uintptr_t*>(fault_sp(context));
    // The stack pointer itself may lie past the end of the stack when it ran out: read
    // nothing through it then.
    if (number != kStackOverflow) {
        // A call through a null pointer faults at address 0, which would mean "no error":
        // report the call's return address instead, still on top of the stack.
        if (rip == 0) {
            rip = sp[0];
        } else if (Errors.ErrorAddr == 0 && runtime_detail::CalledDirectly(sp[0], rip)) {
            runtime_detail::leaf_return = sp[0];
        }
    }
#else
    // The return address is in the link register until the routine saves it in its frame
    // record: a routine that has done so, and calls nothing, has it there too.
    const std::uintptr_t lr = context->uc_mcontext.regs[30];
    const auto* record = static_cast<const std::uintptr_t*>(rbp);
    if (rip == 0) {
        rip = lr;
    } else if (Errors.ErrorAddr == 0 && runtime_detail::CalledDirectly(lr, rip) &&
               !(runtime_detail::FrameOnStack(record) && record[1] == lr)) {
        runtime_detail::leaf_return = lr;
    }
#endif
    RaiseRunError(number, rip, rbp);
}

}  // namespace

void runtime_detail::InstallFaultHandlers() {
    for (int s : {SIGFPE, SIGSEGV, SIGBUS, SIGILL}) InstallHandler(s, handle_fault);
}

void PrepareThreadForFaults() {
    runtime_detail::RecordStackBounds();
    constexpr std::size_t kAltStackSize = std::size_t{64} * 1024;
    void* memory =
        mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return;
    stack_t alt;
    alt.ss_sp = memory;
    alt.ss_size = kAltStackSize;
    alt.ss_flags = 0;
    sigaltstack(&alt, nullptr);
}
