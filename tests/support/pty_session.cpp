/*
 * Runs a program on a new pseudo-terminal and feeds each byte it writes both into a raw record and
 * into a libvterm screen, which tests then read back as text rows and a cursor position. The
 * constructor builds argv and the environment before fork and leaves the master end non-blocking
 * in the parent. read_some is the only reader: Send, WaitUntil, Pump, WaitExit and Resize all
 * drain output through it, so output_ and the emulated screen always advance together. reap
 * records the exit status once, and the destructor kills and waits only for a child that has not
 * been reaped.
 */
#include "tests/support/pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "runtime/console/cp866.h"

// Read directly so that the child's environment starts from the test process's own.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The test's environment without `unset`, with `extra` on top: an entry of the same name is
// replaced.
std::vector<std::string> child_environment(const std::vector<std::string>& extra,
                                           const std::vector<std::string>& unset) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; entry++) {
        const std::string_view text = *entry;
        // For an entry with no '=', find gives npos and the whole entry counts as the name.
        const std::string_view name = text.substr(0, text.find('='));
        bool replaced = false;
        for (const auto& e : extra) {
            // Example: an extra "PATH=/x" drops the inherited "PATH=/usr/bin", and the new entry
            // is appended after this loop, so extras always come last.
            if (std::string_view(e).substr(0, e.find('=')) == name) replaced = true;
        }
        for (const auto& u : unset) {
            if (u == name) replaced = true;
        }
        if (!replaced) result.emplace_back(text);
    }
    for (const auto& e : extra) result.push_back(e);
    return result;
}

// The emulator answers queries (cursor position, device attributes) as a terminal would:
// the answer goes back to the child as input.
void forward_answer(const char* bytes, size_t size, void* user) {
    // user points at the session's master_, so answers go to whatever descriptor the session
    // holds.
    const int master = *static_cast<int*>(user);
    while (size > 0) {
        const ssize_t n = write(master, bytes, size);
        // Only EINTR is retried; any other error, or a write of zero bytes, drops the rest of the
        // answer instead of looping.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
}

}  // namespace

PtySession::PtySession(const std::string& program, const std::vector<std::string>& args,
                       PtyOptions options)
    : rows_(options.rows), columns_(options.columns) {
    // The size is given to openpty, so the child sees rows_ by columns_ from its first size query.
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows_);
    size.ws_col = static_cast<unsigned short>(columns_);
    int slave = -1;
    if (openpty(&master_, &slave, nullptr, nullptr, &size) != 0)
        throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
    // The executed program does not inherit the master; it holds only the slave.
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    // Read from the slave before the child can change anything; ModesAtStart returns this copy.
    tcgetattr(slave, &modes_at_start_);

    // Everything the child needs is built before fork: after it only async-signal-safe calls.
    std::vector<std::string> argv_text{program};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text = child_environment(options.env, options.unset);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string stdout_path = options.stdout_path;
    const std::string stderr_path = options.stderr_path;
    const std::vector<int> closed = options.closed_descriptors;
    const std::vector<int> ignored = options.ignored_signals;

    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid_ == 0) {
        // setsid leaves the child as a session leader with no controlling terminal, which
        // TIOCSCTTY needs before the slave can become its controlling terminal.
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        // A test runner may ignore or block signals; the program under test starts clean.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // Every disposition is reset before the ignored list is applied further down, so that list
        // takes precedence.
        for (int s = 1; s < NSIG; s++) signal(s, SIG_DFL);
        int in = slave;
        if (!options.stdin_from_pty) in = open("/dev/null", O_RDONLY);
        int out = slave;
        if (!stdout_path.empty())
            out = open(stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int errors = slave;
        if (!stderr_path.empty())
            errors = open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Status 126 marks a redirection that could not be opened, kept apart from 127, which
        // marks a failed exec.
        if (in < 0 || out < 0 || errors < 0) _exit(126);
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(errors, STDERR_FILENO);
        // The originals are closed once duplicated, except any that already are 0, 1 or 2.
        for (int fd : {slave, in, out, errors}) {
            if (fd > STDERR_FILENO) close(fd);
        }
        for (int s : ignored) signal(s, SIG_IGN);
        // Runs after the redirections, so closing 1 leaves the program with no standard output at
        // all.
        for (int fd : closed) close(fd);
        execvpe(argv[0], argv.data(), envp.data());
        const char message[] = "pty session: cannot execute the program\r\n";
        (void)!write(STDERR_FILENO, message, sizeof message - 1);
        _exit(127);
    }
    // The parent drops its slave copy, so once the child and its descendants close theirs, a read
    // on the master reports the end.
    close(slave);
    // Non-blocking lets read_some drain until EAGAIN and keeps Send from hanging when the pty's
    // buffer is full.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);

    vterm_ = vterm_new(rows_, columns_);
    vterm_set_utf8(vterm_, options.utf8 ? 1 : 0);
    // A pointer to the member: it stays valid because copying is deleted.
    vterm_output_set_callback(vterm_, forward_answer, &master_);
    screen_ = vterm_obtain_screen(vterm_);
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
}

PtySession::~PtySession() {
    // exited_ false means the child was never reaped, so it is killed and waited for, leaving no
    // zombie behind.
    if (pid_ > 0 && !exited_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    if (vterm_ != nullptr) vterm_free(vterm_);
}

void PtySession::Send(std::string_view bytes) {
    // Whatever is still unwritten after five seconds is dropped without notice.
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (!bytes.empty() && Clock::now() < deadline) {
        const ssize_t n = write(master_, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<size_t>(n));
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            // The child is not reading: keep its output moving so it cannot block on us.
            read_some(std::chrono::milliseconds(5));
        } else {
            return;
        }
    }
}

bool PtySession::read_some(std::chrono::milliseconds wait) {
    pollfd p{master_, POLLIN, 0};
    // A timeout or a poll error counts as "still open".
    const int ready = poll(&p, 1, static_cast<int>(wait.count()));
    if (ready <= 0) return true;
    char buffer[4096];
    // Drains every available chunk, 4096 bytes at a time, until EAGAIN, so one call may take in
    // far more than one buffer.
    for (;;) {
        const ssize_t n = read(master_, buffer, sizeof buffer);
        if (n > 0) {
            output_.append(buffer, static_cast<size_t>(n));
            vterm_input_write(vterm_, buffer, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return true;
        return false;  // EIO: no process has the terminal open any more
    }
}

bool PtySession::WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // Checked before any read, so a predicate that already holds returns without polling.
        if (pred()) return true;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return pred();
        // Slices of at most 20 ms keep the deadline check frequent; a 50 ms timeout polls for 20,
        // 20, then 10.
        if (!read_some(std::min(left, std::chrono::milliseconds(20)))) {
            // Nothing more can come; wait out the time only if the child still runs.
            reap();
            if (exited_) return pred();
            // A closed master makes read_some return at once, so this short sleep keeps the loop
            // from spinning.
            poll(nullptr, 0, 5);
        }
    }
}

bool PtySession::WaitForText(std::string_view utf8, std::chrono::milliseconds timeout) {
    // Matches against the rows joined by '\n' with trailing blanks removed, so text that wraps
    // across two rows is not found.
    return WaitUntil([&] { return Screen().find(utf8) != std::string::npos; }, timeout);
}

void PtySession::Pump(std::chrono::milliseconds for_how_long) {
    const auto deadline = Clock::now() + for_how_long;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return;
        // Unlike WaitUntil, this loop never ends early, even after the child has exited.
        if (!read_some(std::min(left, std::chrono::milliseconds(20)))) poll(nullptr, 0, 5);
    }
}

void PtySession::reap() {
    if (exited_ || pid_ <= 0) return;
    int status = 0;
    // WNOHANG never blocks; the status is stored only when this exact child is reaped.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = status;
        exited_ = true;
    }
}

int PtySession::WaitExit(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!exited_) {
        reap();
        if (exited_) break;
        if (Clock::now() >= deadline) return -1;
        // Output keeps being read while waiting, so a child with a lot to write cannot stall on a
        // full pty.
        if (!read_some(std::chrono::milliseconds(10))) poll(nullptr, 0, 5);
    }
    // What the child wrote just before it ended is still in the terminal's buffer.
    while (read_some(std::chrono::milliseconds(0))) {
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0) break;
    }
    // The raw wait status, to be taken apart with WIFEXITED and WEXITSTATUS.
    return status_;
}

std::string PtySession::Row(int row) const {
    std::string text;
    for (int column = 0; column < columns_; column++) {
        VTermScreenCell cell{};
        vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
        // An empty cell becomes a space so that later columns keep their place.
        if (cell.chars[0] == 0) text += ' ';
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; i++)
            AppendUtf8(text, cell.chars[i]);
        // A wide character fills its own cell plus the next; width 2 at column 5 makes the next
        // cell read column 7.
        if (cell.width > 1) column += cell.width - 1;
    }
    // Empty cells and spaces at the end of the row are both trailing blanks.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

std::string PtySession::Screen() const {
    std::string text;
    for (int row = 0; row < rows_; row++) {
        // Blank rows still count, so four empty rows give "\n\n\n".
        if (row > 0) text += '\n';
        text += Row(row);
    }
    return text;
}

int PtySession::CursorRow() const {
    VTermPos position{};
    vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
    return position.row;
}

int PtySession::CursorColumn() const {
    VTermPos position{};
    vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
    return position.col;
}

const std::string& PtySession::Output() const {
    return output_;
}

termios PtySession::ModesNow() const {
    termios modes{};
    // Read through the master, these modes still show what the child set after it has ended.
    tcgetattr(master_, &modes);
    return modes;
}

void PtySession::SetModes(const termios& modes) {
    tcsetattr(master_, TCSANOW, &modes);
}

bool SameModes(const termios& a, const termios& b) {
    // The four flag words and the control characters are compared; speeds and any other fields are
    // left out.
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

void PtySession::Resize(int columns, int rows) {
    // Output already written is taken in first, so it is laid out at the old size.
    read_some(std::chrono::milliseconds(0));
    columns_ = columns;
    rows_ = rows;
    vterm_set_size(vterm_, rows_, columns_);
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows_);
    size.ws_col = static_cast<unsigned short>(columns_);
    ioctl(master_, TIOCSWINSZ, &size);
}
