// The run-time error report: "Runtime error N at $ADDR", the address again, the back trace
// and an empty line, each ended by CR LF. Written from inside the stop sequence, a signal
// handler's perhaps: no allocation, no locks, nothing but write(2).
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "runtime/errors/errors.h"
#include "runtime/errors/errors_internal.h"
#include "runtime/posix_io.h"

namespace runtime_detail {

namespace {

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

// "$" and eight upper-case hexadecimal digits of the address relative to the load address,
// so the same build prints the same numbers on every run and addr2line can read them.
char* put_address(char* out, std::uintptr_t address) {
    const auto value = static_cast<std::uint32_t>(address - ImageBase());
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

}  // namespace

void WriteReport() {
    ReportWriter out(STDOUT_FILENO);
    // A report at a prompt starts on a row of its own; on a file it follows as it stands.
    if (out.console() && !ConsoleAtRowStart()) out.line("", 0);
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
    while (FrameOnStack(frame)) {
        const std::uintptr_t return_address = frame[1];
        if (return_address == 0 || !InExecutable(return_address)) break;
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

}  // namespace runtime_detail
