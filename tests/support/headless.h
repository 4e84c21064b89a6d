// The program's loop without a terminal or a window, for tests and benchmarks: a console
// that types the three answers and then gives a key at once, the answers read through the
// program's own dialogue, and the spoke ends read back from the list.
#pragma once

#include <utility>
#include <vector>

#include "runtime/console/console.h"
#include "runtime/types.h"
#include "tests/support/scripted_console.h"

// Types what it is given, then a space at every later key wait. Writes go nowhere.
class KeyAtOnce : public ScriptedConsole {
  public:
    KeyAtOnce() : ScriptedConsole(80, InputKind::Keyboard, CharKey(' '), Writes::Dropped) {}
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
