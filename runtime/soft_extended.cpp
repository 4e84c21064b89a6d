#include "runtime/soft_extended.h"

#include <bit>
#include <cmath>

namespace {

using u128 = unsigned __int128;

constexpr int kBias = 16383;
constexpr int kMinExponent = 1 - kBias;  // of the leading bit, normals and denormals alike
constexpr std::uint64_t kIntegerBit = std::uint64_t{1} << 63;
constexpr std::uint64_t kQuietBit = std::uint64_t{1} << 62;
// What the masked x87 gives for an invalid operation: the negative "real indefinite".
constexpr SoftExtended kDefaultNaN = SoftExtended::FromBits(0xFFFF, 0xC000000000000000);

// A finite value as significand * 2^exponent, the significand an integer.
struct Unpacked {
    bool negative;
    int exponent;
    std::uint64_t significand;
};

Unpacked unpack(SoftExtended x) {
    const int field = x.SignExponent() & 0x7FFF;
    const bool negative = (x.SignExponent() & 0x8000) != 0;
    // Denormals share the smallest normal exponent, without the integer bit.
    const int exponent = (field == 0 ? kMinExponent : field - kBias) - 63;
    return {negative, exponent, x.Significand()};
}

std::uint16_t sign_bit(bool negative) {
    return negative ? 0x8000 : 0;
}

SoftExtended zero(bool negative) {
    return SoftExtended::FromBits(sign_bit(negative), 0);
}

SoftExtended infinity(bool negative) {
    return SoftExtended::FromBits(sign_bit(negative) | 0x7FFF, kIntegerBit);
}

int leading_zeros(u128 x) {
    const auto high = static_cast<std::uint64_t>(x >> 64);
    return high != 0 ? std::countl_zero(high)
                     : 64 + std::countl_zero(static_cast<std::uint64_t>(x));
}

// significand * 2^exponent (significand not 0) rounded to `precision` bits, nearest with
// ties to even, with leading-bit exponents below `min_exponent` kept as denormals. The result
// is kept * 2^lsb_exponent, kept below 2^precision.
struct Rounded {
    std::uint64_t kept;
    int lsb_exponent;
};

Rounded round_to(u128 significand, int exponent, int precision, int min_exponent) {
    const int normalise = leading_zeros(significand);
    significand <<= normalise;
    exponent -= normalise;
    const int leading = exponent + 127;
    int lsb = leading - (precision - 1);
    if (leading < min_exponent) lsb = min_exponent - (precision - 1);
    const int shift = lsb - exponent;  // at least 64, as precision is at most 64
    std::uint64_t kept = 0;
    if (shift < 128) {
        const u128 rest = significand & ((u128{1} << shift) - 1);
        const u128 half = u128{1} << (shift - 1);
        kept = static_cast<std::uint64_t>(significand >> shift);
        if (rest > half || (rest == half && (kept & 1) != 0)) kept++;
    } else if (shift == 128) {
        // Only the half bit and what lies below it: a tie goes to the even zero.
        kept = (significand << 1) != 0 ? 1 : 0;
    }
    if (precision < 64 && kept == std::uint64_t{1} << precision) {
        kept >>= 1;
        lsb++;
    } else if (precision == 64 && kept == 0 && shift < 128 && (significand >> shift) != 0) {
        // The 64-bit significand carried out of its width: 2^64.
        kept = kIntegerBit;
        lsb++;
    }
    return {kept, lsb};
}

// significand * 2^exponent as the nearest extended value; significand may be 0.
SoftExtended make_extended(bool negative, int exponent, u128 significand) {
    if (significand == 0) return zero(negative);
    const Rounded r = round_to(significand, exponent, 64, kMinExponent);
    if (r.kept == 0) return zero(negative);
    if ((r.kept & kIntegerBit) == 0) return SoftExtended::FromBits(sign_bit(negative), r.kept);
    const int field = r.lsb_exponent + 63 + kBias;
    if (field >= 0x7FFF) return infinity(negative);
    return SoftExtended::FromBits(sign_bit(negative) | static_cast<std::uint16_t>(field), r.kept);
}

// Of two operands at least one of which is a NaN: the NaN the x87 passes on, quieted. Of two
// NaNs it takes the one with the larger significand, the positive one when they tie.
SoftExtended propagate_nan(SoftExtended a, SoftExtended b) {
    auto quiet = [](SoftExtended x) {
        return SoftExtended::FromBits(x.SignExponent(), x.Significand() | kQuietBit);
    };
    if (!IsNan(b)) return quiet(a);
    if (!IsNan(a)) return quiet(b);
    const std::uint64_t sa = a.Significand() | kQuietBit, sb = b.Significand() | kQuietBit;
    if (sa != sb) return quiet(sa > sb ? a : b);
    return quiet((a.SignExponent() & 0x8000) == 0 ? a : b);
}

bool is_negative(SoftExtended x) {
    return (x.SignExponent() & 0x8000) != 0;
}

u128 shift_right_sticky(u128 x, int n) {
    if (n <= 0) return x;
    if (n >= 128) return x != 0 ? 1 : 0;
    return (x >> n) | ((x & ((u128{1} << n) - 1)) != 0 ? 1 : 0);
}

// 2^-128 * a * b, truncated.
u128 multiply_high(u128 a, u128 b) {
    const u128 mask = ~std::uint64_t{0};
    const u128 a0 = a & mask, a1 = a >> 64, b0 = b & mask, b1 = b >> 64;
    const u128 low = a0 * b0, mid1 = a1 * b0, mid2 = a0 * b1;
    const u128 carry = ((low >> 64) + (mid1 & mask) + (mid2 & mask)) >> 64;
    return a1 * b1 + (mid1 >> 64) + (mid2 >> 64) + carry;
}

}  // namespace

SoftExtended::SoftExtended(double v) {
    const auto bits = std::bit_cast<std::uint64_t>(v);
    const bool negative = (bits >> 63) != 0;
    const int field = static_cast<int>((bits >> 52) & 0x7FF);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    if (field == 0x7FF) {
        // A signalling NaN is quieted on the load, as fld does.
        *this = fraction == 0 ? infinity(negative)
                              : FromBits(sign_bit(negative) | 0x7FFF,
                                         kIntegerBit | kQuietBit | (fraction << 11));
        return;
    }
    if (field == 0) {
        *this = make_extended(negative, -1074, fraction);
        return;
    }
    *this = make_extended(negative, field - 1075, fraction | (std::uint64_t{1} << 52));
}

double SoftExtended::ToDouble() const {
    const std::uint64_t sign = static_cast<std::uint64_t>(is_negative(*this)) << 63;
    if (IsNan(*this))
        return std::bit_cast<double>(sign | (std::uint64_t{0x7FF} << 52) |
                                     (std::uint64_t{1} << 51) |
                                     ((significand_ >> 11) & ((std::uint64_t{1} << 52) - 1)));
    if (IsInf(*this)) return std::bit_cast<double>(sign | (std::uint64_t{0x7FF} << 52));
    const Unpacked u = unpack(*this);
    if (u.significand == 0) return std::bit_cast<double>(sign);
    const Rounded r = round_to(u.significand, u.exponent, 53, -1022);
    if (r.kept < (std::uint64_t{1} << 52)) return std::bit_cast<double>(sign | r.kept);
    const int field = r.lsb_exponent + 52 + 1023;
    if (field >= 0x7FF) return std::bit_cast<double>(sign | (std::uint64_t{0x7FF} << 52));
    return std::bit_cast<double>(sign | (static_cast<std::uint64_t>(field) << 52) |
                                 (r.kept & ((std::uint64_t{1} << 52) - 1)));
}

std::int64_t SoftExtended::RoundToInteger() const {
    constexpr auto kIndefinite = static_cast<std::int64_t>(kIntegerBit);
    if (!IsFinite(*this)) return kIndefinite;
    const Unpacked u = unpack(*this);
    std::uint64_t kept = u.significand;
    if (u.exponent > 0) return kIndefinite;
    if (u.exponent < 0) {
        const int shift = -u.exponent;
        if (shift > 64) return 0;
        const u128 rest = u.significand & ((u128{1} << shift) - 1);
        const u128 half = u128{1} << (shift - 1);
        kept = shift == 64 ? 0 : u.significand >> shift;
        if (rest > half || (rest == half && (kept & 1) != 0)) kept++;
    }
    if (kept > (u.negative ? kIntegerBit : kIntegerBit - 1)) return kIndefinite;
    return u.negative ? static_cast<std::int64_t>(0 - kept) : static_cast<std::int64_t>(kept);
}

SoftExtended operator+(SoftExtended a, SoftExtended b) {
    if (IsNan(a) || IsNan(b)) return propagate_nan(a, b);
    if (IsInf(a) || IsInf(b)) {
        if (IsInf(a) && IsInf(b) && is_negative(a) != is_negative(b)) return kDefaultNaN;
        return IsInf(a) ? a : b;
    }
    Unpacked x = unpack(a), y = unpack(b);
    if (x.significand == 0 && y.significand == 0) return zero(x.negative && y.negative);
    if (x.significand == 0) return b;
    if (y.significand == 0) return a;
    if (x.exponent < y.exponent) std::swap(x, y);
    // 63 spare bits below the wider operand: what the shift drops of the other is below
    // the rounding bit and counts only as sticky.
    const u128 wide = u128{x.significand} << 63;
    const u128 narrow = shift_right_sticky(u128{y.significand} << 63, x.exponent - y.exponent);
    const int exponent = x.exponent - 63;
    if (x.negative == y.negative) return make_extended(x.negative, exponent, wide + narrow);
    if (wide == narrow) return zero(false);
    if (wide > narrow) return make_extended(x.negative, exponent, wide - narrow);
    return make_extended(y.negative, exponent, narrow - wide);
}

SoftExtended operator-(SoftExtended a, SoftExtended b) {
    // A NaN subtrahend keeps its sign, as the x87 passes it on unchanged.
    if (IsNan(b)) return propagate_nan(a, b);
    return a + (-b);
}

SoftExtended operator*(SoftExtended a, SoftExtended b) {
    if (IsNan(a) || IsNan(b)) return propagate_nan(a, b);
    const bool negative = is_negative(a) != is_negative(b);
    const Unpacked x = unpack(a), y = unpack(b);
    if (IsInf(a) || IsInf(b)) {
        if ((IsFinite(a) && x.significand == 0) || (IsFinite(b) && y.significand == 0))
            return kDefaultNaN;
        return infinity(negative);
    }
    return make_extended(negative, x.exponent + y.exponent, u128{x.significand} * y.significand);
}

SoftExtended operator/(SoftExtended a, SoftExtended b) {
    if (IsNan(a) || IsNan(b)) return propagate_nan(a, b);
    const bool negative = is_negative(a) != is_negative(b);
    Unpacked x = unpack(a), y = unpack(b);
    if (IsInf(a)) return IsInf(b) ? kDefaultNaN : infinity(negative);
    if (IsInf(b)) return zero(negative);
    if (y.significand == 0) return x.significand == 0 ? kDefaultNaN : infinity(negative);
    if (x.significand == 0) return zero(negative);
    const int nx = std::countl_zero(x.significand), ny = std::countl_zero(y.significand);
    x.significand <<= nx;
    x.exponent -= nx;
    y.significand <<= ny;
    y.exponent -= ny;
    // Two 64-bit quotient digits and the remainder as sticky: 128 bits of which the first
    // is set.
    const int spread = x.significand >= y.significand ? 63 : 64;
    const u128 numerator = u128{x.significand} << spread;
    const u128 first = numerator / y.significand;
    const u128 rest = numerator % y.significand;
    const u128 second = (rest << 64) / y.significand;
    const bool inexact = (rest << 64) % y.significand != 0;
    const u128 quotient = (first << 64) | second | (inexact ? 1 : 0);
    return make_extended(negative, x.exponent - y.exponent - 64 - spread, quotient);
}

bool operator==(SoftExtended a, SoftExtended b) {
    if (IsNan(a) || IsNan(b)) return false;
    const bool a_zero = IsFinite(a) && a.Significand() == 0;
    const bool b_zero = IsFinite(b) && b.Significand() == 0;
    if (a_zero || b_zero) return a_zero && b_zero;
    return a.SignExponent() == b.SignExponent() && a.Significand() == b.Significand();
}

bool operator<(SoftExtended a, SoftExtended b) {
    if (IsNan(a) || IsNan(b) || a == b) return false;
    const bool a_zero = IsFinite(a) && a.Significand() == 0;
    const bool b_zero = IsFinite(b) && b.Significand() == 0;
    if (a_zero) return !is_negative(b);
    if (b_zero) return is_negative(a);
    if (is_negative(a) != is_negative(b)) return is_negative(a);
    // Same sign: the exponent field, then the significand, order magnitudes.
    const bool smaller_magnitude = (a.SignExponent() & 0x7FFF) != (b.SignExponent() & 0x7FFF)
                                       ? (a.SignExponent() & 0x7FFF) < (b.SignExponent() & 0x7FFF)
                                       : a.Significand() < b.Significand();
    return is_negative(a) ? !smaller_magnitude : smaller_magnitude;
}

namespace {

// Fixed-point numbers in [0, 2): value * 2^127.
constexpr u128 kOne = u128{1} << 127;

u128 fixed_multiply(u128 a, u128 b) {
    return multiply_high(a, b) << 1;
}

// 1 - z/(d1) (1 - z/(d2) (1 - ...)): the Taylor series of sin(r)/r (first = 2) or of cos(r)
// (first = 1) in z = r^2, which for |r| <= pi/4 are within 2^-120 of the truth after 17
// terms.
u128 series(u128 z, std::uint64_t first) {
    u128 v = kOne;
    for (std::uint64_t n = 17; n >= 1; n--) {
        const std::uint64_t k = 2 * n - 2 + first;
        const std::uint64_t divisor = k * (k + 1);
        v = kOne - fixed_multiply(z, v) / divisor;
    }
    return v;
}

SoftExtended from_host(long double v) {
    // The host's long double may be wider than 64 bits (binary128): its rest rounds once.
    if (!std::isfinite(v) || v == 0) return SoftExtended(static_cast<double>(v));
    int exponent = 0;
    const long double fraction = std::frexp(std::fabs(v), &exponent);
    const long double scaled = std::ldexp(fraction, 64);
    const auto high = static_cast<std::uint64_t>(scaled);
    const auto low = static_cast<std::uint64_t>(std::ldexp(scaled - high, 64));
    return make_extended(v < 0, exponent - 128, (u128{high} << 64) | low);
}

// A positive angle below 2^63 as r + quadrant * pi/2 with the processor's 66-bit pi/2,
// 0x3243F6A8885A308D3 * 2^-65, and |r| <= pi/4: r = +-remainder * 2^exponent, exactly.
struct Reduced {
    u128 remainder;
    int exponent;
    bool negative;
    unsigned quadrant;
};

Reduced reduce(double magnitude) {
    const u128 half_pi = (u128{0x3} << 64) | 0x243F6A8885A308D3u;
    int exponent = 0;
    const auto significand =
        static_cast<std::uint64_t>(std::ldexp(std::frexp(magnitude, &exponent), 53));
    exponent -= 53;  // magnitude = significand * 2^exponent
    if (magnitude <= 0.78) return {significand, exponent, false, 0};
    // Below 2^63 the angle is a whole multiple of 2^-65 under 2^128.
    const u128 scaled = u128{significand} << (exponent + 65);
    u128 quotient = scaled / half_pi;
    u128 remainder = scaled % half_pi;
    bool negative = false;
    if (remainder > half_pi / 2) {
        quotient++;
        remainder = half_pi - remainder;
        negative = true;
    }
    return {remainder, -65, negative, static_cast<unsigned>(quotient & 3)};
}

// The cosine and sine of the reduced angle, each rounded once to 64 bits.
SoftCosineAndSine cos_sin_of(const Reduced& r) {
    const int normalise = leading_zeros(r.remainder);
    const u128 r_normal = r.remainder << normalise;
    const int r_normal_exponent = r.exponent - normalise;  // r = r_normal * 2^this
    // r in fixed point, for its square; a tiny r loses nothing there that matters.
    const int shift = -(r_normal_exponent + 127);
    const u128 r_fixed = shift >= 128 ? 0 : r_normal >> shift;
    const u128 z = fixed_multiply(r_fixed, r_fixed);
    const u128 sine = multiply_high(r_normal, series(z, 2));  // * 2^(r_normal_exponent + 1)
    // The product is truncated: its last bit marks what was cut off.
    return {make_extended(false, -127, series(z, 1)),
            make_extended(r.negative, r_normal_exponent + 1, sine | 1)};
}

}  // namespace

SoftCosineAndSine SoftCosSin(double angle) {
    if (std::isnan(angle)) return {SoftExtended(angle), SoftExtended(angle)};
    if (std::isinf(angle)) return {kDefaultNaN, kDefaultNaN};
    if (angle == 0) return {SoftExtended(1), SoftExtended(angle)};
    if (std::fabs(angle) >= 0x1p63) {
        const long double x = angle;
        return {from_host(std::cos(x)), from_host(std::sin(x))};
    }
    const Reduced r = reduce(std::fabs(angle));
    const SoftCosineAndSine of_r = cos_sin_of(r);
    SoftExtended cosine = of_r.cosine, sine = of_r.sine;
    switch (r.quadrant) {
        case 1:
            cosine = -of_r.sine;
            sine = of_r.cosine;
            break;
        case 2:
            cosine = -of_r.cosine;
            sine = -of_r.sine;
            break;
        case 3:
            cosine = of_r.sine;
            sine = -of_r.cosine;
            break;
        default:
            break;
    }
    if (angle < 0) sine = -sine;
    return {cosine, sine};
}
