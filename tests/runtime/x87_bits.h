// The x87's long double and the software model's value with the same 80 bits, both ways, for
// the tests that hold the two side by side (x86-64 only).
#pragma once

#include <cstdint>
#include <cstring>

#include "runtime/soft_extended.h"

inline long double ToX87(SoftExtended x) {
    long double v = 0;
    const std::uint64_t significand = x.Significand();
    const std::uint16_t sign_exponent = x.SignExponent();
    std::memcpy(&v, &significand, 8);
    std::memcpy(reinterpret_cast<char*>(&v) + 8, &sign_exponent, 2);
    return v;
}

inline SoftExtended FromX87(long double v) {
    std::uint64_t significand;
    std::uint16_t sign_exponent;
    std::memcpy(&significand, &v, 8);
    std::memcpy(&sign_exponent, reinterpret_cast<const char*>(&v) + 8, 2);
    return SoftExtended::FromBits(sign_exponent, significand);
}
