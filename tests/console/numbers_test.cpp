/*
 * Checks the two token readers against tables of tokens. ParseWholeNumber returns an optional
 * value that is empty when the token is refused. ParseRealNumber returns a status and an extended
 * value, which is compared bit for bit and by sign. Each row is a gtest parameter that prints as
 * its token through the PrintTo overloads, so a failing row names its input. The real-number
 * expectations repeat the reader's staged arithmetic (value times 10 plus digit, powers of ten
 * built by repeated multiplication, one division), so these rows catch any change in the order of
 * roundings.
 */
#include "runtime/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// One row: the token and the value it must read to.
struct WholeCase {
    std::string token;
    std::optional<LONGINT> value;  // empty: not a whole number (106)
};

// Found by gtest in this namespace; it prints only the quoted token, so a failing case is shown by
// its input and not by its bytes.
void PrintTo(const WholeCase& c, std::ostream* os) {
    *os << testing::PrintToString(c.token);
}

class WholeNumberTokens : public testing::TestWithParam<WholeCase> {};

TEST_P(WholeNumberTokens, ReadToTheirValueOrRefused) {
    // Comparing the optionals compares emptiness too, so a refused token must come back empty and
    // an accepted one with exactly this value.
    EXPECT_EQ(ParseWholeNumber(GetParam().token), GetParam().value) << GetParam().token;
}

// Converts to an empty optional in the table, and reads as a refusal.
constexpr std::nullopt_t kBad = std::nullopt;

// What the rows pin down: leading zeros of any length are accepted, prefixes are $, 0x or 0X, %
// and &, and a sign may stand only before the prefix. Decimal is held to the signed 32-bit range,
// while the other bases take any 32-bit pattern, so "$FFFFFFFF" is -1 and "-$80000000" stays
// -2147483648. Hex digits with no prefix, as in "1F", are refused. The minimum is written as
// -2147483647 - 1 because the literal 2147483648 does not fit an int.
INSTANTIATE_TEST_SUITE_P(
    Table, WholeNumberTokens,
    testing::Values(
        WholeCase{"+7", 7}, WholeCase{"-0", 0}, WholeCase{"0", 0}, WholeCase{"0012", 12},
        WholeCase{"000000000000000000000000000000000042", 42}, WholeCase{"$1F", 31},
        WholeCase{"$ff", 255}, WholeCase{"0x1f", 31}, WholeCase{"0X1F", 31}, WholeCase{"%101", 5},
        WholeCase{"&17", 15}, WholeCase{"40000", 40000}, WholeCase{"-32769", -32769},
        // Decimal range edges.
        WholeCase{"2147483647", 2147483647}, WholeCase{"-2147483648", -2147483647 - 1},
        WholeCase{"2147483648", kBad}, WholeCase{"-2147483649", kBad},
        WholeCase{"4294967295", kBad}, WholeCase{"99999999999999999999999999", kBad},
        // The other bases: any 32-bit pattern, taken as two's complement, then negated.
        WholeCase{"$FFFFFFFF", -1}, WholeCase{"-$FFFFFFFF", 1}, WholeCase{"$7FFFFFFF", 2147483647},
        WholeCase{"$80000000", -2147483647 - 1}, WholeCase{"-$80000000", -2147483647 - 1},
        WholeCase{"$100000000", kBad}, WholeCase{"$000000000FFFFFFFF", -1},
        WholeCase{"%11111111111111111111111111111111", -1},
        WholeCase{"%100000000000000000000000000000000", kBad}, WholeCase{"&37777777777", -1},
        WholeCase{"&40000000000", kBad}, WholeCase{"0xFFFFFFFF", -1},
        WholeCase{"0x100000000", kBad},
        // Signs with prefixes.
        WholeCase{"+$10", 16}, WholeCase{"-0x10", -16}, WholeCase{"-%11", -3}, WholeCase{"-&7", -7},
        WholeCase{"$-1", kBad}, WholeCase{"0x-1", kBad},
        // Broken tokens.
        WholeCase{"12abc", kBad}, WholeCase{"1.5", kBad}, WholeCase{"1e3", kBad},
        WholeCase{"$", kBad}, WholeCase{"0x", kBad}, WholeCase{"%", kBad}, WholeCase{"&", kBad},
        WholeCase{"-", kBad}, WholeCase{"+", kBad}, WholeCase{"", kBad}, WholeCase{"--5", kBad},
        WholeCase{"+-5", kBad}, WholeCase{"%102", kBad}, WholeCase{"&8", kBad},
        WholeCase{"$G", kBad}, WholeCase{"0xg", kBad}, WholeCase{"0b101", kBad},
        WholeCase{"00x1", kBad}, WholeCase{"0x0x1", kBad}, WholeCase{"1F", kBad},
        WholeCase{"\x8E\xA4\xA8\xAD", kBad}));

// The power of ten formed as the program forms it: 1 multiplied by 10, n times.
EXTENDED power_by_loop(int n) {
    EXTENDED power = 1;
    // Each step rounds to EXTENDED. Once a power of ten no longer fits the mantissa, the product
    // can drift from the nearest extended value, as the 1e40 row shows.
    for (int i = 0; i < n; i++) power *= 10;
    return power;
}

// The expected status and value. The Bad and Overflow rows give 0, so the reader must return 0
// with those statuses.
struct RealCase {
    std::string token;
    RealStatus status;
    EXTENDED value;
};

void PrintTo(const RealCase& c, std::ostream* os) {
    *os << testing::PrintToString(c.token);
}

class RealTokens : public testing::TestWithParam<RealCase> {};

TEST_P(RealTokens, ReadToTheirValueOrRefused) {
    const RealNumber read = ParseRealNumber(GetParam().token);
    EXPECT_EQ(read.status, GetParam().status) << GetParam().token;
    // Bit for bit: the staged computation, not the correctly rounded value.
    EXPECT_EQ(read.value, GetParam().value) << GetParam().token;
    // EXPECT_EQ treats -0.0 and 0.0 as equal, so only this check makes the "-0" row come back as
    // negative zero.
    EXPECT_EQ(std::signbit(read.value), std::signbit(GetParam().value)) << GetParam().token;
}

constexpr RealStatus kOk = RealStatus::Ok;
constexpr RealStatus kBadReal = RealStatus::Bad;
constexpr RealStatus kOverflow = RealStatus::Overflow;

// The rows show that a point needs a digit on one side (".5" and "5." read, "." does not) and that
// an exponent may carry a sign and leading zeros. The exponent's range is judged whatever the
// digits: "0e5000" is Overflow and not zero, and "1e-4933" is Overflow rather than being rounded
// to zero.
INSTANTIATE_TEST_SUITE_P(
    Table, RealTokens,
    testing::Values(
        RealCase{"100", kOk, 100}, RealCase{".5", kOk, 0.5L}, RealCase{"5.", kOk, 5},
        RealCase{"-2.5E+1", kOk, -25}, RealCase{"1e-2", kOk, 0.01L}, RealCase{"+0.1", kOk, 0.1L},
        RealCase{"6.3", kOk, 6.3L}, RealCase{"-0", kOk, -0.0L}, RealCase{"5.e1", kOk, 50},
        RealCase{"007.50", kOk, 7.5L}, RealCase{"1E0", kOk, 1}, RealCase{"2e+0000003", kOk, 2000},
        // Where the stated order of roundings differs from the nearest value: 0.33 is
        // divided by 100 and then by 10; 10^40 and 10^4000 come from the loop.
        RealCase{"3.3e-1", kOk, 0xa.8f5c28f5c28f5c2p-5L},
        RealCase{"1e40", kOk, 0xe.b194f8e1ae525fep+129L},
        RealCase{"1e4000", kOk, 0xd.1ba8323fe558c5ep+13284L},
        RealCase{"1e-4000", kOk, 0x9.c3d73864f3805c2p-13291L},
        RealCase{"1.18e4932", kOk, 0xf.de7f18a68067524p+16380L},
        // The extended range's edges: 10^4932 fits, 10^-4932 is a subnormal.
        RealCase{"1e4932", kOk, 0xd.72cb2a95c7ef6cdp+16380L},
        RealCase{"1e-4932", kOk, 0x2.61247c8f29357fp-16385L}, RealCase{"1.19e4932", kOverflow, 0},
        RealCase{"9e4932", kOverflow, 0}, RealCase{"1e4933", kOverflow, 0},
        RealCase{"-1e4933", kOverflow, 0}, RealCase{"1e-4933", kOverflow, 0},
        RealCase{"1e5000", kOverflow, 0}, RealCase{"1e-5000", kOverflow, 0},
        RealCase{"0e5000", kOverflow, 0}, RealCase{"1e2000000000", kOverflow, 0},
        RealCase{"1e-2147483647", kOverflow, 0}, RealCase{"1e99999999999999999999", kOverflow, 0},
        // Broken tokens, checked whole before any arithmetic.
        RealCase{"1,5", kBadReal, 0}, RealCase{".", kBadReal, 0}, RealCase{"e5", kBadReal, 0},
        RealCase{"1e", kBadReal, 0}, RealCase{"1e+", kBadReal, 0}, RealCase{"$10", kBadReal, 0},
        RealCase{"1.2.3", kBadReal, 0}, RealCase{"", kBadReal, 0}, RealCase{"-", kBadReal, 0},
        RealCase{".e1", kBadReal, 0}, RealCase{"+-1", kBadReal, 0}, RealCase{"1..2", kBadReal, 0},
        RealCase{"1e1.5", kBadReal, 0}, RealCase{"1e--1", kBadReal, 0},
        RealCase{"inf", kBadReal, 0}, RealCase{"nan", kBadReal, 0}, RealCase{"0x10", kBadReal, 0},
        RealCase{"1e5000x", kBadReal, 0}, RealCase{"1d5", kBadReal, 0}));

TEST(RealTokens, LongTokensAccumulateEveryDigit) {
    // 254 digits, the longest a typed line holds: value * 10 + digit, 254 times.
    const std::string digits(254, '9');
    EXTENDED expected = 0;
    // The same recurrence as the reader, rounding after each of the 254 steps. The result is
    // therefore the staged value, not the one nearest to the decimal number.
    for (int i = 0; i < 254; i++) expected = expected * 10 + 9;
    EXPECT_EQ(ParseRealNumber(digits).value, expected);

    // 250 digits after the point: divided once, by 10^250 as the loop forms it.
    const std::string fraction = "." + std::string(249, '0') + "1";
    // Here 249 zeros and a 1 make 250 digits after the point. The digits read as 1, which is
    // divided once by 10^250 as power_by_loop forms it.
    EXPECT_EQ(ParseRealNumber(fraction).value, 1 / power_by_loop(250));
}

}  // namespace
