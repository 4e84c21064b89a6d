// Number tokens with what each reads to and what it does typed as an answer, shared by the
// parser's own tests and the tests that type them at the built program, so that the two
// cannot drift apart.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "runtime/console/numbers.h"
#include "runtime/types.h"

// What an answer leads to: the next step, or a run-time error with its number.
constexpr int kGoesOn = 0;

struct WholeToken {
    std::string text;
    std::optional<LONGINT> value;  // empty: not a whole number
    int as_count;                  // kGoesOn, 106 (not a whole number) or 201 (not -32768..32767)
};

inline const std::vector<WholeToken> kWholeTokens = {
    {"+7", 7, kGoesOn},
    {"-0", 0, kGoesOn},
    {"0", 0, kGoesOn},
    {"0012", 12, kGoesOn},
    {"000000000000000000000000000000000042", 42, kGoesOn},
    {"$1F", 31, kGoesOn},
    {"$ff", 255, kGoesOn},
    {"0x1f", 31, kGoesOn},
    {"0X1F", 31, kGoesOn},
    {"%101", 5, kGoesOn},
    {"&17", 15, kGoesOn},
    // The count's range edges, in decimal and as 16- and 32-bit patterns.
    {"32767", 32767, kGoesOn},
    {"-32768", -32768, kGoesOn},
    {"32768", 32768, 201},
    {"40000", 40000, 201},
    {"-32769", -32769, 201},
    {"$7FFF", 32767, kGoesOn},
    {"$8000", 32768, 201},
    {"$FFFF8000", -32768, kGoesOn},
    {"$FFFF7FFF", -32769, 201},
    // Decimal range edges.
    {"2147483647", 2147483647, 201},
    {"-2147483648", -2147483647 - 1, 201},
    {"2147483648", std::nullopt, 106},
    {"-2147483649", std::nullopt, 106},
    {"4294967295", std::nullopt, 106},
    {"99999999999999999999999999", std::nullopt, 106},
    // The other bases: any 32-bit pattern, taken as two's complement, then negated.
    {"$FFFFFFFF", -1, kGoesOn},
    {"-$FFFFFFFF", 1, kGoesOn},
    {"$7FFFFFFF", 2147483647, 201},
    {"$80000000", -2147483647 - 1, 201},
    {"-$80000000", -2147483647 - 1, 201},
    {"$100000000", std::nullopt, 106},
    {"$000000000FFFFFFFF", -1, kGoesOn},
    {"%11111111111111111111111111111111", -1, kGoesOn},
    {"%100000000000000000000000000000000", std::nullopt, 106},
    {"&37777777777", -1, kGoesOn},
    {"&40000000000", std::nullopt, 106},
    {"0xFFFFFFFF", -1, kGoesOn},
    {"0x100000000", std::nullopt, 106},
    // Signs with prefixes.
    {"+$10", 16, kGoesOn},
    {"-0x10", -16, kGoesOn},
    {"-%11", -3, kGoesOn},
    {"-&7", -7, kGoesOn},
    {"$-1", std::nullopt, 106},
    {"0x-1", std::nullopt, 106},
    // Broken tokens.
    {"12abc", std::nullopt, 106},
    {"1.5", std::nullopt, 106},
    {"1e3", std::nullopt, 106},
    {"$", std::nullopt, 106},
    {"0x", std::nullopt, 106},
    {"%", std::nullopt, 106},
    {"&", std::nullopt, 106},
    {"-", std::nullopt, 106},
    {"+", std::nullopt, 106},
    {"--5", std::nullopt, 106},
    {"+-5", std::nullopt, 106},
    {"%102", std::nullopt, 106},
    {"&8", std::nullopt, 106},
    {"$G", std::nullopt, 106},
    {"0xg", std::nullopt, 106},
    {"0b101", std::nullopt, 106},
    {"00x1", std::nullopt, 106},
    {"0x0x1", std::nullopt, 106},
    {"1F", std::nullopt, 106},
};

struct RealToken {
    std::string text;
    RealStatus status;
    EXTENDED value;   // bit for bit: the staged computation, not the correctly rounded value
    int as_distance;  // kGoesOn, 106 (broken token) or 205 (beyond the extended range or a
                      // double's)
};

inline const std::vector<RealToken> kRealTokens = {
    {"100", RealStatus::Ok, 100, kGoesOn},
    {".5", RealStatus::Ok, 0.5L, kGoesOn},
    {"5.", RealStatus::Ok, 5, kGoesOn},
    {"-2.5E+1", RealStatus::Ok, -25, kGoesOn},
    {"1e-2", RealStatus::Ok, 0.01L, kGoesOn},
    {"+0.1", RealStatus::Ok, 0.1L, kGoesOn},
    {"6.3", RealStatus::Ok, 6.3L, kGoesOn},
    {"-0", RealStatus::Ok, -0.0L, kGoesOn},
    {"5.e1", RealStatus::Ok, 50, kGoesOn},
    {"007.50", RealStatus::Ok, 7.5L, kGoesOn},
    {"1E0", RealStatus::Ok, 1, kGoesOn},
    {"2e+0000003", RealStatus::Ok, 2000, kGoesOn},
    // Where the staged roundings differ from the nearest value: 0.33 is divided by 100 and
    // then by 10; 10^40 and 10^4000 come from repeated multiplication.
    {"3.3e-1", RealStatus::Ok, 0xa.8f5c28f5c28f5c2p-5L, kGoesOn},
    {"1e40", RealStatus::Ok, 0xe.b194f8e1ae525fep+129L, kGoesOn},
    // Read, but beyond a double when stored as the distance.
    {"1e4000", RealStatus::Ok, 0xd.1ba8323fe558c5ep+13284L, 205},
    {"1e-4000", RealStatus::Ok, 0x9.c3d73864f3805c2p-13291L, kGoesOn},
    {"1.18e4932", RealStatus::Ok, 0xf.de7f18a68067524p+16380L, 205},
    // The extended range's edges: 10^4932 fits, 10^-4932 is a subnormal.
    {"1e4932", RealStatus::Ok, 0xd.72cb2a95c7ef6cdp+16380L, 205},
    {"1e-4932", RealStatus::Ok, 0x2.61247c8f29357fp-16385L, kGoesOn},
    {"1.19e4932", RealStatus::Overflow, 0, 205},
    {"9e4932", RealStatus::Overflow, 0, 205},
    {"1e4933", RealStatus::Overflow, 0, 205},
    {"-1e4933", RealStatus::Overflow, 0, 205},
    {"1e-4933", RealStatus::Overflow, 0, 205},
    {"1e5000", RealStatus::Overflow, 0, 205},
    {"1e-5000", RealStatus::Overflow, 0, 205},
    {"0e5000", RealStatus::Overflow, 0, 205},
    {"1e2000000000", RealStatus::Overflow, 0, 205},
    {"1e-2147483647", RealStatus::Overflow, 0, 205},
    {"1e99999999999999999999", RealStatus::Overflow, 0, 205},
    // Broken tokens, checked whole before any arithmetic.
    {"1,5", RealStatus::Bad, 0, 106},
    {".", RealStatus::Bad, 0, 106},
    {"e5", RealStatus::Bad, 0, 106},
    {"1e", RealStatus::Bad, 0, 106},
    {"1e+", RealStatus::Bad, 0, 106},
    {"$10", RealStatus::Bad, 0, 106},
    {"1.2.3", RealStatus::Bad, 0, 106},
    {"-", RealStatus::Bad, 0, 106},
    {".e1", RealStatus::Bad, 0, 106},
    {"+-1", RealStatus::Bad, 0, 106},
    {"1..2", RealStatus::Bad, 0, 106},
    {"1e1.5", RealStatus::Bad, 0, 106},
    {"1e--1", RealStatus::Bad, 0, 106},
    {"inf", RealStatus::Bad, 0, 106},
    {"nan", RealStatus::Bad, 0, 106},
    {"0x10", RealStatus::Bad, 0, 106},
    {"1e5000x", RealStatus::Bad, 0, 106},
    {"1d5", RealStatus::Bad, 0, 106},
};

// Failures name the token, not the struct's bytes.
inline void PrintTo(const WholeToken& token, std::ostream* os) {
    *os << '"' << token.text << '"';
}
inline void PrintTo(const RealToken& token, std::ostream* os) {
    *os << '"' << token.text << '"';
}
