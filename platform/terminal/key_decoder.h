// Bytes from the keyboard become keys here, and only here.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>

#include "runtime/keys.h"

// Input bytes with a time limit: the seam that lets a test feed bytes, short reads and gaps.
class ByteSource {
  public:
    static constexpr int kTimedOut = -1;
    static constexpr int kEnded = -2;      // the input has ended; every later call says so too
    static constexpr int kResumed = -3;    // no byte: the wait was woken by a continue after a stop
    static constexpr int kWindowKey = -4;  // no byte: a key typed into the window waits
    virtual ~ByteSource() = default;
    // The next byte, 0..255, waiting at most `timeout_ms` (a negative time: no limit).
    virtual int Next(int timeout_ms) = 0;
    // As Next, where a key begins: also kWindowKey, when a key typed into the window waits
    // (TakeWindowKey) and no byte does. Inside a sequence only Next is asked, so a window's
    // key never breaks one.
    virtual int NextBetweenKeys(int timeout_ms) { return Next(timeout_ms); }
};

// A file descriptor, read in blocks; waits in poll(), never by polling in a loop. A byte
// on `wake_fd` (a pipe that a signal handler writes to) ends the wait with kResumed. Where
// a key begins it also watches `window_keys_fd` (WindowKeysFd()).
class FdByteSource final : public ByteSource {
  public:
    explicit FdByteSource(int fd, int wake_fd = -1, int window_keys_fd = -1)
        : fd_(fd), wake_fd_(wake_fd), window_keys_fd_(window_keys_fd) {}
    int Next(int timeout_ms) override { return next(timeout_ms, -1); }
    int NextBetweenKeys(int timeout_ms) override { return next(timeout_ms, window_keys_fd_); }

  private:
    int next(int timeout_ms, int window_keys_fd);

    int fd_;
    int wake_fd_;
    int window_keys_fd_;
    bool ended_ = false;
    unsigned char buffer_[256];
    std::size_t start_ = 0, end_ = 0;
};

// How the terminal sends characters beyond ASCII: UTF-8, or one byte each in a single-byte
// code set, given here as the CP866 byte of each of 0x80..0xFF ('?' where it has none).
struct InputEncoding {
    bool utf8 = true;
    std::array<unsigned char, 128> upper_half{};
};

class KeyDecoder {
  public:
    // A lone Esc is told from the start of a sequence by this silence after it; a
    // sequence that stops for this long is dropped.
    static constexpr int kSequenceTimeoutMs = 40;

    KeyDecoder(ByteSource& source, const InputEncoding& encoding)
        : source_(source), encoding_(encoding) {}

    // Keys from here on are read in `encoding`, once the terminal has told its own.
    void SetEncoding(const InputEncoding& encoding) { encoding_ = encoding; }

    // Blocks until the next key. Sequences of keys that the console has no use for (and
    // of events such as focus changes) are dropped. EndOfInput once the input has ended;
    // Resumed when the source says kResumed (inside a sequence: once it has ended). A key
    // typed into the window (kWindowKey) is given as it was posted.
    Key Next();
    // As Next, waiting at most `timeout_ms` for a key to begin; none when none did.
    std::optional<Key> NextWithin(int timeout_ms);

    // The terminal's answer to the cursor's place, CSI row ; column R: while one is awaited
    // it is Key::CursorReport, with its numbers here (from 1); otherwise it reads as the
    // F3 key with modifiers that it also is.
    struct CursorPlace {
        int row = 0, column = 0;
    };
    void AwaitCursorReport(bool awaited) { report_awaited_ = awaited; }
    CursorPlace LastCursorReport() const { return report_; }

  private:
    int next_byte(int timeout_ms);
    void unread(int byte) { pushed_back_ = byte; }
    bool after_escape(Key& key);
    bool control_sequence(Key& key);
    bool single_shift(Key& key);
    bool cursor_report(const std::string& parameters);
    Key utf8_character(int lead);

    ByteSource& source_;
    InputEncoding encoding_;
    int pushed_back_ = -1;  // a byte read ahead that belongs to the next key
    bool resumed_ = false;  // a kResumed met inside a sequence, given once it has ended
    bool report_awaited_ = false;
    CursorPlace report_;
};
