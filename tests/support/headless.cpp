/*
 * Puts the program into a known start for a test. Each answer becomes decimal text ended by a
 * carriage return and is typed into the scripted console. The program's own dialogue then reads
 * the answers from that console. The spoke ends are read back from the list one key at a time.
 */
#include "tests/support/headless.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "animation/program.h"
#include "platform/graph/graph.h"

void SetAnswers(KeyAtOnce& keys, SMALLINT count, DOUBLE distance, SMALLINT pause) {
    Program.L.DONE();
    Program = ProgramState{};
    char number[64];
    // Plain std::to_chars writes the shortest text that reads back as the same value, so 0.1 is
    // typed as "0.1"; the "\r" ends each answer as Enter would.
    const auto typed = [&](auto value) {
        const auto end = std::to_chars(number, number + sizeof number, value).ptr;
        return std::string(number, end) + "\r";
    };
    keys.TypeText(typed(count));
    keys.TypeText(typed(distance));
    keys.TypeText(typed(pause));
    // Binding before ReadAnswers makes the dialogue take its input from `keys`, where the three
    // answers already wait.
    BindConsole(keys);
    ReadAnswers();
    if (Program.CER != distance) {
        // A helper that answered other than asked would make every figure after it wrong.
        std::fprintf(stderr, "SetAnswers: the distance %.17g was read as %.17g\n", distance,
                     Program.CER);
        std::abort();
    }
}

void StartHeadless(KeyAtOnce& keys, int width, int height, SMALLINT count, DOUBLE distance,
                   SMALLINT pause) {
    InitGraphHeadless(width, height);
    SetAnswers(keys, count, distance, pause);
}

std::vector<std::pair<int, int>> SpokeEnds() {
    std::vector<std::pair<int, int>> ends;
    // RICHTKEY gives the last key, and every key from 0 up to and including it is extracted in
    // turn.
    const SMALLINT last = Program.L.RICHTKEY();
    for (SMALLINT key = 0; key <= last; key++) {
        SMALLINT x = 0, y = 0;
        Program.L.EXTRACKT(key, x, y);
        ends.emplace_back(x, y);
    }
    return ends;
}
