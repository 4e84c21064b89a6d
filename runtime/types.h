// The program's numeric types. EXTENDED is the x87 80-bit format of g++ on x86-64:
// every floating-point intermediate and every real constant is held in it.
#pragma once

#include <cstdint>

using SMALLINT = std::int16_t;
using WORD = std::uint16_t;
using LONGINT = std::int32_t;
using DOUBLE = double;
using EXTENDED = long double;

static_assert(sizeof(EXTENDED) == 16 && __LDBL_MANT_DIG__ == 64,
              "EXTENDED must be the x87 80-bit format");
