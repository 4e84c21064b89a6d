// The terminal under the console layer.
//
// Sequences sent, only when the output is a terminal that takes cursor control (TERM is
// not "dumb"):
//   ESC [ H     cursor to the top-left cell                      (Clear, and drawing the
//                                                                whole dialogue again after
//                                                                a resize)
//   ESC [ 2 J   blank the whole window in the current colours    (Clear)
//   ESC [ n A   cursor up n rows, same column                    (an answer across rows)
//   ESC [ n C   cursor right n columns, after a CR               (an answer across rows)
//   ESC [ K     blank from the cursor to the end of its row      (Backspace across rows;
//                                                                each line's end when the
//                                                                dialogue is drawn again)
//   ESC [ J     blank from the cursor to the end of the window   (drawing again after a stop
//                                                                or a resize)
//   ESC [ 6 n   report the cursor's place: the terminal answers ESC [ row ; column R
//               (after a resize of a window the program has not cleared, to tell whether
//               the terminal wrapped its rows again; and at the start under the C or
//               POSIX locale, behind one Cyrillic letter in UTF-8, to tell whether the
//               terminal reads UTF-8: the letter is then blanked with CR, ESC [ K)
// Apart from these the terminal gets only text, CR, LF and BS. These are all VT100
// sequences. On a "dumb" terminal, as into a file, text is not wrapped and Clear sends
// nothing. The sequences read from the keyboard are listed in key_decoder.cpp.
//
// While the input is a terminal it runs in raw mode: no canonical lines and no echo (the
// line editor echoes); IXON off, so Ctrl+S reaches the editor; the suspend character
// disabled, so Ctrl+Z does; IEXTEN off, so Ctrl+V and Ctrl+O do; CR not turned into LF;
// the signal keys (Ctrl+C, Ctrl+\) kept, so the program can still be ended from outside;
// output post-processing off, so LF moves down and keeps the column. The modes are saved
// first and restored by a stop action, which every way out of the process runs. Stopped by
// job control, the program puts the saved modes back first; continued (after any stop,
// kill -STOP too), it applies raw mode again and wakes the key wait, so that the line
// editor draws the answer's row again. Only the terminal's foreground job changes its
// modes: a job in the background leaves them to the one in front.
//
// A resize (SIGWINCH) is only noted by its handler, which wakes the key wait; the size is
// read again the next time it is asked for, and the line editor draws the dialogue again.
//
// Text arrives in CP866. On a UTF-8 terminal each character becomes its UTF-8 form; on any
// other code set it is converted with iconv, "?" standing for what that set cannot show.
// The code set is the locale's; the C and POSIX locales name none, so there the terminal
// is asked, and only a terminal that answers that it reads UTF-8 gets it.
#include "platform/terminal/terminal.h"

#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <signal.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/terminal/key_decoder.h"
#include "runtime/console/cp866.h"
#include "runtime/console/window_keys.h"
#include "runtime/environment.h"
#include "runtime/errors/errors.h"
#include "runtime/posix_io.h"

namespace {

termios saved_modes;
termios raw_modes;
volatile int raw_fd = -1;   // the terminal in raw mode, once it is
volatile int wake_fd = -1;  // the write end of the key wait's wake pipe
// Resizes noted so far. Atomic: the handler may run on any thread.
std::atomic<int> resize_count{0};

// True unless `fd` is a controlling terminal whose foreground is another process group:
// a job in the background does not touch the modes (and would be stopped for trying).
bool in_foreground(int fd) {
    const pid_t group = tcgetpgrp(fd);
    return group < 0 || group == getpgrp();
}

// A stop action and the job-control actions below: async-signal-safe (tcsetattr,
// tcgetpgrp, getpgrp and write are).
void restore_modes() {
    if (raw_fd >= 0 && in_foreground(raw_fd)) tcsetattr(raw_fd, TCSANOW, &saved_modes);
}

void resume_raw_mode() {
    if (raw_fd >= 0 && in_foreground(raw_fd)) tcsetattr(raw_fd, TCSANOW, &raw_modes);
    if (wake_fd >= 0) {
        const char byte = 1;
        (void)!write(wake_fd, &byte, 1);  // a full pipe already holds a wake-up
    }
}

void note_resize() {
    resize_count.fetch_add(1);
    if (wake_fd >= 0) {
        const char byte = 2;
        (void)!write(wake_fd, &byte, 1);  // as resume_raw_mode
    }
}

// The pipe that wakes the key wait after a continue or a resize: its read end, or -1.
int open_wake_pipe() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
    wake_fd = ends[1];
    return ends[0];
}

void enter_raw_mode(int fd) {
    if (tcgetattr(fd, &saved_modes) != 0) return;
    termios raw = saved_modes;
    raw.c_iflag &= ~(IXON | ICRNL | INLCR | IGNCR | ISTRIP | INPCK);
    raw.c_oflag &= ~OPOST;
    raw.c_lflag &= ~(ICANON | ECHO | ECHONL | IEXTEN);
    raw.c_cc[VSUSP] = _POSIX_VDISABLE;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    raw_modes = raw;
    AtStop(restore_modes);
    AtJobControl(restore_modes, resume_raw_mode);
    // A handler that finds raw_fd set must find both sets of modes written.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    raw_fd = fd;
    // TCSANOW, not TCSAFLUSH: keys typed ahead of the program are kept.
    RetryOnInterrupt([&] { return tcsetattr(fd, TCSANOW, &raw); });
}

// A terminal that declares it cannot take cursor control.
bool dumb_terminal() {
    const char* name = std::getenv("TERM");
    return name != nullptr && std::strcmp(name, "dumb") == 0;
}

// alacritty names itself in TERM only where its own terminfo entry is installed, else it gives
// xterm-256color; its window's id it always gives, in WINDOWID too, which a terminal started
// from inside it (xterm, kitty) sets to its own.
bool in_alacritty() {
    const char* name = std::getenv("TERM");
    if (name != nullptr && std::strncmp(name, "alacritty", 9) == 0) return true;
    const char* window = std::getenv("ALACRITTY_WINDOW_ID");
    const char* own = std::getenv("WINDOWID");
    return VariableSet("ALACRITTY_WINDOW_ID") && own != nullptr && std::strcmp(window, own) == 0;
}

// tmux, VTE's terminals and alacritty wrap their rows again at a new width; xterm does not.
bool known_to_reflow() {
    const char* name = std::getenv("TERM");
    return VariableSet("TMUX") || VariableSet("VTE_VERSION") || in_alacritty() ||
           (name != nullptr && std::strncmp(name, "tmux", 4) == 0);
}

// tmux and GNU screen, which keep their bottom rows when they wrap their rows again. Each
// names its own TERM; a TMUX or STY inherited by a terminal started from inside them does not.
bool keeps_bottom_rows() {
    const char* name = std::getenv("TERM");
    if (name == nullptr) return false;
    return std::strncmp(name, "tmux", 4) == 0 ||
           ((VariableSet("TMUX") || VariableSet("STY")) && std::strncmp(name, "screen", 6) == 0);
}

// VTE's terminals (xfce4-terminal, GNOME Terminal) and alacritty keep their last row written
// where it stands when they wrap their rows again. tmux or GNU screen inside them is itself the
// terminal the program meets.
bool keeps_last_row() {
    return !keeps_bottom_rows() && (VariableSet("VTE_VERSION") || in_alacritty());
}

bool is_utf8(const char* codeset) {
    return strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0;
}

// Converts one byte with `converter`; empty when it has no form in the target set.
std::string convert_byte(iconv_t converter, unsigned char byte) {
    char in_byte = static_cast<char>(byte);
    char* in = &in_byte;
    std::size_t in_left = 1;
    char out_buffer[16];
    char* out = out_buffer;
    std::size_t out_left = sizeof out_buffer;
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    if (iconv(converter, &in, &in_left, &out, &out_left) == static_cast<std::size_t>(-1)) return {};
    // Return a stateful set to its initial state, so that each character stands alone.
    iconv(converter, nullptr, nullptr, &out, &out_left);
    return std::string(out_buffer, static_cast<std::size_t>(out - out_buffer));
}

// How the upper half of CP866 is shown, and how the keyboard's bytes beyond ASCII read.
struct Encodings {
    std::array<std::string, 128> output;
    InputEncoding input;
};

Encodings utf8_encodings() {
    Encodings chosen;
    for (int i = 0; i < 128; i++)
        AppendUtf8(chosen.output[i], Cp866ToUnicode(static_cast<unsigned char>(128 + i)));
    chosen.input.utf8 = true;
    return chosen;
}

// The C and POSIX locales name no character set of the user's: ASCII is only their
// default, and a shell over ssh or in a container gives them to UTF-8 terminals as often as
// not. Also a locale named but not installed, which leaves the C locale in force.
bool locale_names_no_code_set() {
    const char* name = std::setlocale(LC_CTYPE, nullptr);
    return name == nullptr || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0;
}

Encodings choose_encodings() {
    std::setlocale(LC_CTYPE, "");
    const char* codeset = nl_langinfo(CODESET);
    if (is_utf8(codeset)) return utf8_encodings();
    Encodings chosen;
    chosen.input.utf8 = false;
    chosen.output.fill("?");
    chosen.input.upper_half.fill('?');
    if (iconv_t to_terminal = iconv_open(codeset, "CP866"); to_terminal != (iconv_t)-1) {
        for (int i = 0; i < 128; i++) {
            std::string shown = convert_byte(to_terminal, static_cast<unsigned char>(128 + i));
            if (!shown.empty()) chosen.output[i] = shown;
        }
        iconv_close(to_terminal);
    }
    // Only a single-byte code set can be read one byte at a time; in any other the bytes
    // beyond ASCII read as "?".
    if (iconv_t from_terminal = iconv_open("CP866", codeset); from_terminal != (iconv_t)-1) {
        for (int i = 0; i < 128; i++) {
            const std::string byte =
                convert_byte(from_terminal, static_cast<unsigned char>(128 + i));
            if (byte.size() == 1) chosen.input.upper_half[i] = static_cast<unsigned char>(byte[0]);
        }
        iconv_close(from_terminal);
    }
    return chosen;
}

class TerminalDevice final : public ConsoleDevice {
  public:
    TerminalDevice(int input_fd, int output_fd)
        : output_fd_(output_fd),
          keyboard_(isatty(input_fd) == 1),
          output_terminal_(isatty(output_fd) == 1 && !dumb_terminal()),
          encodings_(choose_encodings()),
          // Keys typed into the graphics window count where the person types: at a keyboard.
          source_(input_fd, keyboard_ ? open_wake_pipe() : -1, keyboard_ ? WindowKeysFd() : -1),
          decoder_(source_, encodings_.input) {
        read_size();
        if (keyboard_) enter_raw_mode(input_fd);
        if (keyboard_ && output_terminal_) {
            if (locale_names_no_code_set() && terminal_takes_utf8()) {
                encodings_ = utf8_encodings();
                decoder_.SetEncoding(encodings_.input);
            }
            AtResize(note_resize);
        }
    }

    int Columns() const override {
        follow_resize();
        return output_terminal_ ? columns_ : 0;
    }
    int Rows() const override {
        follow_resize();
        return output_terminal_ ? rows_ : 0;
    }
    bool ReflowsRows() const override { return known_to_reflow(); }
    bool KeepsBottomRows() const override { return keeps_bottom_rows(); }
    bool KeepsLastRow() const override { return keeps_last_row(); }
    InputKind Input() const override { return keyboard_ ? InputKind::Keyboard : InputKind::Stream; }

    bool MovesCursor() const override { return output_terminal_; }

    Key NextKey() override {
        if (keyboard_) {
            if (!early_keys_.empty()) {
                const Key key = early_keys_.front();
                early_keys_.pop_front();
                return key;
            }
            return after_wake(decoder_.Next());
        }
        int byte;
        // A time-out without a limit comes only from a non-blocking descriptor: wait again.
        while ((byte = source_.Next(-1)) == ByteSource::kTimedOut) {
        }
        return byte == ByteSource::kEnded ? Key::EndOfInput
                                          : CharKey(static_cast<unsigned char>(byte));
    }

    // A write that fails (a full disk, a pipe whose reader has gone, a terminal hung up) is
    // dropped: the text has nowhere to go, the dialogue's only I/O error is a number that
    // cannot be read, and a hung-up terminal ends the program by its own signal.
    void Write(std::string_view text) override {
        std::string out;
        encode(out, text);
        (void)WriteAll(output_fd_, out.data(), out.size());
    }

    void WriteEcho(const std::vector<EchoStep>& steps) override {
        std::string out;
        for (const EchoStep& step : steps) {
            if (const auto* text = std::get_if<std::string>(&step)) {
                encode(out, *text);
                continue;
            }
            if (!output_terminal_) continue;  // no cursor control: the motion is left out
            const auto& motion = std::get<CursorMotion>(step);
            switch (motion.kind) {
                case CursorMotion::Kind::Up:
                    if (motion.count <= 0) break;
                    out += "\x1b[";
                    out += std::to_string(motion.count);
                    out += 'A';
                    break;
                case CursorMotion::Kind::ToColumn:
                    out += '\r';
                    if (motion.count <= 1) break;
                    out += "\x1b[";
                    out += std::to_string(motion.count - 1);
                    out += 'C';
                    break;
                case CursorMotion::Kind::EraseRowEnd:
                    out += "\x1b[K";
                    break;
                case CursorMotion::Kind::EraseScreenEnd:
                    out += "\x1b[J";
                    break;
                case CursorMotion::Kind::TopLeft:
                    out += "\x1b[H";
                    break;
            }
        }
        if (!out.empty()) (void)WriteAll(output_fd_, out.data(), out.size());  // as Write
    }

    std::optional<CursorPlace> AskCursor() override {
        if (!keyboard_ || !output_terminal_) return std::nullopt;
        // A terminal that does not answer costs one key time-out.
        return ask_cursor("\x1b[6n", KeyDecoder::kSequenceTimeoutMs);
    }

    void Clear() override {
        static constexpr char kClear[] = "\x1b[H\x1b[2J";
        if (output_terminal_) (void)WriteAll(output_fd_, kClear, sizeof kClear - 1);  // as Write
    }

  private:
    // Writes `ask`, which ends in a request for the cursor's place, and waits at most
    // `timeout_ms` for the answer; keys typed meanwhile wait in early_keys_.
    std::optional<CursorPlace> ask_cursor(std::string_view ask, int timeout_ms) {
        if (!WriteAll(output_fd_, ask.data(), ask.size())) return std::nullopt;
        decoder_.AwaitCursorReport(true);
        using Clock = std::chrono::steady_clock;
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) break;
            const std::optional<Key> next = decoder_.NextWithin(static_cast<int>(left.count()));
            if (!next) break;
            const Key key = *next;
            if (key == Key::CursorReport) {
                const KeyDecoder::CursorPlace place = decoder_.LastCursorReport();
                return CursorPlace{place.row, place.column};
            }
            early_keys_.push_back(after_wake(key));
        }
        // An answer that comes later reads as a key the editor ignores.
        decoder_.AwaitCursorReport(false);
        return std::nullopt;
    }

    // Whether the terminal takes UTF-8, asked where the locale does not say: a two-byte
    // letter written in column 1 leaves the cursor in column 2 on a terminal that reads
    // UTF-8, in column 3 on one that shows each byte (or in a wide cell). The letter is
    // blanked at once; the program's first act is a clear anyway. No answer: not UTF-8,
    // as the locale has it.
    bool terminal_takes_utf8() {
        // Cyrillic "a": its second byte is no C1 control to a terminal of 8-bit bytes.
        static constexpr std::string_view kProbe = "\r\xd0\xb0\x1b[6n";
        static constexpr std::string_view kErase = "\r\x1b[K";
        const std::optional<CursorPlace> place = ask_cursor(kProbe, kProbeTimeoutMs);
        (void)WriteAll(output_fd_, kErase.data(), kErase.size());  // as Write
        return place && place->column == 2;
    }
    // Longer than a key's time-out: the question is asked once, and a wrong "no" costs every
    // prompt's letters, where a late "no" to a resize costs one redraw.
    static constexpr int kProbeTimeoutMs = 1000;

    void read_size() const {
        winsize size{};
        if (ioctl(output_fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
            columns_ = size.ws_col;
            rows_ = size.ws_row;
        }
    }
    void follow_resize() const {
        const int noted = resize_count.load();
        if (size_read_at_ == noted) return;
        size_read_at_ = noted;
        read_size();
    }
    // A wake of the key wait is a continue after a stop or a resize; after a resize the
    // answer is drawn again at the new width, which covers a continue as well.
    Key after_wake(Key key) {
        const int noted = resize_count.load();
        if (key != Key::Resumed || resize_reported_at_ == noted) return key;
        resize_reported_at_ = noted;
        return Key::Resized;
    }

    // CP866 text into the terminal's encoding.
    void encode(std::string& out, std::string_view text) const {
        out.reserve(out.size() + text.size() * 2);
        for (const char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte >= 0x80)
                out += encodings_.output[byte - 0x80];
            else if (byte >= 0x20 && byte != 0x7F)
                out += c;
            else if (byte == '\r' || byte == '\n' || byte == '\b')
                out += c;
            else
                out += '?';  // the console layer sends no other control; never pass one on
        }
    }

    int output_fd_;
    bool keyboard_;
    bool output_terminal_;      // a terminal that takes cursor control
    mutable int columns_ = 80;  // when the terminal does not tell
    mutable int rows_ = 24;
    mutable int size_read_at_ = 0;  // resize_count when the size was read
    int resize_reported_at_ = 0;    // resize_count when Key::Resized was given
    std::deque<Key> early_keys_;    // read while waiting for the cursor's place
    Encodings encodings_;           // chosen from the locale, or UTF-8 where the terminal says so
    FdByteSource source_;
    KeyDecoder decoder_;
};

}  // namespace

ConsoleDevice& OpenTerminal(int input_fd, int output_fd) {
    // One terminal per process, alive until the process ends.
    static TerminalDevice* device = new TerminalDevice(input_fd, output_fd);
    return *device;
}
