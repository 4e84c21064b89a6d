#include "runtime/console/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/support/case_name.h"
#include "tests/support/number_tokens.h"

namespace {

class WholeNumberTokens : public testing::TestWithParam<WholeToken> {};

TEST_P(WholeNumberTokens, ReadToTheirValueOrRefused) {
    EXPECT_EQ(ParseWholeNumber(GetParam().text), GetParam().value) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Table, WholeNumberTokens, testing::ValuesIn(kWholeTokens),
                         [](const auto& info) { return CaseName(info.param.text); });

// Two tokens no typed line gives: the empty one (the reads pass over empty lines) and
// "Один" as the console's code page, CP866, holds it.
TEST(WholeNumberTokens, EmptyAndCyrillicAreRefused) {
    for (const char* token : {"", "\x8E\xA4\xA8\xAD"})
        EXPECT_EQ(ParseWholeNumber(token), std::nullopt) << token;
}

// The power of ten formed as the program forms it: 1 multiplied by 10, n times.
EXTENDED power_by_loop(int n) {
    EXTENDED power = 1;
    for (int i = 0; i < n; i++) power *= 10;
    return power;
}

class RealTokens : public testing::TestWithParam<RealToken> {};

TEST_P(RealTokens, ReadToTheirValueOrRefused) {
    const RealNumber read = ParseRealNumber(GetParam().text);
    EXPECT_EQ(read.status, GetParam().status) << GetParam().text;
    EXPECT_EQ(read.value, GetParam().value) << GetParam().text;
    EXPECT_EQ(std::signbit(read.value), std::signbit(GetParam().value)) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Table, RealTokens, testing::ValuesIn(kRealTokens),
                         [](const auto& info) { return CaseName(info.param.text); });

TEST(RealTokens, EmptyIsRefused) {
    const RealNumber read = ParseRealNumber("");
    EXPECT_EQ(read.status, RealStatus::Bad);
    EXPECT_EQ(read.value, 0);
}

TEST(RealTokens, LongTokensAccumulateEveryDigit) {
    // 254 digits, the longest a typed line holds: value * 10 + digit, 254 times.
    const std::string digits(254, '9');
    EXTENDED expected = 0;
    for (int i = 0; i < 254; i++) expected = expected * 10 + 9;
    EXPECT_EQ(ParseRealNumber(digits).value, expected);

    // 250 digits after the point: divided once, by 10^250 as the loop forms it.
    const std::string fraction = "." + std::string(249, '0') + "1";
    EXPECT_EQ(ParseRealNumber(fraction).value, 1 / power_by_loop(250));
}

}  // namespace
