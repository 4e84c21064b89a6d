// The number tokens of the console's reads: whole numbers and reals, as typed by the user.
#pragma once

#include <optional>
#include <string_view>

#include "runtime/types.h"

// A whole number: optional sign, optional base prefix ("$" or "0x"/"0X" hexadecimal, "%"
// binary, "&" octal), then one or more digits of the base and nothing else. Decimal values
// must lie in -2147483648..2147483647; the other bases take any value up to 4294967295 as a
// 32-bit two's complement pattern, negated afterwards when a minus sign stands in front.
// Empty when the token breaks these rules.
std::optional<LONGINT> ParseWholeNumber(std::string_view token);

enum class RealStatus { Ok, Bad, Overflow };

struct RealNumber {
    RealStatus status;
    EXTENDED value;  // 0 unless status is Ok
};

// A real: optional sign, digits with an optional point (at least one digit in all), an
// optional exponent ("E" or "e", optional sign, digits). Computed in extended precision,
// each step rounded: digits accumulated as value * 10 + digit, divided by 10^(digits after
// the point), then multiplied or divided by 10^|exponent|, each power formed by repeated
// multiplication by 10; the sign last. Overflow when a power or the product leaves the
// extended range, which every exponent of 4933 or more in magnitude does.
RealNumber ParseRealNumber(std::string_view token);
