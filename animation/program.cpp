#include "animation/program.h"

#include "animation/dialogue.h"
#include "platform/graph/graph.h"
#include "runtime/console/console.h"
#include "runtime/console/window_keys.h"
#include "runtime/errors/checks.h"

ProgramState Program;

namespace {

// The end of a spoke at `angle`: cosine and sine of the stored double (both from one
// instruction, the same bits as two), product and sum in extended precision, each rounded
// once to a pixel coordinate, x first.
struct SpokeEnd {
    SMALLINT x, y;
};
SpokeEnd spoke_end(DOUBLE angle, DOUBLE distance, SMALLINT x0, SMALLINT y0) {
    const CosineAndSine direction = CosSin(angle);
    const SMALLINT x = RoundToSmallint(direction.cosine * distance + x0);
    const SMALLINT y = RoundToSmallint(direction.sine * distance + y0);
    return {x, y};
}

void draw_circle() {
    Arc(Program.X0, Program.Y0, 0, 360, RoundToWord(Program.CER));
}

}  // namespace

void ReadAnswers() {
    Program.COLVO = AskWholeNumber(kCountPrompt);
    Program.CER = AskRealNumber(kDistancePrompt);
    Program.TIME = AskWholeNumber(kDelayPrompt);
    Program.STEPALFA = StoreDouble(Divide(KRUG, Program.COLVO));
}

void RASPOLOG(SMALLINT COL, DOUBLE CER, DOUBLE STEPALFA) {
    DOUBLE ALFA = 0.0;
    const SMALLINT X0 = NarrowToSmallint(GetMaxX() / 2);
    const SMALLINT Y0 = NarrowToSmallint(GetMaxY() / 2);

    // The first spoke is drawn before the list exists; later points are appended first.
    ALFA = StoreDouble(static_cast<EXTENDED>(STEPALFA) + ALFA);
    SpokeEnd end = spoke_end(ALFA, CER, X0, Y0);
    SMALLINT X = end.x;
    SMALLINT Y = end.y;
    Line(X0, Y0, X, Y);
    Program.L.INIT(0, X, Y);

    const SMALLINT last = NarrowToSmallint(static_cast<LONGINT>(COL) - 1);
    for (LONGINT I = 1; I <= last; I++) {
        ALFA = StoreDouble(static_cast<EXTENDED>(STEPALFA) + ALFA);
        end = spoke_end(ALFA, CER, X0, Y0);
        X = end.x;
        Y = end.y;
        Program.L.ADDINEND(X, Y);
        Line(X0, Y0, X, Y);
    }
}

void PrepareAnimation() {
    Program.X0 = NarrowToSmallint(GetMaxX() / 2);
    Program.Y0 = NarrowToSmallint(GetMaxY() / 2);
    draw_circle();
    ReadKey();
    // Nothing reads the keyboard again: keys typed into the window from now on are dropped.
    StopWindowKeys();
}

void AnimationPass() {
    Program.MAX = Program.L.RICHTKEY();
    draw_circle();
    // The bound is taken once; the counter runs in 32 bits so 32767 ends the loop cleanly.
    const LONGINT last = Program.MAX;
    for (LONGINT key = 0; key <= last; key++) {
        Program.I = static_cast<SMALLINT>(key);
        Program.ALFA =
            StoreDouble((static_cast<EXTENDED>(Program.STEPALFA) + Program.ALFA) + kExtraTurn);
        Program.L.EXTRACKT(Program.I, Program.X, Program.Y);
        SetColor(kBlack);
        Line(Program.X0, Program.Y0, Program.X, Program.Y);
        const SpokeEnd end = spoke_end(Program.ALFA, Program.CER, Program.X0, Program.Y0);
        Program.X = end.x;
        Program.Y = end.y;
        SetColor(kWhite);
        Line(Program.X0, Program.Y0, Program.X, Program.Y);
        Program.L.DELBYKEY(Program.I);
        Program.L.ADDINEND(Program.X, Program.Y);
    }
    Delay(NarrowToWord(Program.TIME));
}

void RunProgram() {
    ClrScr();
    InitGraph(Program.GRDRIVER, Program.GRMODE, "");
    ReadAnswers();
    RASPOLOG(Program.COLVO, Program.CER, Program.STEPALFA);
    PrepareAnimation();
    for (;;) AnimationPass();
}
