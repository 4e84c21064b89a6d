#include "runtime/console/numbers.h"

#include <cmath>
#include <cstdint>

namespace {

// The digit's value in any base up to 16, or 16 for a character that is no digit.
unsigned digit_value(char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
    return 16;
}

bool is_decimal_digit(char c) {
    return c >= '0' && c <= '9';
}

// 10^n as the loop "multiply 1 by 10, n times" makes it, each product rounded. Once the
// product is infinite it stays so; 10^4933 is the first power past the extended range, so
// the loop never runs more than 4933 times whatever n is. Infinity means overflow.
EXTENDED power_of_ten(std::uint32_t n) {
    EXTENDED power = 1;
    for (std::uint32_t i = 0; i < n && !IsInf(power); i++) power *= 10;
    return power;
}

}  // namespace

std::optional<LONGINT> ParseWholeNumber(std::string_view token) {
    std::size_t at = 0;
    bool negative = false;
    if (at < token.size() && (token[at] == '+' || token[at] == '-')) {
        negative = token[at] == '-';
        at++;
    }
    unsigned base = 10;
    if (at < token.size()) {
        switch (token[at]) {
            case '$':
                base = 16;
                at++;
                break;
            case '%':
                base = 2;
                at++;
                break;
            case '&':
                base = 8;
                at++;
                break;
            case '0':
                if (at + 1 < token.size() && (token[at + 1] == 'x' || token[at + 1] == 'X')) {
                    base = 16;
                    at += 2;
                }
                break;
            default:
                break;
        }
    }
    if (at == token.size()) return std::nullopt;

    // Held below 2^33 so that any number of digits cannot wrap it: anything above 2^32 - 1
    // is out of range in every base.
    constexpr std::uint64_t kBeyond = std::uint64_t{1} << 32;
    std::uint64_t value = 0;
    for (; at < token.size(); at++) {
        const unsigned digit = digit_value(token[at]);
        if (digit >= base) return std::nullopt;
        value = value * base + digit;
        if (value > kBeyond) value = kBeyond;
    }

    if (base == 10) {
        if (value > (negative ? 2147483648u : 2147483647u)) return std::nullopt;
        return static_cast<LONGINT>(negative ? -static_cast<std::int64_t>(value)
                                             : static_cast<std::int64_t>(value));
    }
    if (value >= kBeyond) return std::nullopt;
    // The pattern as a signed number, then negated in 32-bit arithmetic: -$80000000 wraps
    // to itself.
    const auto pattern = static_cast<std::uint32_t>(value);
    return static_cast<LONGINT>(negative ? 0u - pattern : pattern);
}

RealNumber ParseRealNumber(std::string_view token) {
    constexpr RealNumber kBad{RealStatus::Bad, 0};
    std::size_t at = 0;
    bool negative = false;
    if (at < token.size() && (token[at] == '+' || token[at] == '-')) {
        negative = token[at] == '-';
        at++;
    }

    // The whole token is checked before any arithmetic, so a token that is not a number of its kind
    // is 106 even when its exponent would overflow.
    const std::size_t integer_start = at;
    while (at < token.size() && is_decimal_digit(token[at])) at++;
    const std::size_t integer_end = at;
    bool has_point = false;
    std::size_t fraction_start = at, fraction_end = at;
    if (at < token.size() && token[at] == '.') {
        has_point = true;
        fraction_start = ++at;
        while (at < token.size() && is_decimal_digit(token[at])) at++;
        fraction_end = at;
    }
    if (integer_end == integer_start && fraction_end == fraction_start) return kBad;

    bool exponent_negative = false;
    std::uint32_t exponent = 0;
    if (at < token.size() && (token[at] == 'E' || token[at] == 'e')) {
        at++;
        if (at < token.size() && (token[at] == '+' || token[at] == '-')) {
            exponent_negative = token[at] == '-';
            at++;
        }
        if (at == token.size()) return kBad;
        for (; at < token.size(); at++) {
            if (!is_decimal_digit(token[at])) return kBad;
            // Every magnitude from 4933 up overflows alike; holding it there keeps the
            // count from wrapping on absurdly long exponents.
            exponent = exponent * 10 + static_cast<std::uint32_t>(token[at] - '0');
            if (exponent > 4933) exponent = 4933;
        }
    }
    if (at != token.size()) return kBad;

    EXTENDED value = 0;
    for (std::size_t i = integer_start; i < integer_end; i++) value = value * 10 + (token[i] - '0');
    for (std::size_t i = fraction_start; i < fraction_end; i++)
        value = value * 10 + (token[i] - '0');
    if (has_point)
        value = value / power_of_ten(static_cast<std::uint32_t>(fraction_end - fraction_start));

    const EXTENDED power = power_of_ten(exponent);
    if (IsInf(power)) return {RealStatus::Overflow, 0};
    value = exponent_negative ? value / power : value * power;
    if (IsInf(value)) return {RealStatus::Overflow, 0};
    return {RealStatus::Ok, negative ? -value : value};
}
