// The checked conversions, Round and the floating-point checks, as a table of edge cases.
#include "runtime/errors/checks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "animation/program.h"  // the full turn and the extra turn: the program's angles
#include "tests/runtime/errors/round_cases.h"
#include "tests/runtime/errors/stops_with.h"

namespace {

// The reference for CosSin: the processor's own extended cosine and sine (fcos, fsin) of
// the loaded binary64 angle, each alone, with CosSin's edges. Outside +-2^63 the
// instructions leave the operand unreduced; the library's reduction takes over there. An
// infinite angle is an invalid operation (207); a quiet NaN passes through.
EXTENDED Cos(DOUBLE angle) {
    if (std::isinf(angle)) [[unlikely]]
        SPOKES_RAISE(InvalidOperation);
    EXTENDED x = angle;
    if (std::fabs(angle) >= 0x1p63) [[unlikely]]
        return cosl(x);
    asm("fcos" : "+t"(x));
    return x;
}

EXTENDED Sin(DOUBLE angle) {
    if (std::isinf(angle)) [[unlikely]]
        SPOKES_RAISE(InvalidOperation);
    EXTENDED x = angle;
    if (std::fabs(angle) >= 0x1p63) [[unlikely]]
        return sinl(x);
    asm("fsin" : "+t"(x));
    return x;
}

class Checks : public ::testing::Test {
  protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

struct RoundCase {
    long double x;
    std::int64_t expected;
};

TEST_F(Checks, RoundTiesToEven) {
    const RoundCase cases[] = {
        {2.5L, 2},
        {3.5L, 4},
        {-2.5L, -2},
        {-0.5L, 0},
        {0.5L, 0},
        {1.5L, 2},
        {0.49999999999999999L, 0},
        {-1.5L, -2},
        {0x1p63L - 1, std::numeric_limits<std::int64_t>::max()},
        {-0x1p63L, std::numeric_limits<std::int64_t>::min()},
        // Rounded as computed in extended precision, not first to double: this value is
        // 2.5 plus one extended ulp, which as a double would be exactly 2.5.
        {2.5L + 0x1p-62L, 3},
    };
    for (const auto& c : cases) EXPECT_EQ(Round(c.x), c.expected) << static_cast<double>(c.x);
}

struct NarrowCase {
    LONGINT v;
    int expected;  // the stored value, or -1000 for run-time error 201
};

TEST_F(Checks, NarrowToSmallint) {
    const NarrowCase cases[] = {{32767, 32767},          {-32768, -32768}, {0, 0},
                                {32768, -1000},          {-32769, -1000},  {2147483647, -1000},
                                {-2147483647 - 1, -1000}};
    for (const auto& c : cases) {
        if (c.expected == -1000) {
            EXPECT_STOPS_WITH(NarrowToSmallint(c.v), 201) << c.v;
        } else {
            EXPECT_EQ(NarrowToSmallint(c.v), c.expected);
        }
    }
}

TEST_F(Checks, NarrowToWord) {
    const NarrowCase cases[] = {{0, 0},      {32767, 32767}, {65535, 65535},
                                {-1, -1000}, {65536, -1000}, {-32768, -1000}};
    for (const auto& c : cases) {
        if (c.expected == -1000) {
            EXPECT_STOPS_WITH(NarrowToWord(c.v), 201) << c.v;
        } else {
            EXPECT_EQ(NarrowToWord(c.v), c.expected);
        }
    }
}

TEST_F(Checks, RoundToWordAndSmallint) {
    for (const RoundingCase& c : kRoundToWordCases) {
        if (c.stops) {
            EXPECT_STOPS_WITH(RoundToWord(c.x), c.stops) << static_cast<double>(c.x);
        } else {
            EXPECT_EQ(RoundToWord(c.x), c.value);
        }
    }
    for (const RoundingCase& c : kRoundToSmallintCases) {
        if (c.stops) {
            EXPECT_STOPS_WITH(RoundToSmallint(c.x), c.stops) << static_cast<double>(c.x);
        } else {
            EXPECT_EQ(RoundToSmallint(c.x), c.value);
        }
    }
}

TEST_F(Checks, NonFiniteValuesAreInvalidOperations) {
    const long double nan = std::numeric_limits<long double>::quiet_NaN();
    const long double inf = std::numeric_limits<long double>::infinity();
    EXPECT_STOPS_WITH(Round(nan), 207);
    EXPECT_STOPS_WITH(Round(inf), 207);
    EXPECT_STOPS_WITH(Round(-inf), 207);
    EXPECT_STOPS_WITH(Round(0x1p63L - 0.5L), 207);  // rounds to even, 2^63
    EXPECT_STOPS_WITH(Cos(std::numeric_limits<double>::infinity()), 207);
    EXPECT_STOPS_WITH(CosSin(-std::numeric_limits<double>::infinity()), 207);
    EXPECT_STOPS_WITH(CheckedResult(inf - inf), 207);
}

TEST_F(Checks, DivisionAndStores) {
    EXPECT_STOPS_WITH(Divide(6.3L, 0), 200);
    EXPECT_STOPS_WITH(Divide(0, 0), 207);
    EXPECT_STOPS_WITH(Divide(1e4000L, 1e-4000L), 205);
    EXPECT_STOPS_WITH(StoreDouble(1e309L), 205);
    EXPECT_STOPS_WITH(CheckedResult(1e4900L * 1e100L), 205);
    EXPECT_DOUBLE_EQ(Divide(6.3L, 4), 1.575L);
    // Below the smallest normal double: stored as a subnormal or zero, silently.
    EXPECT_EQ(StoreDouble(1e-320L), static_cast<double>(1e-320L));
    EXPECT_EQ(StoreDouble(1e-400L), 0.0);
    // As the processor divides: infinity by zero is infinity and a quiet NaN passes, both
    // silently; infinity by infinity is invalid.
    const long double inf = std::numeric_limits<long double>::infinity();
    const long double nan = std::numeric_limits<long double>::quiet_NaN();
    EXPECT_EQ(Divide(inf, 0), inf);
    EXPECT_TRUE(std::isnan(Divide(nan, 0)));
    EXPECT_TRUE(std::isnan(Divide(nan, 2)));
    EXPECT_STOPS_WITH(Divide(inf, inf), 207);
    EXPECT_EQ(Divide(inf, 2), inf);
    EXPECT_TRUE(std::isnan(Cos(std::numeric_limits<double>::quiet_NaN())));
    EXPECT_TRUE(std::isnan(CosSin(std::numeric_limits<double>::quiet_NaN()).cosine));
    EXPECT_TRUE(std::isnan(CosSin(std::numeric_limits<double>::quiet_NaN()).sine));
    // The largest double itself, and a value a quarter of its last place above it, which
    // rounds down to it, store without error; half a place above is a tie, which rounds to
    // the even neighbour beyond the range: overflow.
    const DOUBLE largest = std::numeric_limits<double>::max();
    EXPECT_EQ(StoreDouble(largest), largest);
    EXPECT_EQ(StoreDouble(static_cast<EXTENDED>(largest) + std::ldexp(1.0L, 969)), largest);
    EXPECT_STOPS_WITH(StoreDouble(static_cast<EXTENDED>(largest) + std::ldexp(1.0L, 970)), 205);
}

// fsincos stands in for fcos and fsin only where it gives the same bits: the running angles
// of the program for many counts of spokes (tens of millions of them, up to about 10^7
// radians), and angles of every binade up to the edge of the instructions' range, with the
// library's values beyond it.
TEST_F(Checks, CosSinGivesTheBitsOfCosAndSin) {
    auto same = [](EXTENDED a, EXTENDED b) { return std::memcmp(&a, &b, 10) == 0; };
    long differing = 0;
    DOUBLE first_differing = 0;
    auto check = [&](DOUBLE angle) {
        const CosineAndSine both = CosSin(angle);
        if (same(both.cosine, Cos(angle)) && same(both.sine, Sin(angle))) return;
        if (differing++ == 0) first_differing = angle;
    };

    for (const SMALLINT count :
         {1, 2, 3, 4, 5, 7, 10, 12, 36, 100, 360, 1000, 4096, 16384, 32767}) {
        const DOUBLE step = StoreDouble(Divide(KRUG, count));
        DOUBLE angle = 0;
        // The first picture's angles, then a million and a half moves.
        for (int i = 0; i < count; i++) {
            angle = StoreDouble(static_cast<EXTENDED>(step) + angle);
            check(angle);
        }
        for (int i = 0; i < 1'500'000; i++) {
            angle = StoreDouble((static_cast<EXTENDED>(step) + angle) + kExtraTurn);
            check(angle);
        }
    }

    std::mt19937_64 random(15);
    for (int exponent = -1074; exponent <= 62; exponent++) {
        for (int i = 0; i < 2000; i++) {
            const double fraction = std::ldexp(static_cast<double>(random() >> 11), -53);
            const double magnitude = std::ldexp(1 + fraction, exponent);
            check(magnitude);
            check(-magnitude);
        }
    }
    // The edge itself: the thousand largest doubles below 2^63, and 2^63 and above, where the
    // library takes over.
    for (double angle = 0x1p63, i = 0; i < 1000; i++) {
        angle = std::nextafter(angle, 0.0);
        check(angle);
        check(-angle);
    }
    for (const double angle : {0.0, -0.0, 0x1p-1074, 0x1p63, -0x1p63, 0x1p64, 1e300}) check(angle);

    EXPECT_EQ(differing, 0) << "first at " << first_differing;
}

struct ExtendedBits {
    long double value;
    std::uint16_t exponent;
    std::uint64_t significand;
};

TEST_F(Checks, RealConstantsAreNearestExtendedValues) {
    const ExtendedBits cases[] = {{6.3L, 0x4001, 0xC99999999999999AULL},
                                  {0.1L, 0x3FFB, 0xCCCCCCCCCCCCCCCDULL}};
    for (const auto& c : cases) {
        std::uint64_t significand;
        std::uint16_t exponent;
        std::memcpy(&significand, &c.value, 8);
        std::memcpy(&exponent, reinterpret_cast<const char*>(&c.value) + 8, 2);
        EXPECT_EQ(exponent, c.exponent);
        EXPECT_EQ(significand, c.significand);
    }
}

TEST_F(Checks, IOCheckReturnsWhenNothingIsPending) {
    Errors.InOutRes = 0;
    IOCheck();
    EXPECT_EQ(Errors.ErrorCode, 0);
    EXPECT_STOPS_WITH(
        {
            Errors.InOutRes = 106;
            IOCheck();
        },
        106);
}

TEST_F(Checks, ControlWordIsExtendedNearestAllMasked) {
    InitRuntime();
    std::uint16_t cw = 0;
    asm volatile("fnstcw %0" : "=m"(cw));
    EXPECT_EQ(cw, FPUCW);
    EXPECT_EQ((cw >> 8) & 3, 3);   // 64-bit significand
    EXPECT_EQ((cw >> 10) & 3, 0);  // nearest, ties to even
}

}  // namespace
