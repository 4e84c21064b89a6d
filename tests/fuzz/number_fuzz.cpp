// Number tokens of any bytes. Whole numbers are checked against a reference built on the C
// library's own conversion; reals against the grammar and against strtold within the error
// that the staged extended-precision steps can add, and with every other outcome (a value,
// a bad token, an overflow) checked as a property.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>
#include <string_view>

#include "runtime/console/numbers.h"

namespace {

[[noreturn]] void fail(std::string_view token, const char* what) {
    std::fprintf(stderr, "token \"%.*s\": %s\n", static_cast<int>(token.size()), token.data(),
                 what);
    std::abort();
}

bool digit_of(char c, int base) {
    const char* digits = "0123456789abcdef";
    for (int i = 0; i < base; i++)
        if (c == digits[i] || (i >= 10 && c == digits[i] - 'a' + 'A')) return true;
    return false;
}

// The whole number as the token grammar defines it, by a route of its own: the grammar decides
// whether it is a number at all, strtoull (on at most as many significant digits as can
// matter) gives the magnitude, and the range rules of each base are applied to that.
std::optional<LONGINT> reference_whole(std::string_view token) {
    std::string_view rest = token;
    bool negative = false;
    if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
        negative = rest[0] == '-';
        rest.remove_prefix(1);
    }
    int base = 10;
    if (rest.starts_with("$") || rest.starts_with("0x") || rest.starts_with("0X")) {
        base = 16;
        rest.remove_prefix(rest[0] == '$' ? 1 : 2);
    } else if (rest.starts_with("%")) {
        base = 2;
        rest.remove_prefix(1);
    } else if (rest.starts_with("&")) {
        base = 8;
        rest.remove_prefix(1);
    }
    if (rest.empty()) return std::nullopt;
    for (char c : rest)
        if (!digit_of(c, base)) return std::nullopt;
    while (rest.size() > 1 && rest[0] == '0') rest.remove_prefix(1);
    // More significant digits than 2^32 - 1 has in the base: out of range in every base.
    const std::size_t most = base == 10 ? 10 : base == 16 ? 8 : base == 8 ? 11 : 32;
    if (rest.size() > most) return std::nullopt;
    const unsigned long long magnitude = std::strtoull(std::string(rest).c_str(), nullptr, base);
    if (magnitude > 0xFFFFFFFFull) return std::nullopt;
    if (base == 10) {
        const long long value =
            negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
        if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
        return static_cast<LONGINT>(value);
    }
    // A 32-bit pattern, read as two's complement; a minus sign negates it, wrapping.
    const auto pattern = static_cast<std::uint32_t>(magnitude);
    return static_cast<LONGINT>(negative ? 0u - pattern : pattern);
}

void check_whole(std::string_view token) {
    const std::optional<LONGINT> read = ParseWholeNumber(token);
    const std::optional<LONGINT> expected = reference_whole(token);
    if (read.has_value() != expected.has_value())
        fail(token, read ? "a whole number where the grammar sees none" : "no whole number");
    if (read && *read != *expected) fail(token, "whole number value differs");
}

const std::regex& real_grammar() {
    static const std::regex grammar(R"([+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE]([+-]?)([0-9]+))?)");
    return grammar;
}

// Every staged step rounds in 64 bits of mantissa: at most 255 digit steps, one division
// and 4932 multiplications for the power, far less than this relative error.
constexpr long double kTolerance = 1e-14L;

void check_real(std::string_view token) {
    const RealNumber read = ParseRealNumber(token);
    const std::string text(token);
    std::smatch match;
    const bool well_formed =
        text.find('\0') == std::string::npos && std::regex_match(text, match, real_grammar());
    if (!well_formed) {
        if (read.status != RealStatus::Bad) fail(token, "a real where the grammar sees none");
        return;
    }
    if (read.status == RealStatus::Bad) fail(token, "a well-formed real taken as bad");
    if (read.status != RealStatus::Ok && read.value != 0) fail(token, "a value beside a failure");

    // The magnitude of the exponent, held at 4933: every power from there on overflows.
    unsigned exponent = 0;
    for (char c : match[4].str()) exponent = std::min(4933u, exponent * 10 + (c - '0'));
    if (exponent >= 4933) {
        if (read.status != RealStatus::Overflow) fail(token, "exponent of 4933 or more accepted");
        return;
    }

    const long double reference = std::strtold(text.c_str(), nullptr);
    const long double magnitude = std::fabs(reference);
    const long double near_edge = LDBL_MAX * (1 - kTolerance);
    if (read.status == RealStatus::Overflow) {
        if (!(magnitude >= near_edge)) fail(token, "overflow for a value in range");
        return;
    }
    if (!std::isfinite(read.value)) fail(token, "a value that is not finite");
    if (std::signbit(read.value) != (text[0] == '-')) fail(token, "sign differs");
    if (std::isinf(reference)) {
        if (!(std::fabs(read.value) >= near_edge)) fail(token, "value far below an overflow");
        return;
    }
    const long double error = std::fabs(read.value - reference);
    if (error > kTolerance * magnitude + 2 * LDBL_TRUE_MIN) fail(token, "value differs");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The console never hands over a token longer than this.
    if (size > 255) return 0;
    const std::string_view token(reinterpret_cast<const char*>(data), size);
    check_whole(token);
    check_real(token);
    // A sign in front changes the sign alone, whatever follows.
    if (!token.empty() && token[0] != '+' && token[0] != '-' && size < 255) {
        const std::string negated = "-" + std::string(token);
        const RealNumber plain = ParseRealNumber(token), minus = ParseRealNumber(negated);
        if (plain.status != minus.status ||
            (plain.status == RealStatus::Ok && -plain.value != minus.value))
            fail(token, "a minus sign changes more than the sign");
    }
    return 0;
}
