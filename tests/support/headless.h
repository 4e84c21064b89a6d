// The program's loop without a terminal or a window, for tests and benchmarks: a console
// that types the three answers and then gives a key at once, the answers read through the
// program's own dialogue, and the spoke ends read back from the list.
#pragma once

#include <deque>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/console.h"
#include "runtime/types.h"

// Types what it is given, then a space at every later key wait. Writes go nowhere.
class KeyAtOnce : public ConsoleDevice {
  public:
    int Columns() const override { return 80; }
    int Rows() const override { return 24; }
    Key NextKey() override;
    void Write(std::string_view) override {}
    void Clear() override {}

    void Type(std::string_view text);

  private:
    std::deque<Key> typed_;
};

// The program state back at its start values (an old list released), then the three
// answers typed and read by the dialogue (ReadAnswers), which also works out the angle
// step. The distance is typed as its shortest decimal, which reads back as the same double.
void SetAnswers(KeyAtOnce& keys, SMALLINT count, DOUBLE distance, SMALLINT pause);

// A fresh black headless surface, the console bound to `keys`, and the answers.
void StartHeadless(KeyAtOnce& keys, int width, int height, SMALLINT count, DOUBLE distance,
                   SMALLINT pause);

// The spokes' ends in list order (the list renumbered on the way, as a pass would).
std::vector<std::pair<int, int>> SpokeEnds();
