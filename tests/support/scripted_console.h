// The tests' scripted console: a script of keys (or of a stream's bytes), then one key at
// every later wait (the end of the input, or a key of the caller's), and a record of what is
// written, or none where a long run must not grow the heap.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "runtime/console/console.h"

// Text becomes one character key per byte; named keys stand for themselves.
using Step = std::variant<std::string, Key>;
inline std::deque<Key> KeysOf(const std::vector<Step>& steps) {
    std::deque<Key> keys;
    for (const Step& step : steps) {
        if (const auto* text = std::get_if<std::string>(&step))
            for (char c : *text) keys.push_back(CharKey(static_cast<unsigned char>(c)));
        else
            keys.push_back(std::get<Key>(step));
    }
    return keys;
}

class ScriptedConsole : public ConsoleDevice {
  public:
    enum class Writes { Kept, Dropped };

    explicit ScriptedConsole(int columns = 80, InputKind input = InputKind::Keyboard,
                             Key after_script = Key::EndOfInput, Writes writes = Writes::Kept)
        : columns_(columns), input_(input), after_script_(after_script), writes_(writes) {}

    int Columns() const override { return columns_; }
    int Rows() const override { return 25; }
    InputKind Input() const override { return input_; }
    Key NextKey() override {
        if (keys_.empty()) return after_script_;
        const Key key = keys_.front();
        keys_.pop_front();
        return key;
    }
    void Write(std::string_view text) override {
        writes++;
        if (writes_ == Writes::Kept) written += text;
    }
    void Clear() override {
        if (writes_ == Writes::Kept) written += "<clear>";
    }

    void Type(const std::vector<Step>& steps) {
        const std::deque<Key> keys = KeysOf(steps);
        keys_.insert(keys_.end(), keys.begin(), keys.end());
    }
    void TypeText(std::string_view text) { Type(std::vector<Step>{std::string(text)}); }
    std::size_t KeysLeft() const { return keys_.size(); }

    std::string written;  // with "<clear>" where the window was cleared
    int writes = 0;

  private:
    int columns_;
    InputKind input_;
    Key after_script_;
    Writes writes_;
    std::deque<Key> keys_;
};
