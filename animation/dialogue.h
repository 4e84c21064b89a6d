// The program's three questions in the terminal: their prompts and how each answer is read.
// The console must be bound.
#pragma once

#include "runtime/types.h"

// The prompts, in the program's code page (CP866), each ending in the blanks that stand
// between it and the answer.
inline constexpr char kCountPrompt[] =
    "\x82\xA2\xA5\xA4\xA8\xE2\xA5 \xAA\xAE\xAB \xA2\xAE \xA1\xA0\xA7\xAE\xA2\xEB\xE5 "
    "\xE2\xAE\xE7\xA5\xAA  ";  // "Введите кол во базовых точек  "
inline constexpr char kDistancePrompt[] =
    "\x90\xA0\xE1\xE1\xE2\xAE\xEF\xAD\xA8\xA5 \xAE\xE2 \xE6\xA5\xAD\xE2\xE0\xA0  ";  // "Расстояние
                                                                                     // от центра  "
inline constexpr char kDelayPrompt[] = "delay - ";

// A whole-number answer: the prompt, the number read and checked, narrowed to 16 bits, then
// the rest of the line passed over. A failed read or narrowing is its run-time error.
SMALLINT AskWholeNumber(const char* prompt);

// A real answer: the prompt, the number read in extended precision and checked, stored as
// a double, then the rest of the line passed over.
DOUBLE AskRealNumber(const char* prompt);
