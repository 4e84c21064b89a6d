// The checked conversions and the number tokens built over the software extended format
// (SPOKES_SOFT_EXTENDED), on a processor that also has the x87: each result beside the
// x87's bits, each failure with its run-time error.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "animation/program.h"
#include "runtime/console/numbers.h"
#include "runtime/errors/checks.h"
#include "tests/runtime/errors/round_cases.h"
#include "tests/runtime/errors/stops_with.h"
#include "tests/runtime/x87_bits.h"

#ifdef SPOKES_X87_EXTENDED
#error "this test is built with the software model"
#endif

namespace {

::testing::AssertionResult SameBits(SoftExtended got, long double expected) {
    // FromX87 turns the expected long double into the model's sign-exponent and significand, so
    // the match is bit for bit and not by value: -0 differs from +0 here, and a NaN must carry the
    // same payload.
    const SoftExtended want = FromX87(expected);
    if (got.SignExponent() == want.SignExponent() && got.Significand() == want.Significand())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << std::hex << "got " << got.SignExponent() << ":" << got.Significand() << ", expected "
           << want.SignExponent() << ":" << want.Significand();
}

class SoftChecks : public ::testing::Test {
  protected:
    // With the threadsafe style, each EXPECT_STOPS_WITH re-runs the test binary for its child,
    // which calls InitRuntime and then the body.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(SoftChecks, RoundingAndItsRanges) {
    // A case's stops field holds the run-time error it must stop with; when it is zero, the case
    // instead expects the rounded value.
    for (const RoundingCase& c : kRoundToWordCases) {
        const EXTENDED x = FromX87(c.x);
        if (c.stops) {
            EXPECT_STOPS_WITH(RoundToWord(x), c.stops) << static_cast<double>(c.x);
        } else {
            EXPECT_EQ(RoundToWord(x), c.value) << static_cast<double>(c.x);
        }
    }
    for (const RoundingCase& c : kRoundToSmallintCases) {
        const EXTENDED x = FromX87(c.x);
        if (c.stops) {
            EXPECT_STOPS_WITH(RoundToSmallint(x), c.stops) << static_cast<double>(c.x);
        } else {
            EXPECT_EQ(RoundToSmallint(x), c.value) << static_cast<double>(c.x);
        }
    }
    // The 64-bit range's edges: 2^63 - 1 fits; 2^63 - 0.5 rounds to even, 2^63: 207.
    EXPECT_EQ(Round(FromX87(0x1p63L - 1)), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(Round(FromX87(-0x1p63L)), std::numeric_limits<std::int64_t>::min());
    EXPECT_STOPS_WITH(Round(FromX87(0x1p63L - 0.5L)), 207);
    // -2^63 - 1 is exact in a 64-bit significand and lies one below the smallest 64-bit integer,
    // so it is out of range.
    EXPECT_STOPS_WITH(Round(FromX87(-0x1p63L - 1)), 207);
    // A NaN or an infinity stops with 207, while the model's RoundToInteger returns the integer
    // indefinite for them.
    EXPECT_STOPS_WITH(Round(FromX87(std::numeric_limits<long double>::quiet_NaN())), 207);
    EXPECT_STOPS_WITH(Round(FromX87(-std::numeric_limits<long double>::infinity())), 207);
}

TEST_F(SoftChecks, DivisionStoresAndResults) {
    EXPECT_TRUE(SameBits(Divide(KRUG, 4), 6.3L / 4));
    EXPECT_TRUE(SameBits(Divide(KRUG, -32768), 6.3L / -32768));
    EXPECT_STOPS_WITH(Divide(KRUG, 0), 200);
    EXPECT_STOPS_WITH(Divide(0, 0), 207);
    // 1e4000 / 1e-4000 is 1e8000, beyond the largest extended value (about 1.19e4932), so it stops
    // with 205 for overflow.
    EXPECT_STOPS_WITH(Divide(FromX87(1e4000L), FromX87(1e-4000L)), 205);
    const long double inf = std::numeric_limits<long double>::infinity();
    EXPECT_STOPS_WITH(Divide(FromX87(inf), FromX87(inf)), 207);
    // An infinity divided by zero gives infinity without stopping, unlike a finite value divided
    // by zero, which stops with 200.
    EXPECT_TRUE(SameBits(Divide(FromX87(inf), 0), inf));
    // The difference and the product are left unchecked; only CheckedResult turns their NaN or
    // overflow into a stop.
    EXPECT_STOPS_WITH(CheckedResult(FromX87(inf) - FromX87(inf)), 207);
    EXPECT_STOPS_WITH(CheckedResult(FromX87(1e4900L) * FromX87(1e100L)), 205);
    EXPECT_STOPS_WITH(CosSin(std::numeric_limits<double>::infinity()), 207);

    const DOUBLE largest = std::numeric_limits<double>::max();
    // The largest double's ulp is 2^971. Adding 2^969, a quarter ulp, rounds back down. Adding
    // 2^970 makes a tie, and the all-ones significand is odd, so the store rounds up to 2^1024 and
    // stops with 205.
    EXPECT_EQ(StoreDouble(FromX87(static_cast<long double>(largest) + std::ldexp(1.0L, 969))),
              largest);
    EXPECT_STOPS_WITH(
        StoreDouble(FromX87(static_cast<long double>(largest) + std::ldexp(1.0L, 970))), 205);
    EXPECT_EQ(StoreDouble(FromX87(1e-320L)), static_cast<double>(1e-320L));
    // 1e-400 is under half the smallest denormal double, about 4.9e-324, so it stores as 0 without
    // an error.
    EXPECT_EQ(StoreDouble(FromX87(1e-400L)), 0.0);
}

// A spoke's end as the program computes it: cosine, product, sum, each in extended precision.
TEST_F(SoftChecks, SpokeEndsAsTheX87) {
    for (const double angle : {0.7, 1.575, 38.3, 12345.678, 1e9}) {
        const CosineAndSine both = CosSin(angle);
        long double c = angle;
        asm("fcos" : "+t"(c));
        // The expected side applies fcos alone to the same double angle, so this checks the
        // model's cosine together with its product and sum.
        const long double expected = c * 240.0 + static_cast<SMALLINT>(320);
        EXPECT_TRUE(SameBits(both.cosine * 240.0 + static_cast<SMALLINT>(320), expected)) << angle;
    }
}

struct TokenCase {
    const char* text;
    RealStatus status;
    long double value;  // the x87's staged result
};

TEST_F(SoftChecks, RealTokensGiveTheX87sBits) {
    // 1.19e4932 just exceeds the largest extended value, about 1.1897e4932, so it overflows.
    // 1e-4932 lies below the smallest normal, about 3.36e-4932, and still parses as an extended
    // denormal.
    const TokenCase cases[] = {
        {"100", RealStatus::Ok, 100},
        {".5", RealStatus::Ok, 0.5L},
        {"6.3", RealStatus::Ok, 6.3L},
        {"-0", RealStatus::Ok, -0.0L},
        {"-2.5E+1", RealStatus::Ok, -25},
        {"3.3e-1", RealStatus::Ok, 0xa.8f5c28f5c28f5c2p-5L},
        {"1e40", RealStatus::Ok, 0xe.b194f8e1ae525fep+129L},
        {"1e4000", RealStatus::Ok, 0xd.1ba8323fe558c5ep+13284L},
        {"1e-4000", RealStatus::Ok, 0x9.c3d73864f3805c2p-13291L},
        {"1e4932", RealStatus::Ok, 0xd.72cb2a95c7ef6cdp+16380L},
        {"1e-4932", RealStatus::Ok, 0x2.61247c8f29357fp-16385L},
        {"1.19e4932", RealStatus::Overflow, 0},
        {"1e4933", RealStatus::Overflow, 0},
        {"1e", RealStatus::Bad, 0},
    };
    for (const auto& c : cases) {
        const RealNumber got = ParseRealNumber(c.text);
        EXPECT_EQ(got.status, c.status) << c.text;
        // The value field is compared only for Ok tokens. For Overflow and Bad, only the status is
        // checked.
        if (c.status == RealStatus::Ok) {
            EXPECT_TRUE(SameBits(got.value, c.value)) << c.text;
        }
    }
}

}  // namespace
