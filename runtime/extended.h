// EXTENDED, the 80-bit x87 format in which every floating-point intermediate and every real
// constant is held, and the few primitives on it that are not plain operators. Where the
// processor has an x87 it is g++'s long double and the primitives are the x87's own
// instructions; elsewhere (or with SPOKES_SOFT_EXTENDED) it is the software model of the same
// format, which gives the same bits.
#pragma once

#include <cmath>
#include <cstdint>

#if (defined(__x86_64__) || defined(__i386__)) && __LDBL_MANT_DIG__ == 64 && \
    !defined(SPOKES_SOFT_EXTENDED)
#define SPOKES_X87_EXTENDED 1

using EXTENDED = long double;

// The value with these bits, for the constants (normal values only).
constexpr EXTENDED MakeExtended(std::uint16_t sign_exponent, std::uint64_t significand) {
    EXTENDED value = static_cast<EXTENDED>(significand);
    for (int e = (sign_exponent & 0x7FFF) - 16383 - 63; e > 0; e--) value *= 2;
    for (int e = (sign_exponent & 0x7FFF) - 16383 - 63; e < 0; e++) value /= 2;
    return (sign_exponent & 0x8000) != 0 ? -value : value;
}

[[gnu::always_inline]] inline bool IsNan(EXTENDED x) {
    return std::isnan(x);
}
[[gnu::always_inline]] inline bool IsInf(EXTENDED x) {
    return std::isinf(x);
}
[[gnu::always_inline]] inline bool IsFinite(EXTENDED x) {
    return std::isfinite(x);
}

// fistp under the control word's rounding, nearest with ties to even.
[[gnu::always_inline]] inline std::int64_t RoundToInteger(EXTENDED x) {
    std::int64_t result;
    asm("fistpll %0" : "=m"(result) : "t"(x) : "st");
    return result;
}

[[gnu::always_inline]] inline double ToDouble(EXTENDED x) {
    return static_cast<double>(x);
}

struct CosineAndSine {
    EXTENDED cosine, sine;
};
// Both from one fsincos, in about the time of one of fcos and fsin and with the same bits
// (checked in tests/runtime/errors/checks_test.cpp). From 2^63 up the instruction leaves the
// operand unreduced; the library's reduction takes over there.
[[gnu::always_inline]] inline CosineAndSine ExtendedCosSin(double angle) {
    EXTENDED x = angle;
    if (std::fabs(angle) >= 0x1p63) [[unlikely]]
        return {cosl(x), sinl(x)};
    EXTENDED cosine, sine;
    asm("fsincos" : "=t"(cosine), "=u"(sine) : "0"(x));
    return {cosine, sine};
}

#else

#include "runtime/soft_extended.h"

using EXTENDED = SoftExtended;

constexpr EXTENDED MakeExtended(std::uint16_t sign_exponent, std::uint64_t significand) {
    return SoftExtended::FromBits(sign_exponent, significand);
}

inline std::int64_t RoundToInteger(EXTENDED x) {
    return x.RoundToInteger();
}

inline double ToDouble(EXTENDED x) {
    return x.ToDouble();
}

struct CosineAndSine {
    EXTENDED cosine, sine;
};
inline CosineAndSine ExtendedCosSin(double angle) {
    const SoftCosineAndSine both = SoftCosSin(angle);
    return {both.cosine, both.sine};
}

#endif
