/*
 * Runs KeyDecoder over three byte sources and checks the keys that come out. ScriptedBytes gives
 * fixed chunks, where a kGap chunk stands for a silence. TimedBytes keeps a clock of its own, so
 * that time-outs can be tested without sleeping. FdByteSource reads from a real pipe. The table
 * cases name their chunks as separate reads, so escape sequences and UTF-8 characters are checked
 * both whole and split across reads.
 */
#include "platform/terminal/key_decoder.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "runtime/posix_io.h"
#include "tests/support/child_process.h"
#include "tests/support/proc.h"
#include "tests/support/wait.h"

namespace {

// Bytes in the chunks that reads would return; kGap stands for a silence longer than any
// time-out, which a read without a time limit waits through.
const std::string kGap = "<gap>";

// Gives the chunks' bytes in order and kEnded once they run out. A kGap chunk makes one read with
// a limit time out, while a read without a limit (negative timeout_ms) skips the gap and goes on
// to the next byte.
class ScriptedBytes : public ByteSource {
  public:
    explicit ScriptedBytes(std::vector<std::string> chunks) : chunks_(std::move(chunks)) {}
    int Next(int timeout_ms) override {
        for (;;) {
            // Past the last chunk every call returns kEnded, so a decoder may ask again after the
            // end.
            if (chunk_ == chunks_.size()) return kEnded;
            if (chunks_[chunk_] == kGap) {
                chunk_++;
                // The gap is used up even when it times out a read, so it stops at most one read
                // and the next call goes on to the bytes after it.
                if (timeout_ms >= 0) return kTimedOut;
                continue;
            }
            // Cast through unsigned char so that bytes from 0x80 up come out as 128..255, never
            // negative.
            if (at_ < chunks_[chunk_].size())
                return static_cast<unsigned char>(chunks_[chunk_][at_++]);
            // Empty chunks, and the end of each chunk, are passed over by this step and the loop.
            chunk_++;
            at_ = 0;
        }
    }

  private:
    std::vector<std::string> chunks_;
    // chunk_ is the index of the current chunk and at_ is the offset of the next byte within it.
    std::size_t chunk_ = 0, at_ = 0;
};

// Calls Next until EndOfInput and collects every key before it. The default InputEncoding is the
// one the table's UTF-8 cases are written for.
std::vector<Key> decode_all(std::vector<std::string> chunks, InputEncoding encoding = {}) {
    ScriptedBytes source(std::move(chunks));
    KeyDecoder decoder(source, encoding);
    std::vector<Key> keys;
    for (Key key; (key = decoder.Next()) != Key::EndOfInput;) keys.push_back(key);
    return keys;
}

struct DecodeCase {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<Key> keys;
};

// Lets GoogleTest name a failing case by its name instead of dumping its bytes.
void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << c.name;
}

class BytesToKeys : public testing::TestWithParam<DecodeCase> {};

TEST_P(BytesToKeys, Decode) {
    EXPECT_EQ(decode_all(GetParam().chunks), GetParam().keys);
}

// Goes through unsigned char so that CharKey gets 0..255 whatever the signedness of char.
constexpr Key C(char c) {
    return CharKey(static_cast<unsigned char>(c));
}

// Every key of the keypad in application keypad mode, each on its own (after it, a "z" shows
// where its sequence ended). The bytes are those of the VT100's and xterm's keypad tables:
// SS3 p..y the digits, m "-", l ",", n ".", M Enter; xterm's j "*", k "+", o "/", X "=".
class KeypadApplicationMode : public testing::TestWithParam<DecodeCase> {};

// Only the first chunk is used. The trailing "z" must come out as its own key, so a decoder that
// swallows a byte after the sequence, or leaves one behind, fails.
TEST_P(KeypadApplicationMode, EachKeyIsItsCharacter) {
    std::vector<Key> keys = GetParam().keys;
    keys.push_back(C('z'));
    EXPECT_EQ(decode_all({GetParam().chunks[0] + "z"}), keys);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeypadApplicationMode,
    testing::Values(
        DecodeCase{"Digit0", {"\x1bOp"}, {C('0')}}, DecodeCase{"Digit1", {"\x1bOq"}, {C('1')}},
        DecodeCase{"Digit2", {"\x1bOr"}, {C('2')}}, DecodeCase{"Digit3", {"\x1bOs"}, {C('3')}},
        DecodeCase{"Digit4", {"\x1bOt"}, {C('4')}}, DecodeCase{"Digit5", {"\x1bOu"}, {C('5')}},
        DecodeCase{"Digit6", {"\x1bOv"}, {C('6')}}, DecodeCase{"Digit7", {"\x1bOw"}, {C('7')}},
        DecodeCase{"Digit8", {"\x1bOx"}, {C('8')}}, DecodeCase{"Digit9", {"\x1bOy"}, {C('9')}},
        DecodeCase{"Minus", {"\x1bOm"}, {C('-')}}, DecodeCase{"Comma", {"\x1bOl"}, {C(',')}},
        DecodeCase{"Period", {"\x1bOn"}, {C('.')}},
        DecodeCase{"Enter", {"\x1bOM"}, {Key::KeypadEnter}},
        DecodeCase{"Multiply", {"\x1bOj"}, {C('*')}}, DecodeCase{"Plus", {"\x1bOk"}, {C('+')}},
        DecodeCase{"Divide", {"\x1bOo"}, {Key::KeypadSlash}},
        DecodeCase{"Equals", {"\x1bOX"}, {C('=')}}),
    [](const auto& info) { return std::string(info.param.name); });

// The name generator turns each case's name into its test name, so names must be unique and must
// be valid test identifiers.
INSTANTIATE_TEST_SUITE_P(
    Table, BytesToKeys,
    testing::Values(
        DecodeCase{"Printable", {"a1 "}, {C('a'), C('1'), C(' ')}},
        DecodeCase{"BothBackspaces", {"\x7f\x08"}, {kBackspace, kBackspace}},
        DecodeCase{"Enter", {"\r"}, {kEnter}}, DecodeCase{"LineFeedIsEnterToo", {"\n"}, {kEnter}},
        DecodeCase{"EditorControls", {"\x13\x19\x1a\t"}, {kCtrlS, kCtrlY, kCtrlZ, C('\t')}},
        DecodeCase{"LoneEscapeBySilence", {"\x1b", kGap, "5"}, {kEscape, C('5')}},
        DecodeCase{"EscapeAtTheEnd", {"\x1b"}, {kEscape}},
        DecodeCase{"EscapeThenCharacter",
                   {"123\x1b"
                    "9\r"},
                   {C('1'), C('2'), C('3'), kEscape, C('9'), kEnter}},
        DecodeCase{"EscapeThenSequence", {"\x1b\x1b[A"}, {kEscape, Key::Up}},
        DecodeCase{"SilenceInsideIsNoSequence", {"\x1b", kGap, "[A"}, {kEscape, C('['), C('A')}},
        DecodeCase{
            "CsiArrows", {"\x1b[A\x1b[B\x1b[C\x1b[D"}, {Key::Up, Key::Down, Key::Right, Key::Left}},
        DecodeCase{
            "Ss3Arrows", {"\x1bOA\x1bOB\x1bOC\x1bOD"}, {Key::Up, Key::Down, Key::Right, Key::Left}},
        DecodeCase{
            "HomeEndForms",
            {"\x1b[H\x1b[F\x1bOH\x1bOF\x1b[1~\x1b[4~\x1b[7~\x1b[8~"},
            {Key::Home, Key::End, Key::Home, Key::End, Key::Home, Key::End, Key::Home, Key::End}},
        DecodeCase{"EditingBlock",
                   {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~"},
                   {Key::Insert, Key::Delete, Key::PageUp, Key::PageDown}},
        DecodeCase{
            "FunctionKeys",
            {"\x1bOP\x1bOS\x1b[15~\x1b[17~\x1b[21~\x1b[23~\x1b[24~\x1b[[A\x1b[[E"},
            {Key::F1, Key::F4, Key::F5, Key::F6, Key::F10, Key::F11, Key::F12, Key::F1, Key::F5}},
        DecodeCase{
            "ModifiersIgnored", {"\x1b[1;5C\x1b[3;2~\x1bO5P"}, {Key::Right, Key::Delete, Key::F1}},
        DecodeCase{"KeypadApplicationMode",
                   {"\x1bOM\x1bOo\x1bOp\x1bOy\x1bOk"},
                   {Key::KeypadEnter, Key::KeypadSlash, C('0'), C('9'), C('+')}},
        DecodeCase{"SplitAcrossReads",
                   {"\x1b", "[", "1", "~", "\x1bO", "M"},
                   {Key::Home, Key::KeypadEnter}},
        DecodeCase{"EventsAndUnknownDropped",
                   {"\x1b[I", "x", "\x1b[O\x1b[<0;10;5M\x1b[200~\x1b[99~\x1b[Z", "y"},
                   {C('x'), C('y')}},
        DecodeCase{"BrokenOffSequenceKeepsTheControlAfter", {"\x1b[1", "\r"}, {kEnter}},
        DecodeCase{"StalledSequenceDropped", {"\x1b[", kGap, "x"}, {C('x')}},
        // UTF-8 characters: one key each, in CP866, "?" where it has no place.
        DecodeCase{"Cyrillic",
                   {"\xd0\xaf\xd1\x91\xd0\x90"},
                   {CharKey(0x9F), CharKey(0xF1), CharKey(0x80)}},
        DecodeCase{"BoxDrawing", {"\xe2\x95\x94"}, {CharKey(0xC9)}},
        DecodeCase{"NoPlaceInTheCodePage",
                   {"\xe2\x82\xac\xf0\x9f\x98\x80\xc3\xa9"},
                   {C('?'), C('?'), C('?')}},
        DecodeCase{"Utf8SplitAcrossReads",
                   {"\xd0", "\xaf", "\xe2\x95", "\x94"},
                   {CharKey(0x9F), CharKey(0xC9)}},
        DecodeCase{"BrokenUtf8",
                   {"\xff\xd0"
                    "a\x80"},
                   {C('?'), C('?'), C('a'), C('?')}},
        DecodeCase{"OverlongEscapeRefused", {"\xe0\x80\x9b[A"}, {C('?'), C('['), C('A')}},
        DecodeCase{"Nothing", {}, {}}),
    [](const auto& info) { return info.param.name; });

// Chunks that arrive some milliseconds after the one before, on a clock of the source's
// own: a read whose limit is shorter than the wait times out, and the wait goes on from there.
struct TimedChunk {
    // How long the chunk comes after the last byte of the one before it.
    int after_ms;
    std::string bytes;
};

// Worked example with {0,"a"},{100,"b"}. After "a", the next call moves on to "b" and sets 100 ms
// to wait. A read limited to 40 ms times out and leaves 60 ms. A read without a limit then gets
// "b" at once.
class TimedBytes : public ByteSource {
  public:
    explicit TimedBytes(std::vector<TimedChunk> chunks) : chunks_(std::move(chunks)) {}
    int Next(int timeout_ms) override {
        if (chunk_ < chunks_.size() && at_ == chunks_[chunk_].bytes.size()) {
            chunk_++;
            at_ = 0;
            // wait_left_ms_ is set only when moving past a chunk, so the first chunk's after_ms is
            // never read and that chunk is there from the start.
            if (chunk_ < chunks_.size()) wait_left_ms_ = chunks_[chunk_].after_ms;
        }
        if (chunk_ == chunks_.size()) return kEnded;
        // Only the first byte of a chunk can be waited for, and the rest of the chunk follows at
        // once. When the wait left is no longer than the limit, the byte is given and that read
        // counts as having waited it out.
        if (at_ == 0 && timeout_ms >= 0 && wait_left_ms_ > timeout_ms) {
            wait_left_ms_ -= timeout_ms;
            return kTimedOut;
        }
        wait_left_ms_ = 0;
        return static_cast<unsigned char>(chunks_[chunk_].bytes[at_++]);
    }

  private:
    std::vector<TimedChunk> chunks_;
    std::size_t chunk_ = 0, at_ = 0;
    int wait_left_ms_ = 0;
};

struct SplitCase {
    const char* name;
    int gap_ms;  // between the Esc and the rest of the arrow
    std::vector<Key> keys;
};

void PrintTo(const SplitCase& c, std::ostream* os) {
    *os << c.name;
}

class SplitArrow : public testing::TestWithParam<SplitCase> {};

// An arrow whose bytes come in two reads, as over a slow link: within the lone-Esc time-out
// it is still the arrow; after a longer silence the Esc stood alone and the rest is text.
TEST_P(SplitArrow, EscapeAndTheRestInTwoReads) {
    // "1", "2" and the Esc arrive at once, then "[D" after gap_ms, then "3" right after it.
    TimedBytes source({{0, "12\x1b"}, {GetParam().gap_ms, "[D"}, {0, "3"}});
    KeyDecoder decoder(source, InputEncoding{});
    std::vector<Key> keys;
    for (Key key; (key = decoder.Next()) != Key::EndOfInput;) keys.push_back(key);
    EXPECT_EQ(keys, GetParam().keys);
}

// The cases expect the decoder's lone-Esc time-out to be longer than 10 ms and shorter than 200
// ms.
INSTANTIATE_TEST_SUITE_P(
    Table, SplitArrow,
    testing::Values(SplitCase{"NoGap", 0, {C('1'), C('2'), Key::Left, C('3')}},
                    SplitCase{"TenMillisecondsApart", 10, {C('1'), C('2'), Key::Left, C('3')}},
                    SplitCase{"TwoHundredMillisecondsApart",
                              200,
                              {C('1'), C('2'), kEscape, C('['), C('D'), C('3')}}),
    [](const auto& info) { return info.param.name; });

// The terminal's answer to the cursor's place, while one is awaited; the same bytes read
// as F3 with modifiers otherwise. Keys around it keep their order.
TEST(BytesToKeys, CursorReportWhileAwaited) {
    // The input is "7", the report for row 12 and column 34, "8", and then ESC [1;5R, which is F3
    // with modifiers once no report is awaited.
    ScriptedBytes source({"7\x1b[12;34R8\x1b[1;5R"});
    KeyDecoder decoder(source, InputEncoding{});
    decoder.AwaitCursorReport(true);
    EXPECT_EQ(decoder.Next(), C('7'));
    EXPECT_EQ(decoder.Next(), Key::CursorReport);
    EXPECT_EQ(decoder.LastCursorReport().row, 12);
    EXPECT_EQ(decoder.LastCursorReport().column, 34);
    EXPECT_EQ(decoder.Next(), C('8'));
    EXPECT_EQ(decoder.Next(), Key::F3);  // one answer awaited, one given
    EXPECT_EQ(decoder.Next(), Key::EndOfInput);
}

// The first NextWithin(40) gets "a". The second one times out with 60 of the 100 ms still left.
// Next then waits without a limit and gets "b".
TEST(BytesToKeys, NextWithinGivesUpAtItsLimit) {
    TimedBytes source({{0, "a"}, {100, "b"}});
    KeyDecoder decoder(source, InputEncoding{});
    EXPECT_EQ(decoder.NextWithin(40), C('a'));
    EXPECT_EQ(decoder.NextWithin(40), std::nullopt);
    EXPECT_EQ(decoder.Next(), C('b'));
}

TEST(BytesToKeys, SingleByteCodeSetThroughItsTable) {
    InputEncoding koi8;  // as built from iconv for KOI8-R: 0xE1 is "А", 0xC1 is "а"
    koi8.utf8 = false;
    koi8.upper_half.fill('?');
    // upper_half is indexed by byte minus 0x80. 0xD0 keeps the '?' from fill, so it decodes as
    // '?'.
    koi8.upper_half[0xE1 - 0x80] = 0x80;
    koi8.upper_half[0xC1 - 0x80] = 0xA0;
    EXPECT_EQ(decode_all({"\xe1\xc1\xd0"}, koi8),
              (std::vector<Key>{CharKey(0x80), CharKey(0xA0), C('?')}));
}

// fds_[0] is the read end and fds_[1] the write end. The write end is set to -1 once closed, so
// TearDown does not close it a second time.
class PipeTest : public testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(pipe(fds_), 0); }
    void TearDown() override {
        close(fds_[0]);
        if (fds_[1] >= 0) close(fds_[1]);
    }
    void send(const std::string& bytes) {
        ASSERT_EQ(write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    void close_writer() {
        close(fds_[1]);
        fds_[1] = -1;
    }
    int fds_[2];
};

TEST_F(PipeTest, ReadsInOrderTimesOutAndEnds) {
    FdByteSource source(fds_[0]);
    // On an empty pipe, a zero limit times out at once instead of blocking.
    EXPECT_EQ(source.Next(0), ByteSource::kTimedOut);
    send("ab");
    EXPECT_EQ(source.Next(0), 'a');
    // Both bytes sent so far must come out in order. 0xFF must come out as 255, not as a negative
    // value.
    send("\xff");
    EXPECT_EQ(source.Next(0), 'b');
    EXPECT_EQ(source.Next(0), 0xFF);
    close_writer();
    // With the write end closed, a read without a limit gives kEnded, and so does every later
    // call.
    EXPECT_EQ(source.Next(-1), ByteSource::kEnded);
    EXPECT_EQ(source.Next(-1), ByteSource::kEnded);
}

TEST_F(PipeTest, TypedAheadKeysKeepTheirOrder) {
    // All input is in the pipe before the source exists, so ESC [D arrives together with its
    // neighbours and must still decode as Left.
    send("1\x1b[D2\r");
    close_writer();
    FdByteSource source(fds_[0]);
    KeyDecoder decoder(source, InputEncoding{});
    std::vector<Key> keys;
    for (Key key; (key = decoder.Next()) != Key::EndOfInput;) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<Key>{C('1'), Key::Left, C('2'), kEnter}));
}

// Counts the handler's runs. It is atomic because the handler runs on the waiting thread while the
// writer thread polls it.
std::atomic<int> signals_taken{0};

void count_signal(int) {
    signals_taken.fetch_add(1);
}

bool waiting_in_poll(long thread_id) {
    return WaitingInPoll(getpid(), thread_id);
}

TEST_F(PipeTest, SignalWhileWaitingIsNoEndOfInput) {
    struct sigaction action {};
    action.sa_handler = count_signal;  // no SA_RESTART: the wait fails with EINTR
    sigaction(SIGUSR1, &action, nullptr);
    signals_taken = 0;
    // pthread_kill needs the pthread handle, while the check for a waiting thread takes the
    // numeric thread id.
    const pthread_t waiting = pthread_self();
    const long waiting_id = CurrentThreadId();
    bool seen_waiting = false, taken_while_waiting = false;
    // Waits until the main thread is blocked, interrupts it with SIGUSR1, waits until the handler
    // has run, and only then sends the byte.
    std::thread writer([&] {
        // The signal must come once the read waits, and the byte only once it was taken.
        seen_waiting = WaitUntil([&] { return waiting_in_poll(waiting_id); },
                                 std::chrono::seconds(5), std::chrono::milliseconds(1));
        if (seen_waiting) {
            pthread_kill(waiting, SIGUSR1);
            taken_while_waiting = WaitUntil([] { return signals_taken.load() == 1; },
                                            std::chrono::seconds(5), std::chrono::milliseconds(1));
        }
        // The byte is sent on every path, even when the wait was never seen, so Next(-1) returns
        // and the test does not hang.
        send("k");
    });
    FdByteSource source(fds_[0]);
    // The interrupted wait must be taken up again and end with the byte, not with kEnded.
    EXPECT_EQ(source.Next(-1), 'k');
    writer.join();
    // Puts SIGUSR1 back to its default action so the handler does not outlive this test.
    signal(SIGUSR1, SIG_DFL);
    EXPECT_TRUE(seen_waiting) << "the read never waited";
    EXPECT_TRUE(taken_while_waiting) << "the signal did not interrupt the wait";
}

}  // namespace
