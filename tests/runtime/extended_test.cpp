// The software extended format: a table of results whose bits are worked out by hand (run
// everywhere, arm64 included), and on an x87 the model and the processor side by side, bit for
// bit, over operand kinds and millions of random operands.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "runtime/soft_extended.h"
#include "runtime/types.h"
#ifdef SPOKES_X87_EXTENDED
#include "tests/runtime/x87_bits.h"
#endif

namespace {

SoftExtended Bits(std::uint16_t sign_exponent, std::uint64_t significand) {
    return SoftExtended::FromBits(sign_exponent, significand);
}

::testing::AssertionResult SameBits(SoftExtended got, SoftExtended expected) {
    if (got.SignExponent() == expected.SignExponent() &&
        got.Significand() == expected.Significand())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << std::hex << "got " << got.SignExponent() << ":" << got.Significand() << ", expected "
           << expected.SignExponent() << ":" << expected.Significand();
}

constexpr std::uint64_t kTop = std::uint64_t{1} << 63;
const SoftExtended kOne = Bits(0x3FFF, kTop);
const SoftExtended kHalf = Bits(0x3FFE, kTop);
const SoftExtended kTwo = Bits(0x4000, kTop);
const SoftExtended kLargest = Bits(0x7FFE, ~std::uint64_t{0});
const SoftExtended kInfinity = Bits(0x7FFF, kTop);
const SoftExtended kDefaultNaN = Bits(0xFFFF, 0xC000000000000000);

enum class Op { Add, Subtract, Multiply, Divide };

// The model's operation on SoftExtended, the processor's on long double.
template <typename Number>
Number apply(Op op, Number a, Number b) {
    switch (op) {
        case Op::Add:
            return a + b;
        case Op::Subtract:
            return a - b;
        case Op::Multiply:
            return a * b;
        case Op::Divide:
            return a / b;
    }
    return {};
}

struct OpCase {
    const char* what;
    Op op;
    SoftExtended a, b, expected;
};

// Each of these rounds differently at 113 bits than at 64, so binary128 arithmetic in the
// model's place fails them.
TEST(SoftExtended, RoundsAt64BitsNearestEven) {
    const OpCase cases[] = {
        {"1 + 2^-64: a tie, to even", Op::Add, kOne, Bits(0x3FBF, kTop), kOne},
        {"1 + 3*2^-64: a tie, up to even", Op::Add, kOne, Bits(0x3FC0, 0xC000000000000000),
         Bits(0x3FFF, kTop | 2)},
        {"1 + 2^-64 + 2^-100: above the tie", Op::Add, kOne, Bits(0x3FBF, kTop | (1u << 27)),
         Bits(0x3FFF, kTop | 1)},
        {"1 - 2^-65: a tie below 1", Op::Subtract, kOne, Bits(0x3FBE, kTop), kOne},
        {"1 - 3*2^-66: nearer 1 - 2^-64 than 1", Op::Subtract, kOne,
         Bits(0x3FBE, 0xC000000000000000), Bits(0x3FFE, ~std::uint64_t{0})},
        {"1 - 3*2^-65: a tie below 1, to even", Op::Subtract, kOne,
         Bits(0x3FBF, 0xC000000000000000), Bits(0x3FFE, ~std::uint64_t{0} - 1)},
        {"(1 + 2^-63)^2 loses 2^-126", Op::Multiply, Bits(0x3FFF, kTop | 1), Bits(0x3FFF, kTop | 1),
         Bits(0x3FFF, kTop | 2)},
        {"1/3", Op::Divide, kOne, Bits(0x4000, 0xC000000000000000),
         Bits(0x3FFD, 0xAAAAAAAAAAAAAAAB)},
        {"2/3", Op::Divide, kTwo, Bits(0x4000, 0xC000000000000000),
         Bits(0x3FFE, 0xAAAAAAAAAAAAAAAB)},
        {"x - x is +0", Op::Subtract, kTwo, kTwo, Bits(0, 0)},
        {"-0 + -0 is -0", Op::Add, Bits(0x8000, 0), Bits(0x8000, 0), Bits(0x8000, 0)},
        // Denormals: the integer bit clear, the exponent field 0, rounded on their own grid.
        {"smallest denormal / 2: a tie, to zero", Op::Multiply, Bits(0, 1), kHalf, Bits(0, 0)},
        {"3 * smallest denormal / 2: a tie, to 2", Op::Multiply, Bits(0, 3), kHalf, Bits(0, 2)},
        {"smallest normal / 2", Op::Divide, Bits(1, kTop), kTwo, Bits(0, kTop >> 1)},
        {"largest denormal + smallest denormal is normal", Op::Add, Bits(0, kTop - 1), Bits(0, 1),
         Bits(1, kTop)},
        {"denormal * 2^64 is normal again", Op::Multiply, Bits(0, 5), Bits(0x403F, kTop),
         Bits(0x0004, 0xA000000000000000)},
        // The masked exceptions' results.
        {"largest * 2 overflows to infinity", Op::Multiply, kLargest, kTwo, kInfinity},
        {"largest + its half ulp: a tie, to infinity", Op::Add, kLargest, Bits(0x7FBE, kTop),
         kInfinity},
        {"1 / 0 is infinity", Op::Divide, kOne, Bits(0, 0), kInfinity},
        {"-1 / +0 is -infinity", Op::Divide, -kOne, Bits(0, 0), -kInfinity},
        {"0 / 0 is the default NaN", Op::Divide, Bits(0, 0), Bits(0x8000, 0), kDefaultNaN},
        {"infinity - infinity is the default NaN", Op::Subtract, kInfinity, kInfinity, kDefaultNaN},
        {"infinity * 0 is the default NaN", Op::Multiply, kInfinity, Bits(0, 0), kDefaultNaN},
        {"a NaN operand passes on", Op::Add, kOne, Bits(0x7FFF, 0xC000000000000123),
         Bits(0x7FFF, 0xC000000000000123)},
    };
    for (const auto& c : cases) EXPECT_TRUE(SameBits(apply(c.op, c.a, c.b), c.expected)) << c.what;
}

struct StoreCase {
    const char* what;
    SoftExtended x;
    double expected;
};

// The store to double rounds the 64-bit value once; the last two rows are sums and products
// that binary128 arithmetic, rounded at 113 bits and then to double, gets one ulp wrong.
TEST(SoftExtended, StoresToDoubleWithOneRounding) {
    const OpCase double_rounded[] = {
        {"1 + (2^-53 + 2^-80): the 2^-80 is lost at 64 bits, then a tie",
         Op::Add,
         kOne,
         Bits(0x3FCA, 0x8000001000000000),
         {}},
        {"(1 + 2^-27)(1 + 2^-26 + 2^-40): 2^-67 lost, then a tie",
         Op::Multiply,
         Bits(0x3FFF, 0x8000001000000000),
         Bits(0x3FFF, 0x8000002000800000),
         {}},
    };
    const StoreCase cases[] = {
        {"1 + 2^-53: a tie, to even", Bits(0x3FFF, kTop | 0x400), 1.0},
        {"1 + 2^-53 + 2^-63: above the tie", Bits(0x3FFF, kTop | 0x401), 1.0 + 0x1p-52},
        {"1 + 3*2^-53: a tie, up to even", Bits(0x3FFF, kTop | 0xC00), 1.0 + 0x1p-51},
        {"a double denormal, exact", Bits(0x3FFF - 1070, kTop), 0x1p-1070},
        {"3 * 2^-1075: a tie on the denormal grid, to 2^-1073",
         Bits(0x3FFF - 1074, 0xC000000000000000), 0x1p-1073},
        {"2^-1075: a tie, to zero", Bits(0x3FFF - 1075, kTop), 0.0},
        {"2^-1075 + a little: up to the smallest denormal", Bits(0x3FFF - 1075, kTop | 1),
         0x1p-1074},
        {"-2^-2000: to -0", Bits(0x8000 | (0x3FFF - 2000), kTop), -0.0},
        {"just below 2^-1022 rounds up to it", Bits(0x3FFF - 1023, ~std::uint64_t{0}), 0x1p-1022},
        {"the largest double plus less than half its ulp",
         Bits(0x3FFF + 1023, 0xFFFFFFFFFFFFF800 | 0x3FF), 0x1.fffffffffffffp1023},
        {"the largest double plus half its ulp: to infinity",
         Bits(0x3FFF + 1023, ~std::uint64_t{0}), INFINITY},
        {"an extended denormal is 0 as a double", Bits(0, 12345), 0.0},
        {"infinity", -kInfinity, -INFINITY},
        {double_rounded[0].what,
         apply(double_rounded[0].op, double_rounded[0].a, double_rounded[0].b), 1.0},
        {double_rounded[1].what,
         apply(double_rounded[1].op, double_rounded[1].a, double_rounded[1].b),
         1.0 + 0x1p-26 + 0x1p-27 + 0x1p-40},
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::bit_cast<std::uint64_t>(c.x.ToDouble()),
                  std::bit_cast<std::uint64_t>(c.expected))
            << c.what;
    EXPECT_TRUE(std::isnan(kDefaultNaN.ToDouble()));
}

TEST(SoftExtended, LoadsIntegersAndDoublesExactly) {
    EXPECT_TRUE(SameBits(SoftExtended(0), Bits(0, 0)));
    EXPECT_TRUE(SameBits(SoftExtended(-0.0), Bits(0x8000, 0)));
    EXPECT_TRUE(SameBits(SoftExtended(-32768), Bits(0x800E | 0x4000, kTop)));
    EXPECT_TRUE(SameBits(SoftExtended(std::int64_t{INT64_MIN}), Bits(0xC03E, kTop)));
    EXPECT_TRUE(
        SameBits(SoftExtended(std::int64_t{INT64_MAX}), Bits(0x403D, ~std::uint64_t{0} - 1)));
    EXPECT_TRUE(SameBits(SoftExtended(0.1), Bits(0x3FFB, 0xCCCCCCCCCCCCD000)));
    EXPECT_TRUE(SameBits(SoftExtended(0x1p-1074), Bits(0x3FFF - 1074, kTop)));
    EXPECT_TRUE(SameBits(SoftExtended(0x1.8p-1070), Bits(0x3FFF - 1070, 0xC000000000000000)));
    EXPECT_TRUE(SameBits(SoftExtended(-INFINITY), -kInfinity));
    EXPECT_TRUE(IsNan(SoftExtended(NAN)));
}

TEST(SoftExtended, ComparesAsNumbers) {
    const SoftExtended ordered[] = {-kInfinity,
                                    -kLargest,
                                    -kOne,
                                    Bits(0x8000, 1),
                                    Bits(0, 0),
                                    Bits(0, 1),
                                    Bits(0, kTop - 1),
                                    Bits(1, kTop),
                                    kHalf,
                                    kOne,
                                    Bits(0x3FFF, kTop | 1),
                                    kLargest,
                                    kInfinity};
    const int n = sizeof ordered / sizeof ordered[0];
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            EXPECT_EQ(ordered[i] < ordered[j], i < j) << i << " " << j;
            EXPECT_EQ(ordered[i] == ordered[j], i == j) << i << " " << j;
            EXPECT_FALSE(ordered[i] < kDefaultNaN || kDefaultNaN < ordered[i] ||
                         ordered[i] == kDefaultNaN);
        }
    EXPECT_TRUE(Bits(0x8000, 0) == Bits(0, 0));
    EXPECT_FALSE(Bits(0x8000, 0) < Bits(0, 0));
}

struct RoundCase {
    SoftExtended x;
    std::int64_t expected;
};

TEST(SoftExtended, RoundsToIntegersTiesToEven) {
    const RoundCase cases[] = {
        {SoftExtended(2.5), 2},
        {SoftExtended(3.5), 4},
        {SoftExtended(-2.5), -2},
        {SoftExtended(-0.5), 0},
        {SoftExtended(0.5), 0},
        {SoftExtended(1.5), 2},
        {SoftExtended(0.49999999999999994), 0},
        {SoftExtended(-32768.5), -32768},
        {SoftExtended(65535.5), 65536},
        // 2.5 plus one extended ulp: a double would be 2.5 itself.
        {Bits(0x4000, 0xA000000000000001), 3},
        {SoftExtended(std::int64_t{INT64_MAX}), INT64_MAX},
        {SoftExtended(std::int64_t{INT64_MIN}), INT64_MIN},
        {Bits(0, 1), 0},
        // Outside the range, the integer indefinite, as fistp stores it masked.
        {Bits(0x403E, kTop), INT64_MIN},
        {kInfinity, INT64_MIN},
        {kDefaultNaN, INT64_MIN},
    };
    for (const auto& c : cases) EXPECT_EQ(c.x.RoundToInteger(), c.expected) << c.x.ToDouble();
}

struct AngleCase {
    double angle;
    SoftExtended cosine, sine;
};

// Bits the processor gives (fcos, fsin), with its 66-bit pi: far from what the true pi gives
// for the large angles.
TEST(SoftExtended, CosineAndSineAsTheX87) {
    const AngleCase cases[] = {
        {0.0, kOne, Bits(0, 0)},
        {-0.0, kOne, Bits(0x8000, 0)},
        {0x1p-1074, kOne, Bits(0x3FFF - 1074, kTop)},
        {1.0, Bits(0x3FFE, 0x8A51407DA8345C92), Bits(0x3FFE, 0xD76AA47848677021)},
        {-2.0, Bits(0xBFFD, 0xD51132BA9B902522), Bits(0xBFFE, 0xE8C7B7568DA22EFD)},
        {1e10, Bits(0x3FFE, 0xDF84C480EB7F65B5), Bits(0xBFFD, 0xF99A63C49C6F2B1A)},
        {1e18, Bits(0x3FFB, 0xF50B31631BCFD88C), Bits(0xBFFE, 0xFE293239D98B5DC4)},
        {0x1.fffffffffffffp62, Bits(0xBFFC, 0xA269B73A8D793DE0), Bits(0x3FFE, 0xFCC2702D2A7A1F45)},
    };
    for (const auto& c : cases) {
        const SoftCosineAndSine both = SoftCosSin(c.angle);
        EXPECT_TRUE(SameBits(both.cosine, c.cosine)) << "cos " << c.angle;
        EXPECT_TRUE(SameBits(both.sine, c.sine)) << "sin " << c.angle;
    }
    EXPECT_TRUE(SameBits(SoftCosSin(INFINITY).cosine, kDefaultNaN));
    EXPECT_TRUE(IsNan(SoftCosSin(NAN).sine));
}

// The pixels of a long run: the program's angles (its first picture's, then moves with the
// extra 0.1) and each spoke's end, x and y, rounded from extended cosine * distance + centre,
// folded into one FNV-1a hash. The recorded hashes are the x87's (checked against it below),
// so a processor without one shows here that it draws the same pixels.
struct LongRun {
    int count;
    double distance;
    std::uint64_t x87_hash;
};
constexpr int kMoves = 100'000;
const LongRun kRuns[] = {
    {4, 200.0, 0x5c3567ef31b7a5c5},
    {360, 10.5, 0x9f48b2d8d8d03073},
    {32767, 239.5, 0xd245499c971e1675},
    {-7, 1000.25, 0x0df9a221903dd679},
};

template <typename Number, typename CosSinOf, typename RoundOf, typename StoreOf>
std::uint64_t run_hash(const LongRun& run, Number turn, Number extra, CosSinOf cos_sin,
                       RoundOf round, StoreOf store) {
    std::uint64_t hash = 0xcbf29ce484222325;
    auto fold = [&hash](std::int64_t v) {
        hash = (hash ^ static_cast<std::uint64_t>(v)) * 0x100000001b3;
    };
    const double step = store(turn / Number(run.count));
    double angle = 0;
    for (int i = 0; i < kMoves; i++) {
        angle = i < std::abs(run.count) ? store(Number(step) + Number(angle))
                                        : store((Number(step) + Number(angle)) + extra);
        const auto [cosine, sine] = cos_sin(angle);
        fold(round(cosine * Number(run.distance) + Number(320)));
        fold(round(sine * Number(run.distance) + Number(240)));
    }
    return hash;
}

std::uint64_t model_hash(const LongRun& run) {
    return run_hash(
        run, Bits(0x4001, 0xC99999999999999A), Bits(0x3FFB, 0xCCCCCCCCCCCCCCCD),
        [](double a) {
            const SoftCosineAndSine both = SoftCosSin(a);
            return std::pair{both.cosine, both.sine};
        },
        [](SoftExtended x) { return x.RoundToInteger(); },
        [](SoftExtended x) { return x.ToDouble(); });
}

TEST(SoftExtended, DrawsThePixelsTheX87Draws) {
    for (const LongRun& run : kRuns)
        EXPECT_EQ(model_hash(run), run.x87_hash) << std::hex << run.count << " " << model_hash(run);
}

#ifdef SPOKES_X87_EXTENDED

// The processor's side: the x87 itself, under the control word's precision and rounding.
const char* name(Op op) {
    static const char* const names[] = {"+", "-", "*", "/"};
    return names[static_cast<int>(op)];
}

std::int64_t x87_fistp(long double x) {
    std::int64_t result;
    asm("fistpll %0" : "=m"(result) : "t"(x) : "st");
    return result;
}

// Operand kinds: zeros, denormals, the normal range's edges, ties around 1, values near the
// program's error boundaries (a double's range for 205, the 64-bit integers for 207, the 16-bit
// ones for 201), huge and tiny, infinities and a NaN.
std::vector<SoftExtended> operand_kinds() {
    std::vector<SoftExtended> kinds = {
        Bits(0, 0),
        Bits(0, 1),
        Bits(0, 3),
        Bits(0, 0x123456789ABCDEF),
        Bits(0, kTop - 1),
        Bits(1, kTop),
        Bits(1, ~std::uint64_t{0}),
        Bits(2, kTop | 1),
        kHalf,
        kOne,
        kTwo,
        Bits(0x3FFF, kTop | 1),
        Bits(0x3FFE, ~std::uint64_t{0}),
        Bits(0x3FBF, kTop),
        Bits(0x3FC0, 0xC000000000000000),
        Bits(0x3FCA, 0x8000001000000000),
        Bits(0x4000, 0xC000000000000000),
        Bits(0x4001, 0xC99999999999999A),
        Bits(0x3FFB, 0xCCCCCCCCCCCCCCCD),
        Bits(0x400D, 0xFFFF000000000000),  // 32767.5
        Bits(0x400E, 0xFFFF800000000000),
        Bits(0x403D, ~std::uint64_t{0} - 1),
        Bits(0x403E, kTop),
        Bits(0x403D, ~std::uint64_t{0}),  // 2^63 - 0.5
        Bits(0x3FFF + 1023, ~std::uint64_t{0}),
        Bits(0x3FFF + 1024, kTop),
        Bits(0x3FFF - 1022, kTop),
        Bits(0x3FFF - 1075, kTop),
        Bits(0x3FFF - 1074, kTop | 1),
        Bits(0x7FFE, ~std::uint64_t{0}),
        Bits(0x7FFE, kTop),
        Bits(0x4000 + 8000, 0xABCDEF0123456789),
        Bits(0x3FFF - 8000, 0x9876543210FEDCBA),
        kInfinity,
        Bits(0x7FFF, 0xC000000000000000),
    };
    const std::size_t n = kinds.size();
    for (std::size_t i = 0; i < n; i++) kinds.push_back(-kinds[i]);
    return kinds;
}

// Random operands: mostly near one another's scale, some anywhere in the range, some
// denormal, and significands with long runs of ones or zeros, where carries and ties live.
class RandomOperands {
  public:
    explicit RandomOperands(std::uint64_t seed) : random_(seed) {}

    SoftExtended Next() {
        const std::uint64_t r = random_();
        std::uint64_t significand = random_();
        switch (r & 7) {
            case 0:
                significand |= ~std::uint64_t{0} >> (r >> 58);  // a run of ones
                break;
            case 1:
                significand &= ~(~std::uint64_t{0} >> (r >> 58));  // a run of zeros
                break;
            default:
                break;
        }
        int field;
        switch ((r >> 3) & 15) {
            case 0:
                field = 0;
                break;
            case 1:
                field = static_cast<int>((r >> 8) % 0x7FFF);
                break;
            case 2:
                field = static_cast<int>((r >> 8) % 80);
                break;
            case 3:
                field = 0x7FFE - static_cast<int>((r >> 8) % 80);
                break;
            default:
                field = 0x3FFF + static_cast<int>((r >> 8) % 141) - 70;
                break;
        }
        if (field != 0)
            significand |= kTop;
        else
            significand &= ~kTop;
        const std::uint16_t sign = (r >> 20) & 1 ? 0x8000 : 0;
        return Bits(static_cast<std::uint16_t>(sign | field), significand);
    }

  private:
    std::mt19937_64 random_;
};

constexpr int kRandomPerOperation = 2'000'000;

TEST(SoftExtendedAgainstX87, ArithmeticOverOperandKinds) {
    const auto kinds = operand_kinds();
    for (const Op op : {Op::Add, Op::Subtract, Op::Multiply, Op::Divide})
        for (const SoftExtended a : kinds)
            for (const SoftExtended b : kinds) {
                const SoftExtended expected = FromX87(apply(op, ToX87(a), ToX87(b)));
                EXPECT_TRUE(SameBits(apply(op, a, b), expected))
                    << std::hex << a.SignExponent() << ":" << a.Significand() << " " << name(op)
                    << " " << b.SignExponent() << ":" << b.Significand();
            }
}

TEST(SoftExtendedAgainstX87, ArithmeticOverRandomOperands) {
    for (const Op op : {Op::Add, Op::Subtract, Op::Multiply, Op::Divide}) {
        RandomOperands operands(39 + static_cast<int>(op));
        long differing = 0;
        for (int i = 0; i < kRandomPerOperation; i++) {
            const SoftExtended a = operands.Next(), b = operands.Next();
            const SoftExtended expected = FromX87(apply(op, ToX87(a), ToX87(b)));
            const SoftExtended got = apply(op, a, b);
            if (SameBits(got, expected)) continue;
            if (differing++ < 5)
                ADD_FAILURE() << std::hex << a.SignExponent() << ":" << a.Significand() << " "
                              << name(op) << " " << b.SignExponent() << ":" << b.Significand();
        }
        EXPECT_EQ(differing, 0) << name(op);
    }
}

TEST(SoftExtendedAgainstX87, StoresRoundsComparesAndLoads) {
    auto check = [](SoftExtended x, SoftExtended y) {
        const long double a = ToX87(x), b = ToX87(y);
        const double stored = static_cast<double>(a);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(x.ToDouble()), std::bit_cast<std::uint64_t>(stored))
            << std::hex << x.SignExponent() << ":" << x.Significand();
        EXPECT_EQ(x.RoundToInteger(), x87_fistp(a))
            << std::hex << x.SignExponent() << ":" << x.Significand();
        EXPECT_EQ(x < y, a < b);
        EXPECT_EQ(x == y, a == b);
        EXPECT_EQ(x >= y, a >= b);
        EXPECT_TRUE(SameBits(SoftExtended(stored), FromX87(stored)));
    };
    const auto kinds = operand_kinds();
    for (const SoftExtended a : kinds)
        for (const SoftExtended b : kinds) check(a, b);
    RandomOperands operands(7);
    std::mt19937_64 integers(8);
    for (int i = 0; i < kRandomPerOperation; i++) {
        check(operands.Next(), operands.Next());
        const auto n = static_cast<std::int64_t>(integers() >> (integers() & 63));
        const std::int64_t signed_n = (i & 1) ? -n : n;
        ASSERT_TRUE(SameBits(SoftExtended(signed_n), FromX87(static_cast<long double>(signed_n))));
    }
}

// The processor's cosine and sine, fcos and fsin each alone, below 2^63.
SoftCosineAndSine x87_cos_sin(double angle) {
    long double c = angle, s = angle;
    asm("fcos" : "+t"(c));
    asm("fsin" : "+t"(s));
    return {FromX87(c), FromX87(s)};
}

// Extended values of one sign as consecutive integers: adjacent values are 1 apart.
long ulps_apart(SoftExtended a, SoftExtended b) {
    if ((a.SignExponent() ^ b.SignExponent()) & 0x8000) return a == b ? 0 : 1L << 40;
    auto key = [](SoftExtended x) {
        return (static_cast<__int128>(x.SignExponent() & 0x7FFF) << 63) +
               static_cast<__int128>(x.Significand() & ~kTop);
    };
    const __int128 d = key(a) - key(b);
    return static_cast<long>(d < 0 ? -d : d);
}

// How often the model's cosine or sine differs from the processor's, in its extended bits and
// after the store to double; the README quotes these figures. The processor's results are not
// always the nearest 64-bit values, the model's are: they may differ by one ulp, never more.
struct Differences {
    long angles = 0, extended = 0, stored = 0, beyond_one_ulp = 0;
    double first = 0;
    void Check(double angle) {
        angles++;
        const SoftCosineAndSine model = SoftCosSin(angle), x87 = x87_cos_sin(angle);
        const bool same = SameBits(model.cosine, x87.cosine) && SameBits(model.sine, x87.sine);
        if (same) return;
        if (extended++ == 0) first = angle;
        if (ulps_apart(model.cosine, x87.cosine) > 1 || ulps_apart(model.sine, x87.sine) > 1)
            beyond_one_ulp++;
        if (model.cosine.ToDouble() != x87.cosine.ToDouble() ||
            model.sine.ToDouble() != x87.sine.ToDouble())
            stored++;
    }
};

std::ostream& operator<<(std::ostream& out, const Differences& d);

// About 2 in 100 differ in the last extended bit, and far fewer once stored: a model with a
// wrong reduction or a binary128 result differs in most.
void ExpectCloseToTheX87(const Differences& d) {
    EXPECT_EQ(d.beyond_one_ulp, 0) << d;
    EXPECT_LT(d.extended, d.angles / 20) << d;
    EXPECT_LT(d.stored, d.angles / 10000) << d;
}

std::ostream& operator<<(std::ostream& out, const Differences& d) {
    return out << d.angles << " angles, " << d.extended << " differ in extended bits (first "
               << d.first << "), " << d.stored << " after the store to double, " << d.beyond_one_ulp
               << " by more than one ulp";
}

// The running angles the program reaches for many counts of spokes, a few hundred thousand
// moves each (its own steps: 6.3 / count, then the extra 0.1), and the first picture's.
TEST(SoftExtendedAgainstX87, CosineAndSineOfTheProgramsAngles) {
    const SoftExtended turn = Bits(0x4001, 0xC99999999999999A);
    const SoftExtended extra = Bits(0x3FFB, 0xCCCCCCCCCCCCCCCD);
    Differences d;
    for (const int count : {1, 2, 3, 7, 12, 100, 360, 4096, 32767, -5, -32768}) {
        const double step = (turn / SoftExtended(count)).ToDouble();
        double angle = 0;
        for (int i = 0; i < std::abs(count) && i < 40000; i++) {
            angle = (SoftExtended(step) + SoftExtended(angle)).ToDouble();
            d.Check(angle);
        }
        for (int i = 0; i < 200'000; i++) {
            angle = ((SoftExtended(step) + SoftExtended(angle)) + extra).ToDouble();
            d.Check(angle);
        }
        // Far on in a long run: the same steps from an angle reached after about 10^12 moves.
        angle = 0x1p40 + angle;
        for (int i = 0; i < 20'000; i++) {
            angle = ((SoftExtended(step) + SoftExtended(angle)) + extra).ToDouble();
            d.Check(angle);
        }
    }
    std::cout << "program's angles: " << d << "\n";
    ExpectCloseToTheX87(d);
}

// Random angles of every binade below 2^63, angles next to multiples of pi/2 (where the
// reduction cancels most), and the edge of the reduction.
TEST(SoftExtendedAgainstX87, CosineAndSineOfRandomAngles) {
    std::mt19937_64 random(63);
    Differences d;
    for (int exponent = -1074; exponent <= 62; exponent++)
        for (int i = 0; i < 300; i++) {
            const double fraction = std::ldexp(static_cast<double>(random() >> 11), -53);
            const double angle = std::ldexp(1 + fraction, exponent);
            d.Check(angle);
            d.Check(-angle);
        }
    for (long k = 1; k < 200'000; k += 1 + static_cast<long>(random() % 997)) {
        const double near = static_cast<double>(k) * 1.5707963267948966;
        for (double a = near, i = 0; i < 4; i++, a = std::nextafter(a, 0.0)) d.Check(a);
        d.Check(std::nextafter(near, 1e300));
    }
    for (double a = 0x1p63, i = 0; i < 1000; i++) {
        a = std::nextafter(a, 0.0);
        d.Check(a);
    }
    std::cout << "random angles: " << d << "\n";
    ExpectCloseToTheX87(d);
}

TEST(SoftExtendedAgainstX87, TheRecordedPixelsAreTheX87s) {
    for (const LongRun& run : kRuns) {
        const std::uint64_t x87 = run_hash(
            run, 6.3L, 0.1L,
            [](double a) {
                long double c = a, s = a;
                asm("fsincos" : "+t"(c), "=u"(s));
                return std::pair{c, s};
            },
            x87_fistp, [](long double x) { return static_cast<double>(x); });
        EXPECT_EQ(x87, run.x87_hash) << std::hex << run.count << " " << x87;
    }
}

#endif

}  // namespace
