// The spoke animation: the program-wide state, the first picture and the endless loop.
#pragma once

#include "list/unitlinkedList.h"
#include "runtime/types.h"

// The program's full turn, in radians: 6.3, not 2 pi, held as the nearest extended value.
inline constexpr EXTENDED KRUG = MakeExtended(0x4001, 0xC99999999999999A);
// The extra turn of every moved spoke, the nearest extended value to 0.1.
inline constexpr EXTENDED kExtraTurn = MakeExtended(0x3FFB, 0xCCCCCCCCCCCCCCCD);
#ifdef SPOKES_X87_EXTENDED
static_assert(KRUG == 6.3L && kExtraTurn == 0.1L);
#endif
// The palette numbers that erase and draw.
inline constexpr WORD kBlack = 0;
inline constexpr WORD kWhite = 15;

// Everything the program keeps for the whole run; every field starts at zero, and
// GRDRIVER's 0 asks the graphics layer to detect the driver.
struct ProgramState {
    SMALLINT GRDRIVER = 0;
    SMALLINT GRMODE = 0;
    SMALLINT COLVO = 0;  // number of base points (answer 1)
    DOUBLE CER = 0.0;    // distance of the points from the centre, and the circle's radius
    SMALLINT TIME = 0;   // pause after every pass, in milliseconds (answer 3)
    DOUBLE STEPALFA = 0.0;
    DOUBLE ALFA = 0.0;  // the running angle of the animation
    SMALLINT MAX = 0;   // last key of the list at the start of a pass
    SMALLINT I = 0;     // key of the point being moved
    SMALLINT X = 0;
    SMALLINT Y = 0;
    SMALLINT X0 = 0;
    SMALLINT Y0 = 0;
    LINKLIST L;
};

extern ProgramState Program;

// The statements of the program: the dialogue, the first picture, then the loop, which
// never returns. The console and the graphics layer must be bound.
[[noreturn]] void RunProgram();

// Reads the three answers into Program and works out STEPALFA.
void ReadAnswers();

// Draws the first COL spokes from the centre and fills Program.L with their ends.
void RASPOLOG(SMALLINT COL, DOUBLE CER, DOUBLE STEPALFA);

// The loop's preparation: the centre, the circle, the key wait.
void PrepareAnimation();

// One pass of the loop: renumber, circle, every spoke moved once, the pause.
void AnimationPass();
