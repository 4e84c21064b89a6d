// The program's numeric types. EXTENDED, the x87 80-bit format in which every floating-point
// intermediate and every real constant is held, is chosen in runtime/extended.h.
#pragma once

#include <cstdint>

#include "runtime/extended.h"

using SMALLINT = std::int16_t;
using WORD = std::uint16_t;
using LONGINT = std::int32_t;
using DOUBLE = double;
