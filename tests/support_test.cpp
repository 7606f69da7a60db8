// Unit tests of the support library: the bit-numbering conversions and the
// statement-line emitter.  The stored DES tables are in stored_tables_test.cpp,
// the new file's name in temporary_name_test.cpp, the writer as a program
// uses it in output_file_test.cpp.
#include "misc.h"

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Conversion = std::uint32_t (*)(std::uint32_t);

// ---------------------------------------------------------------------------
// Bit-numbering conversions

struct ConversionCase {
    char const *name;
    Conversion fn;
    std::uint32_t arg;
    std::uint32_t expected;
};

std::ostream &operator<<(std::ostream &os, ConversionCase const &c)
{
    return os << c.name << "(" << c.arg << ")";
}

// Arguments and the results they must give, by conversion.
struct ConversionValuesOf {
    char const *name;
    Conversion fn;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> arg_and_expected;
};

std::vector<ConversionValuesOf> const conversion_values = {
    // Six-bit group reversal; 12 (001100) reads the same both ways.
    {"swap_six_bits_to_ansi", swap_six_bits_to_ansi, {
        {0, 0}, {1, 32}, {2, 16}, {3, 48}, {5, 40}, {6, 24}, {12, 12}, {32, 1}, {63, 63}, {64, 0},
        {65, 32}, {0xFFFFFFC0U, 0}, {0xFFFFFFFFU, 63}
    }},
    // Four-bit group reversal.
    {"swap_four_bits_to_ansi", swap_four_bits_to_ansi, {
        {0, 0}, {1, 8}, {2, 4}, {3, 12}, {6, 6}, {8, 1}, {9, 9}, {15, 15}, {16, 0}, {17, 8},
        {0xFFFFFFF0U, 0}
    }},
    // Byte reversal, including low bytes with the top bit set.
    {"swap_byte_bits", swap_byte_bits, {
        {1, 128}, {2, 64}, {3, 192}, {128, 1}, {0xC1, 0x83}, {0xA5, 0xA5}, {255, 255}, {256, 0},
        {511, 255}, {0xFFFFFF01U, 128}
    }},
    // 1-based in-byte reversal; 0 gives -7 widened with its sign.
    {"swap_bit_pos_1", swap_bit_pos_1, {
        {1, 8}, {2, 7}, {8, 1}, {9, 16}, {16, 9}, {25, 32}, {57, 64}, {64, 57},
        {0, static_cast<std::uint32_t>(-7)}
    }},
    // 0-based in-byte reversal in signed 16-bit arithmetic.
    {"swap_bit_pos_0", swap_bit_pos_0, {
        {0, 7}, {1, 6}, {7, 0}, {8, 15}, {15, 8}, {31, 24}, {32, 39}, {63, 56}, {32767, 32760},
        {32768, 0xFFFF8007U}
    }},
    // The same reversal in unsigned 32-bit arithmetic.
    {"swap_bit_pos_0_to_ansi", swap_bit_pos_0_to_ansi, {
        {0, 7}, {1, 6}, {7, 0}, {8, 15}, {15, 8}, {31, 24}, {32, 39}, {63, 56}, {64, 71},
        {32768, 32775}, {0xFFFFFFFFU, 0xFFFFFFF8U}
    }},
    // Pass-through.
    {"rev_swap_bit_pos_0", rev_swap_bit_pos_0, {
        {0, 0}, {63, 63}, {0x12345678U, 0x12345678U}, {0xFFFFFFFFU, 0xFFFFFFFFU}
    }},
    // Past the bit numbers the 16-bit arithmetic shows: the result is the low
    // 16 bits of 8*((x-1) div 8) + 8 - ((x-1) mod 8), widened with their sign.
    // 0x8000 is the last argument whose result is below 0x8000.  In 32-bit
    // arithmetic the arguments from 0x8001 to 0x80000001 would give 0x8008,
    // 0x8010, 0xFFFA, 0xFFF9, 0x10008, 0x12345671 and 0x80000008.
    {"swap_bit_pos_1", swap_bit_pos_1, {
        {0x7FFFU, 0x7FFAU}, {0x8000U, 0x7FF9U}, {0x8001U, 0xFFFF8008U}, {0x8009U, 0xFFFF8010U},
        {0xFFFFU, 0xFFFFFFFAU}, {0x10000U, 0xFFFFFFF9U}, {0x10001U, 8}, {0x12345678U, 0x5671U},
        {0x80000001U, 8}, {0xFFFFFFFFU, 0xFFFFFFFAU}
    }},
    // The same for the 0-based form: from 32768 on the low 16 bits of
    // 8*(x div 8) + 7 - (x mod 8), widened with their sign.  In 32-bit
    // arithmetic the arguments from 0x8001 to 0x80000000 would give 0x8006,
    // 0xFFF8, 0x10007, 0x1234567F and 0x80000007.
    {"swap_bit_pos_0", swap_bit_pos_0, {
        {0x8001U, 0xFFFF8006U}, {0xFFFFU, 0xFFFFFFF8U}, {0x10000U, 7}, {0x12345678U, 0x567FU},
        {0x80000000U, 7}, {0xFFFFFFFFU, 0xFFFFFFF8U}
    }},
};

// One case per argument, in the order above.
std::vector<ConversionCase> conversion_cases()
{
    std::vector<ConversionCase> cases;
    for (auto const &conversion : conversion_values)
        for (auto const &[arg, expected] : conversion.arg_and_expected)
            cases.push_back({conversion.name, conversion.fn, arg, expected});
    return cases;
}

class ConversionValues : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(ConversionValues, GiveTheTellingResult)
{
    ConversionCase const &c = GetParam();
    EXPECT_EQ(c.fn(c.arg), c.expected);
}

INSTANTIATE_TEST_SUITE_P(AllConversions, ConversionValues,
                         ::testing::ValuesIn(conversion_cases()));

TEST(Conversions, LongBytesBitNumberKeepsTheLow16BitsAsSigned)
{
    struct {
        std::uint32_t arg;
        std::int16_t expected;
    } const cases[] = {
        {0, 0}, {1, 1}, {63, 63}, {0x7FFF, 0x7FFF}, {0x8000, -32768},
        {0x0001FFFFU, -1}, {0x12345678U, 0x5678}, {0xFFFF0020U, 32},
    };
    for (auto const &c : cases)
        EXPECT_EQ(swap_long_bytes_bit_number(c.arg), c.expected) << "argument " << c.arg;
}

TEST(Conversions, EachIsItsOwnInverseOnItsRange)
{
    struct {
        char const *name;
        Conversion fn;
        std::uint32_t first, last;
    } const ranges[] = {
        {"swap_six_bits_to_ansi", swap_six_bits_to_ansi, 0, 63},
        {"swap_four_bits_to_ansi", swap_four_bits_to_ansi, 0, 15},
        {"swap_byte_bits", swap_byte_bits, 0, 255},
        {"swap_bit_pos_1", swap_bit_pos_1, 1, 64},
        {"swap_bit_pos_0", swap_bit_pos_0, 0, 63},
        {"swap_bit_pos_0_to_ansi", swap_bit_pos_0_to_ansi, 0, 63},
        {"rev_swap_bit_pos_0", rev_swap_bit_pos_0, 0, 63},
    };
    for (auto const &r : ranges) {
        for (std::uint32_t x = r.first; x <= r.last; ++x) {
            std::uint32_t const once = r.fn(x);
            EXPECT_GE(once, r.first) << r.name << "(" << x << ")";
            EXPECT_LE(once, r.last) << r.name << "(" << x << ")";
            EXPECT_EQ(r.fn(once), x) << r.name << " twice on " << x;
        }
    }
}

// Bit k of the low `width` bits moves to bit width - 1 - k; nothing else survives.
std::uint32_t reversed(std::uint32_t x, int width)
{
    std::uint32_t r = 0;
    for (int k = 0; k < width; ++k)
        if (x & (1U << k))
            r |= 1U << (width - 1 - k);
    return r;
}

TEST(Conversions, GroupReversalsReverseTheLowBitsAndIgnoreTheRest)
{
    std::uint32_t const high_parts[] = {0, 0x100U, 0x8000U, 0xABCD0000U, 0xFFFFFF00U};
    for (std::uint32_t high : high_parts) {
        for (std::uint32_t x = 0; x <= 255; ++x) {
            std::uint32_t const arg = high | x;
            EXPECT_EQ(swap_six_bits_to_ansi(arg), reversed(x, 6)) << arg;
            EXPECT_EQ(swap_four_bits_to_ansi(arg), reversed(x, 4)) << arg;
            EXPECT_EQ(swap_byte_bits(arg), reversed(x, 8)) << arg;
        }
    }
}

TEST(Conversions, InByteReversalInvertsTheThreeLowestBits)
{
    // Every bit number stays in its byte, so the right half of a block
    // (32 to 63) stays there, and removing the half's offset commutes.
    for (std::uint32_t b = 0; b <= 63; ++b) {
        EXPECT_EQ(swap_bit_pos_0_to_ansi(b), b ^ 7U) << b;
        EXPECT_EQ(swap_bit_pos_0(b), b ^ 7U) << b;
        EXPECT_EQ(swap_bit_pos_1(b + 1), (b ^ 7U) + 1) << b + 1;
        if (b >= 32) {
            EXPECT_EQ(swap_bit_pos_0_to_ansi(b) - 32, swap_bit_pos_0_to_ansi(b - 32)) << b;
        }
    }
    // Below 32768 the signed 16-bit form agrees with the unsigned one.
    for (std::uint32_t x = 0; x < 32768; x += 97)
        EXPECT_EQ(swap_bit_pos_0(x), swap_bit_pos_0_to_ansi(x)) << x;
}

// The two 16-bit in-byte reversals over the whole argument range: each
// result is a signed 16-bit value widened with its sign, and its low 16 bits
// are those of the same reversal done in 32-bit arithmetic.
TEST(Conversions, SixteenBitInByteReversalsWidenTheirLow16Bits)
{
    auto widened_low_half = [](std::uint32_t v) {
        return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(v & 0xFFFFU)));
    };
    std::vector<std::uint32_t> args = {0, 1, 0x7FFFU, 0x8000U, 0x8001U, 0xFFFFU, 0x10000U, 0x10001U,
                                       0x7FFFFFFFU, 0x80000000U, 0x80000001U, 0xFFFFFFFEU, 0xFFFFFFFFU};
    for (std::uint32_t k = 0; k < 20000; ++k)
        args.push_back(k * 0x9E3779B1U);
    int sign_extended = 0;
    for (std::uint32_t x : args) {
        std::uint32_t const zero_based = swap_bit_pos_0_to_ansi(x);
        std::uint32_t const one_based = swap_bit_pos_0_to_ansi(x - 1U) + 1U;
        EXPECT_EQ(swap_bit_pos_0(x), widened_low_half(zero_based)) << "swap_bit_pos_0(" << x << ")";
        EXPECT_EQ(swap_bit_pos_1(x), widened_low_half(one_based)) << "swap_bit_pos_1(" << x << ")";
        sign_extended += (zero_based & 0x8000U) != 0;
    }
    // The sweep reaches both signs.
    EXPECT_GT(sign_extended, 1000);
    EXPECT_LT(sign_extended, 19000);
}

TEST(Conversions, LowHalfOfUnsignedInByteReversalIgnoresBits16To31)
{
    std::uint32_t const high_parts[] = {0x00010000U, 0x80000000U, 0xABCD0000U, 0xFFFF0000U};
    for (std::uint32_t x = 0; x <= 0xFFFFU; ++x) {
        std::uint32_t const low = swap_bit_pos_0_to_ansi(x) & 0xFFFFU;
        for (std::uint32_t high : high_parts)
            ASSERT_EQ(swap_bit_pos_0_to_ansi(high | x) & 0xFFFFU, low) << (high | x);
    }
}

// ---------------------------------------------------------------------------
// Statement-line emitter

std::string written_by(void (*write)(std::FILE *))
{
    std::FILE *f = std::tmpfile();
    if (f == nullptr) {
        ADD_FAILURE() << "tmpfile failed";
        return {};
    }
    write(f);
    std::fflush(f);
    std::rewind(f);
    std::string text;
    char buffer[256];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        text.append(buffer, n);
    std::fclose(f);
    return text;
}

TEST(TestSetLine, WritesOneRightAlignedStatementLine)
{
    EXPECT_EQ(written_by([](std::FILE *f) { test_set(f, "L1", 5, "L2", 12); }),
              "    if (L1 & (1UL<< 5))  L2 |= 1UL<<12;\n");
    EXPECT_EQ(written_by([](std::FILE *f) { test_set(f, "R1", 30, "R2", 0); }),
              "    if (R1 & (1UL<<30))  R2 |= 1UL<< 0;\n");
    EXPECT_EQ(written_by([](std::FILE *f) { test_set(f, "R1", 9, "L2", 10); }),
              "    if (R1 & (1UL<< 9))  L2 |= 1UL<<10;\n");
    EXPECT_EQ(written_by([](std::FILE *f) { test_set(f, "L1", 31, "R2", 31); }),
              "    if (L1 & (1UL<<31))  R2 |= 1UL<<31;\n");
}

TEST(TestSetLine, AppendsToWhatTheStreamAlreadyHolds)
{
    EXPECT_EQ(written_by([](std::FILE *f) {
                  std::fputs("/* head */\n", f);
                  test_set(f, "L1", 0, "R2", 1);
                  test_set(f, "R1", 1, "L2", 0);
              }),
              "/* head */\n"
              "    if (L1 & (1UL<< 0))  R2 |= 1UL<< 1;\n"
              "    if (R1 & (1UL<< 1))  L2 |= 1UL<< 0;\n");
}

} // namespace
