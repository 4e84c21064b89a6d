// The state of the run-time error being raised, read and written by the raising path, the
// fault handler, the stop sequence and the report. Data only, so that those files share it
// without using each other's functions.
#include <cstdint>

#include "runtime/errors/errors.h"
#include "runtime/errors/errors_internal.h"

ErrorState Errors;

namespace runtime_detail {

const void* trace_frame = nullptr;
std::uintptr_t leaf_return = 0;
constinit thread_local bool in_fault_handler = false;

}  // namespace runtime_detail
