// The x87 80-bit extended format computed in software, for processors without an x87: a
// 64-bit significand with an explicit integer bit, a 15-bit exponent with the x87's range
// and denormals, every result rounded to nearest (ties to even) at 64 bits, and every
// exception masked, so results are what the masked x87 gives (infinities, the default NaN,
// denormals). The fatal cases are found by the program's explicit checks afterwards.
#pragma once

#include <bit>
#include <cstdint>

class SoftExtended {
  public:
    constexpr SoftExtended() = default;
    // Integers and doubles load exactly, as fild and fld do.
    constexpr SoftExtended(int v) : SoftExtended(static_cast<std::int64_t>(v)) {}  // NOLINT
    constexpr SoftExtended(std::int64_t v) {                                       // NOLINT
        if (v == 0) return;
        const std::uint64_t magnitude =
            v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
        const int shift = std::countl_zero(magnitude);
        significand_ = magnitude << shift;
        sign_exponent_ = static_cast<std::uint16_t>((v < 0 ? 0x8000 : 0) | (16383 + 63 - shift));
    }
    SoftExtended(double v);  // NOLINT

    static constexpr SoftExtended FromBits(std::uint16_t sign_exponent, std::uint64_t significand) {
        SoftExtended x;
        x.sign_exponent_ = sign_exponent;
        x.significand_ = significand;
        return x;
    }
    constexpr std::uint16_t SignExponent() const { return sign_exponent_; }
    constexpr std::uint64_t Significand() const { return significand_; }

    // The store to double: one rounding from the extended value, to nearest with ties to
    // even, to a double denormal or zero below the normal range and to infinity above it.
    double ToDouble() const;
    // Round to a 64-bit integer, ties to even, as fistp does; only for values within the
    // 64-bit range (the caller checks), anything else gives the integer indefinite.
    std::int64_t RoundToInteger() const;

    friend SoftExtended operator+(SoftExtended a, SoftExtended b);
    friend SoftExtended operator-(SoftExtended a, SoftExtended b);
    friend SoftExtended operator*(SoftExtended a, SoftExtended b);
    friend SoftExtended operator/(SoftExtended a, SoftExtended b);
    friend SoftExtended operator-(SoftExtended a) {
        return FromBits(a.sign_exponent_ ^ 0x8000u, a.significand_);
    }
    SoftExtended& operator+=(SoftExtended b) { return *this = *this + b; }
    SoftExtended& operator*=(SoftExtended b) { return *this = *this * b; }
    SoftExtended& operator/=(SoftExtended b) { return *this = *this / b; }

    // Ordered comparisons: a NaN compares unequal to everything, -0 equals +0.
    friend bool operator==(SoftExtended a, SoftExtended b);
    friend bool operator<(SoftExtended a, SoftExtended b);
    friend bool operator!=(SoftExtended a, SoftExtended b) { return !(a == b); }
    friend bool operator>(SoftExtended a, SoftExtended b) { return b < a; }
    friend bool operator<=(SoftExtended a, SoftExtended b) { return a < b || a == b; }
    friend bool operator>=(SoftExtended a, SoftExtended b) { return b < a || a == b; }

  private:
    std::uint64_t significand_ = 0;
    std::uint16_t sign_exponent_ = 0;
};

inline bool IsNan(SoftExtended x) {
    return (x.SignExponent() & 0x7FFF) == 0x7FFF && (x.Significand() << 1) != 0;
}
inline bool IsInf(SoftExtended x) {
    return (x.SignExponent() & 0x7FFF) == 0x7FFF && (x.Significand() << 1) == 0;
}
inline bool IsFinite(SoftExtended x) {
    return (x.SignExponent() & 0x7FFF) != 0x7FFF;
}

// The x87's cosine and sine of a double angle, as fsincos gives them: the angle reduced
// modulo pi/2 with the processor's 66-bit pi, the function of the reduced angle computed to
// about 120 bits and rounded once to 64. From 2^63 up, where the processor leaves the angle
// unreduced, the host's long double functions take over with the true pi. An infinity gives
// the default NaN; a NaN is passed on quieted.
struct SoftCosineAndSine {
    SoftExtended cosine, sine;
};
SoftCosineAndSine SoftCosSin(double angle);
