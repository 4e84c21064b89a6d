// The tests' scripted console: a script of keys (or of a stream's bytes), then one key at
// every later wait (the end of the input, or a key of the caller's) or the keys of a source
// (a fuzzer's bytes), and a record of what is written, or none where a long run must not grow
// the heap, or a watch that checks each write as it comes.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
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
        if (keys_.empty()) return source_ ? source_() : after_script_;
        const Key key = keys_.front();
        keys_.pop_front();
        return key;
    }
    void Write(std::string_view text) override {
        writes++;
        if (writes_ == Writes::Kept) written += text;
        if (watch_) watch_(text);
    }
    void Clear() override {
        clears++;
        if (writes_ == Writes::Kept) written += "<clear>";
    }

    void Type(const std::vector<Step>& steps) {
        const std::deque<Key> keys = KeysOf(steps);
        keys_.insert(keys_.end(), keys.begin(), keys.end());
    }
    void TypeText(std::string_view text) { Type(std::vector<Step>{std::string(text)}); }
    std::size_t KeysLeft() const { return keys_.size(); }
    // Once the script has run out, each key comes from `source`.
    void ReadFrom(std::function<Key()> source) { source_ = std::move(source); }
    // Each write is also shown to `watch`, as it comes.
    void Watch(std::function<void(std::string_view)> watch) { watch_ = std::move(watch); }

    std::string written;  // with "<clear>" where the window was cleared
    int writes = 0;
    int clears = 0;

  private:
    int columns_;
    InputKind input_;
    Key after_script_;
    Writes writes_;
    std::deque<Key> keys_;
    std::function<Key()> source_;
    std::function<void(std::string_view)> watch_;
};
