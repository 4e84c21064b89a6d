// Keys typed into the graphics window, as the console's key reads meet them: in order with
// the terminal's bytes and never inside one of its sequences, text turned into the code
// page's keys, a bounded inbox, nothing kept once nobody reads, and the signal keys.
#include "runtime/console/window_keys.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <variant>
#include <vector>

#include "platform/terminal/key_decoder.h"

namespace {

constexpr Key C(char c) {
    return CharKey(static_cast<unsigned char>(c));
}

bool inbox_ready() {
    pollfd ready{WindowKeysFd(), POLLIN, 0};
    return poll(&ready, 1, 0) == 1;
}

// What happens, in the order it happens: bytes arrive at the terminal, or keys are posted
// by the window.
using Typed = std::variant<std::string, std::vector<Key>>;

// The terminal's bytes as they arrive, with the window's keys posted between them when
// their turn comes. Bytes already there are read first; a posted key is given only where
// the decoder asks between keys, as a real source does.
class TerminalAndWindow final : public ByteSource {
  public:
    explicit TerminalAndWindow(std::vector<Typed> script) : script_(std::move(script)) {}
    int Next(int timeout_ms) override { return next(timeout_ms, false); }
    int NextBetweenKeys(int timeout_ms) override { return next(timeout_ms, true); }

  private:
    int next(int, bool between_keys) {
        for (;;) {
            if (step_ < script_.size()) {
                if (const auto* bytes = std::get_if<std::string>(&script_[step_]);
                    bytes != nullptr && at_ < bytes->size())
                    return static_cast<unsigned char>((*bytes)[at_++]);
            }
            if (between_keys && inbox_ready()) return kWindowKey;
            if (++step_ >= script_.size()) return kEnded;
            at_ = 0;
            if (const auto* keys = std::get_if<std::vector<Key>>(&script_[step_]))
                for (const Key key : *keys) PostWindowKey(key);
        }
    }

    std::vector<Typed> script_;
    std::size_t step_ = 0, at_ = 0;
};

struct OrderCase {
    const char* name;
    std::vector<Typed> script;
    std::vector<Key> keys;
};
void PrintTo(const OrderCase& c, std::ostream* os) {
    *os << c.name;
}

class InOrder : public testing::TestWithParam<OrderCase> {};

TEST_P(InOrder, KeysReadAsTyped) {
    // The script's first step is taken as already there.
    std::vector<Typed> script{std::string()};
    script.insert(script.end(), GetParam().script.begin(), GetParam().script.end());
    TerminalAndWindow source(script);
    KeyDecoder decoder(source, InputEncoding{});
    std::vector<Key> keys;
    for (Key key; (key = decoder.Next()) != Key::EndOfInput;) keys.push_back(key);
    EXPECT_EQ(keys, GetParam().keys);
    EXPECT_FALSE(TakeWindowKey()) << "a posted key was left behind";
}

using Keys = std::vector<Key>;
INSTANTIATE_TEST_SUITE_P(
    Table, InOrder,
    testing::Values(
        OrderCase{"TerminalWindowTerminal",
                  {std::string("1"), Keys{C('2')}, std::string("3\r")},
                  {C('1'), C('2'), C('3'), kEnter}},
        OrderCase{"WindowOnly", {Keys{C('1'), C('2'), kEnter}}, {C('1'), C('2'), kEnter}},
        // Posted while the terminal's arrow key was half read: it waits for the arrow.
        OrderCase{"NotInsideASequence",
                  {std::string("\x1b["), Keys{C('x')}, std::string("D")},
                  {Key::Left, C('x')}},
        OrderCase{"NotInsideACharacter",
                  {std::string("\xd0"), Keys{kBackspace}, std::string("\x94")},
                  {CharKey(0x84), kBackspace}},  // the two bytes of U+0414, CP866's 0x84
        OrderCase{
            "EditingKeysAsPosted",
            {Keys{C('7'), Key::Left, Key::Home, Key::End, kBackspace, Key::KeypadEnter},
             std::string("\x7f")},
            {C('7'), Key::Left, Key::Home, Key::End, kBackspace, Key::KeypadEnter, kBackspace}}),
    [](const auto& info) { return std::string(info.param.name); });

// The text a window's key gives, as keys: the CP866 byte of each character.
struct TextCase {
    const char* name;
    std::string utf8;
    std::vector<Key> keys;
};
void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.name;
}

class Text : public testing::TestWithParam<TextCase> {};

TEST_P(Text, PostedAsCodePageKeys) {
    PostWindowText(GetParam().utf8);
    std::vector<Key> keys;
    while (const std::optional<Key> key = TakeWindowKey()) keys.push_back(*key);
    EXPECT_EQ(keys, GetParam().keys);
}

// CP866: А..П are 0x80..0x8F, р..я 0xE0..0xEF, Ё 0xF0; "№" is 0xFC.
INSTANTIATE_TEST_SUITE_P(
    Table, Text,
    testing::Values(
        TextCase{"Ascii", "a1 ,", {C('a'), C('1'), C(' '), C(',')}},
        TextCase{"Cyrillic", "ДрЁя", {CharKey(0x84), CharKey(0xE0), CharKey(0xF0), CharKey(0xEF)}},
        TextCase{"NumeroSign", "№", {CharKey(0xFC)}},
        TextCase{"NotInTheCodePage", "€ü", {C('?'), C('?')}},
        TextCase{"BrokenOff",
                 "\xd0"
                 "a",
                 {C('?'), C('a')}},
        TextCase{"Overlong", "\xc0\xaf", {C('?'), C('?')}},
        TextCase{"StrayContinuation", "\x80z", {C('?'), C('z')}}),
    [](const auto& info) { return std::string(info.param.name); });

// A real source: bytes already in the terminal's pipe are read first; inside a sequence the
// window's keys are not looked at.
TEST(WindowKeysOnAPipe, TerminalBytesFirstAndNoneInsideASequence) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    FdByteSource source(ends[0], -1, WindowKeysFd());
    ASSERT_EQ(write(ends[1], "ab", 2), 2);
    PostWindowKey(C('x'));
    EXPECT_EQ(source.NextBetweenKeys(0), 'a');
    EXPECT_EQ(source.NextBetweenKeys(0), 'b');
    EXPECT_EQ(source.Next(0), ByteSource::kTimedOut);
    EXPECT_EQ(source.NextBetweenKeys(0), ByteSource::kWindowKey);
    EXPECT_EQ(TakeWindowKey(), C('x'));
    EXPECT_EQ(source.NextBetweenKeys(0), ByteSource::kTimedOut);
    close(ends[0]);
    close(ends[1]);
}

// Keys nobody takes: the inbox holds what its pipe holds, and posting never blocks.
TEST(WindowKeysUntaken, InboxIsBounded) {
    const int capacity = fcntl(WindowKeysFd(), F_GETPIPE_SZ);
    ASSERT_GT(capacity, 0);
    const int posted = capacity;  // four times what fits: each key takes an int
    for (int i = 0; i < posted; i++) PostWindowKey(C('k'));
    int taken = 0;
    while (TakeWindowKey()) taken++;
    EXPECT_EQ(taken, capacity / static_cast<int>(sizeof(int)));
}

std::size_t heap_in_use() {
    return mallinfo2().uordblks;
}

// Once the turning has begun: a flood of keys typed into the window is dropped, costing no
// memory, and nothing is read afterwards. (In a child: the stop lasts for the process.)
TEST(WindowKeysAfterTheStop, FloodDroppedAndCostsNoMemory) {
    EXPECT_EXIT(
        {
            PostWindowKey(C('a'));
            StopWindowKeys();
            const std::size_t before = heap_in_use();
            for (int i = 0; i < 1000000; i++) PostWindowKey(C('b'));
            PostWindowText("много букв");
            const std::size_t after = heap_in_use();
            const bool dropped = !TakeWindowKey() && !inbox_ready();
            std::_Exit(dropped && after == before ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

struct SignalKeyCase {
    const char* name;
    Key key;
    int signal_number;
};
void PrintTo(const SignalKeyCase& c, std::ostream* os) {
    *os << c.name;
}

class SignalKey : public testing::TestWithParam<SignalKeyCase> {};

// Ctrl+C and Ctrl+\ typed into the window end the process by the terminal's signals, also
// once keys are no longer read.
TEST_P(SignalKey, EndsTheProcessAsTheTerminalsKeyDoes) {
    EXPECT_EXIT(
        {
            StopWindowKeys();
            PostWindowKey(GetParam().key);
            std::_Exit(0);
        },
        testing::KilledBySignal(GetParam().signal_number), "");
}

INSTANTIATE_TEST_SUITE_P(Table, SignalKey,
                         testing::Values(SignalKeyCase{"CtrlC", CharKey(3), SIGINT},
                                         SignalKeyCase{"CtrlBackslash", CharKey(28), SIGQUIT}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
