// Arbitrary terminal bytes, with arbitrary silences inside escape sequences, through the key
// decoder into the line editor; or the same bytes as a piped input. Every line must end,
// hold at most 254 characters and its CR LF; the terminal must get no byte that could
// drive it, no Backspace in the first column and no cell past the last column; and where
// nothing wraps, the row on the screen must show exactly the line that was read.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/terminal/key_decoder.h"
#include "runtime/console/console.h"
#include "runtime/errors/errors.h"
#include "tests/support/scripted_console.h"

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// The bytes from the front of the input; the choice between a byte and a silence, when the
// decoder is waiting with a time limit, from its back.
class ScriptedBytes final : public ByteSource {
  public:
    explicit ScriptedBytes(FuzzedDataProvider& data) : data_(data) {}
    int Next(int timeout_ms) override {
        if (data_.remaining_bytes() == 0) return kEnded;
        if (timeout_ms >= 0 && data_.ConsumeBool()) return kTimedOut;
        if (data_.remaining_bytes() == 0) return kEnded;
        return data_.ConsumeBytes<unsigned char>(1)[0];
    }

  private:
    FuzzedDataProvider& data_;
};

// The row a line's echo leaves on a terminal, one row per line read: its cells, and where
// the cursor stands.
class EchoRow {
  public:
    explicit EchoRow(int columns) : columns_(columns) {}

    void Show(std::string_view text) {
        if (text.empty()) fail("an empty write");
        for (const char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte == '\r') {
                column_ = 1;
            } else if (byte == '\n') {
                line_feeds_++;
            } else if (byte == '\b') {
                if (line_feeds_ > 0) wrapped_ = true;
                if (column_ == 1) fail("Backspace sent in the first column");
                column_--;
            } else if (byte < 32 || byte == 127) {
                fail("a control byte sent to the terminal");
            } else {
                if (line_feeds_ > 0) wrapped_ = true;  // the echo went on below this row
                if (columns_ > 0 && column_ > columns_) fail("a cell past the last column");
                if (row_.size() < static_cast<std::size_t>(column_)) row_.resize(column_, ' ');
                row_[column_ - 1] = c;
                column_++;
            }
        }
        if (columns_ > 0 && column_ > columns_ + 1) fail("the cursor past the last column");
    }
    // A key read: whether it is a control character that enters the line.
    void Typed(Key key) {
        const bool edit_key = key == kBackspace || key == kEnter || key == kCtrlS ||
                              key == kCtrlY || key == kCtrlZ || key == kEscape;
        if (IsChar(key) && (CharOf(key) < 32 || CharOf(key) == 127) && !edit_key)
            control_typed_ = true;
    }

    void NewRow() {
        row_.clear();
        column_ = 1;
        line_feeds_ = 0;
        wrapped_ = false;
        control_typed_ = false;
    }
    // A control character entered the line at some point: it takes one cell or none (BEL),
    // so the row need not match the line, even once the character is erased again.
    bool ControlTyped() const { return control_typed_; }
    // The echo left this row before the line ended (the Enter's own CR LF aside).
    bool Wrapped() const { return wrapped_ || line_feeds_ > 1; }
    // The row as shown, trailing blanks removed.
    std::string Shown() const { return row_.substr(0, row_.find_last_not_of(' ') + 1); }

  private:
    int columns_;
    std::string row_;
    int column_ = 1;
    int line_feeds_ = 0;
    bool wrapped_ = false;
    bool control_typed_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider provider(data, size);
    // 0 columns: the output is a file; a narrow window wraps almost at once.
    const int columns = provider.ConsumeIntegralInRange<int>(0, 300);
    const InputKind input = provider.ConsumeBool() ? InputKind::Stream : InputKind::Keyboard;
    ScriptedBytes bytes(provider);
    KeyDecoder decoder(bytes, InputEncoding{});
    EchoRow row(columns);
    // The script is empty: every key comes from the bytes, decoded as the terminal's or, from
    // a stream, one a byte.
    ScriptedConsole console(columns, input, Key::EndOfInput, ScriptedConsole::Writes::Dropped);
    console.ReadFrom([&] {
        if (input == InputKind::Stream) {
            const int byte = bytes.Next(-1);
            return byte == ByteSource::kEnded ? Key::EndOfInput
                                              : CharKey(static_cast<unsigned char>(byte));
        }
        const Key key = decoder.Next();
        row.Typed(key);
        return key;
    });
    console.Watch([&](std::string_view text) { row.Show(text); });
    Errors = ErrorState{};
    BindConsole(console);

    // Each line takes at least one byte, so this many calls must see the input end.
    for (std::size_t lines = 0; lines <= size + 1; lines++) {
        row.NewRow();
        std::string line;
        if (!EditLine(line)) return 0;
        if (console.clears > 0) fail("the line editor cleared the window");
        if (line.size() > 256) fail("a line longer than 254 characters");
        if (line.size() < 2 || line.compare(line.size() - 2, 2, "\r\n") != 0)
            fail("a line without its CR LF");
        std::string typed = line.substr(0, line.size() - 2);
        if (input == InputKind::Stream) continue;  // nothing is echoed
        typed.erase(typed.find_last_not_of(' ') + 1);
        if (!row.ControlTyped() && !row.Wrapped() && row.Shown() != typed)
            fail("the row on the screen differs from the line read");
    }
    fail("the input never ended");
}
