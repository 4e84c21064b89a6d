// The program's loop without a terminal or a window, for tests and benchmarks: a console
// whose one key wait gets a key at once, the answers stored as the dialogue stores them,
// and the spoke ends read back from the list.
#pragma once

#include <utility>
#include <vector>

#include "animation/program.h"
#include "platform/graph/graph.h"
#include "runtime/checks.h"
#include "runtime/console.h"

class KeyAtOnce : public ConsoleDevice {
  public:
    int Columns() const override { return 80; }
    int Rows() const override { return 24; }
    Key NextKey() override { return CharKey(' '); }
    void Write(std::string_view) override {}
    void Clear() override {}
};

// The program state back at its start values (an old list released), then the answers.
inline void SetAnswers(SMALLINT count, DOUBLE distance, SMALLINT pause) {
    Program.L.DONE();
    Program = ProgramState{};
    Program.COLVO = count;
    Program.CER = distance;
    Program.TIME = pause;
    Program.STEPALFA = StoreDouble(Divide(KRUG, count));
}

// A fresh black headless surface, the console bound to `keys`, and the answers.
inline void StartHeadless(KeyAtOnce& keys, int width, int height, SMALLINT count, DOUBLE distance,
                          SMALLINT pause) {
    InitGraphHeadless(width, height);
    BindConsole(keys);
    SetAnswers(count, distance, pause);
}

// The spokes' ends in list order (the list renumbered on the way, as a pass would).
inline std::vector<std::pair<int, int>> SpokeEnds() {
    std::vector<std::pair<int, int>> ends;
    const SMALLINT last = Program.L.RICHTKEY();
    for (SMALLINT key = 0; key <= last; key++) {
        SMALLINT x = 0, y = 0;
        Program.L.EXTRACKT(key, x, y);
        ends.emplace_back(x, y);
    }
    return ends;
}
