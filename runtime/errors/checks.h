// Checked conversions, rounding and the few floating-point operations that can fail.
//
// Each check is one comparison made in line; the raising operation is called only when it
// fails. Floating-point exceptions stay masked (errors.h, FPUCW): the fatal cases,
// division by zero (200), overflow (205) and invalid operation (207), are found by the
// explicit tests below, right after the operations that can produce them.
#pragma once

#include <cmath>

#include "runtime/errors/errors.h"
#include "runtime/types.h"

// -32768..32767 pass: v + 32768, unsigned, must be at most 65535.
[[gnu::always_inline]] inline SMALLINT NarrowToSmallint(LONGINT v) {
    if (static_cast<std::uint32_t>(v) + 32768u > 65535u) [[unlikely]]
        SPOKES_RAISE(RangeError);
    return static_cast<SMALLINT>(v);
}

// 0..65535 pass; every negative value fails.
[[gnu::always_inline]] inline WORD NarrowToWord(LONGINT v) {
    if (static_cast<std::uint32_t>(v) > 65535u) [[unlikely]]
        SPOKES_RAISE(RangeError);
    return static_cast<WORD>(v);
}

// Rounds the extended value as computed to a 64-bit integer, nearest with ties to even
// (the rounding mode of the control word). A result outside the 64-bit range, a NaN or an
// infinity is an invalid operation (207). Between 2^62 and 2^63 extended values are half
// integers apart, so 2^63 - 0.5 is representable and rounds (to even) to 2^63: the largest
// value that fits is 2^63 - 1 itself.
inline constexpr EXTENDED kLowestRounded = MakeExtended(0xC03E, 0x8000000000000000);   // -2^63
inline constexpr EXTENDED kHighestRounded = MakeExtended(0x403D, 0xFFFFFFFFFFFFFFFE);  // 2^63-1
[[gnu::always_inline]] inline std::int64_t Round(EXTENDED x) {
    if (!(x >= kLowestRounded && x <= kHighestRounded)) [[unlikely]]
        SPOKES_RAISE(InvalidOperation);
    return RoundToInteger(x);
}

[[gnu::always_inline]] inline SMALLINT RoundToSmallint(EXTENDED x) {
    const std::int64_t r = Round(x);
    if (static_cast<std::uint64_t>(r) + 32768u > 65535u) [[unlikely]]
        SPOKES_RAISE(RangeError);
    return static_cast<SMALLINT>(r);
}

[[gnu::always_inline]] inline WORD RoundToWord(EXTENDED x) {
    const std::int64_t r = Round(x);
    if (static_cast<std::uint64_t>(r) > 65535u) [[unlikely]]
        SPOKES_RAISE(RangeError);
    return static_cast<WORD>(r);
}

// A store into a DOUBLE rounds once to binary64; a finite value too large for it is an
// overflow (205). Values below the smallest normal double become subnormal or zero.
[[gnu::always_inline]] inline DOUBLE StoreDouble(EXTENDED x) {
    const DOUBLE d = ToDouble(x);
    if (std::isinf(d) && !IsInf(x)) [[unlikely]]
        SPOKES_RAISE(FloatOverflow);
    return d;
}

// Extended division, with the exceptions the processor would signal: a finite non-zero
// value by zero is 200; 0/0 and infinity/infinity are 207; a quotient of finite operands
// too large for the format is 205. Infinity by zero is infinity and a quiet NaN operand
// gives a NaN, both silently.
[[gnu::always_inline]] inline EXTENDED Divide(EXTENDED a, EXTENDED b) {
    if (b == 0 && IsFinite(a)) [[unlikely]] {
        if (a == 0) SPOKES_RAISE(InvalidOperation);
        SPOKES_RAISE(ZeroDivide);
    }
    const EXTENDED q = a / b;
    if (!IsFinite(q) && !IsNan(a) && !IsNan(b)) [[unlikely]] {
        if (IsNan(q)) SPOKES_RAISE(InvalidOperation);
        if (IsFinite(a)) SPOKES_RAISE(FloatOverflow);
    }
    return q;
}

// Extended sum and product with the overflow test (205); an invalid result (infinity
// minus infinity) is 207.
[[gnu::always_inline]] inline EXTENDED CheckedResult(EXTENDED r) {
    if (!IsFinite(r)) [[unlikely]] {
        if (IsNan(r)) SPOKES_RAISE(InvalidOperation);
        SPOKES_RAISE(FloatOverflow);
    }
    return r;
}

// The extended cosine and sine of the loaded binary64 angle, as the x87 computes them
// (runtime/extended.h). An infinite angle is an invalid operation (207); a quiet NaN passes
// through.
[[gnu::always_inline]] inline CosineAndSine CosSin(DOUBLE angle) {
    if (std::isinf(angle)) [[unlikely]]
        SPOKES_RAISE(InvalidOperation);
    return ExtendedCosSin(angle);
}
