// Unit tests of the support library: the bit-numbering conversions, the
// statement-line emitter and the stored DES tables.
#include "cipher_tables.h"
#include "key_schedule_tables.h"
#include "misc.h"
#include "plain_key_schedule.h"

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <set>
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

// ---------------------------------------------------------------------------
// Stored DES tables

template <typename T, std::size_t N>
std::vector<int> values(T const (&table)[N], std::size_t first, std::size_t last)
{
    std::vector<int> v;
    for (std::size_t i = first; i <= last && i < N; ++i)
        v.push_back(table[i]);
    return v;
}

std::vector<int> sorted(std::vector<int> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

std::vector<int> range(int first, int last)
{
    std::vector<int> v;
    for (int i = first; i <= last; ++i)
        v.push_back(i);
    return v;
}

TEST(StoredTables, HoldTheTellingValues)
{
    EXPECT_EQ(IP[0], 57);
    EXPECT_EQ(IP[39], 0);
    EXPECT_EQ(FP[0], 39);
    EXPECT_EQ(FP[57], 0);
    EXPECT_EQ(E[0], 31);
    EXPECT_EQ(E[47], 0);
    EXPECT_EQ(P[0], 15);
    EXPECT_EQ(P[31], 24);
    EXPECT_EQ(S[0][0], 14);
    EXPECT_EQ(S[7][63], 11);
    EXPECT_EQ(pc_1[1], 57);
    EXPECT_EQ(pc_1[56], 4);
    EXPECT_EQ(pc_2[1], 14);
    EXPECT_EQ(pc_2[48], 32);
}

TEST(StoredTables, InitialPermutationAndItsInverseUndoEachOther)
{
    EXPECT_EQ(sorted(values(IP, 0, 63)), range(0, 63));
    EXPECT_EQ(sorted(values(FP, 0, 63)), range(0, 63));
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(FP[IP[i]], i) << i;
        EXPECT_EQ(IP[FP[i]], i) << i;
        // IP as printed: row r reads bits 58, 50, ..., 2 then 60, ... of the
        // input; 0-based, column c of row r is 8 (7 - c) plus 2r + 1 for the
        // first four rows and 2 (r - 4) for the last four.
        int const r = i / 8, c = i % 8;
        EXPECT_EQ(IP[i], 8 * (7 - c) + (r < 4 ? 2 * r + 1 : 2 * (r - 4))) << i;
    }
}

TEST(StoredTables, PIsAPermutationOfTheHalfBlock)
{
    EXPECT_EQ(sorted(values(P, 0, 31)), range(0, 31));
}

TEST(StoredTables, ExpansionRepeatsTheBorderBitsOfEachGroup)
{
    for (int g = 0; g < 8; ++g)
        for (int m = 0; m < 6; ++m)
            EXPECT_EQ(E[6 * g + m], (4 * g + m - 1 + 32) % 32) << "element " << 6 * g + m;
}

TEST(StoredTables, EverySBoxRowIsAPermutationOf0To15)
{
    for (int s = 0; s < 8; ++s)
        for (int r = 0; r < 4; ++r)
            EXPECT_EQ(sorted(values(S[s], 16 * r, 16 * r + 15)), range(0, 15))
                << "S" << s + 1 << " row " << r;
}

TEST(StoredTables, SBoxesChangeTwoOutputBitsForOneChangedInputBit)
{
    // A design property of the standard boxes: inputs one bit apart give
    // outputs at least two bits apart.  Input bits b1..b6 (b1 highest) pick
    // row b1 b6 and column b2 b3 b4 b5.
    auto lookup = [](int s, int in) { return S[s][16 * (((in >> 4) & 2) | (in & 1)) + ((in >> 1) & 15)]; };
    for (int s = 0; s < 8; ++s)
        for (int in = 0; in < 64; ++in)
            for (int k = 0; k < 6; ++k) {
                int const diff = lookup(s, in) ^ lookup(s, in ^ (1 << k));
                EXPECT_GE(std::bitset<4>(static_cast<unsigned>(diff)).count(), 2U)
                    << "S" << s + 1 << " input " << in << " bit " << k;
            }
}

TEST(StoredTables, PermutedChoiceOneLeavesOutTheParityBits)
{
    EXPECT_EQ(pc_1[0], 0);
    for (int k = 57; k <= 64; ++k)
        EXPECT_EQ(pc_1[k], 0) << k;
    std::vector<int> expected;
    for (int b = 1; b <= 64; ++b)
        if (b % 8 != 0)
            expected.push_back(b);
    EXPECT_EQ(sorted(values(pc_1, 1, 56)), expected);
}

TEST(StoredTables, PermutedChoiceTwoLeavesOutEightPlaces)
{
    EXPECT_EQ(pc_2[0], 0);
    std::set<int> const left_out = {9, 18, 22, 25, 35, 38, 43, 54};
    std::vector<int> expected;
    for (int p = 1; p <= 56; ++p)
        if (left_out.count(p) == 0)
            expected.push_back(p);
    EXPECT_EQ(sorted(values(pc_2, 1, 48)), expected);
    // The first 24 subkey bits come from C, the last 24 from D.
    for (int k = 1; k <= 48; ++k)
        EXPECT_EQ(pc_2[k] <= 28, k <= 24) << k;
}

TEST(StoredTables, ShiftsAddUpToOneTurnOfEachHalf)
{
    EXPECT_EQ(shift[0], 0);
    int sum = 0;
    for (int n = 1; n <= 16; ++n) {
        sum += shift[n];
        bool const single = n == 1 || n == 2 || n == 9 || n == 16;
        EXPECT_EQ(shift[n], single ? 1 : 2) << "iteration " << n;
    }
    EXPECT_EQ(sum, 28);
}

// A plain DES encryption straight from the stored tables, in the standard's
// numbering: bit 0 (or 1 in the 1-based tables) is the most significant.
// The key schedule is the shared plain one, handed the 1-based set from
// element 1 on.
std::uint64_t pick(std::uint64_t in, int width, std::int8_t const *table, int count)
{
    std::uint64_t out = 0;
    for (int i = 0; i < count; ++i)
        out = (out << 1) | ((in >> (width - 1 - table[i])) & 1U);
    return out;
}

std::uint64_t encrypt(std::uint64_t key, std::uint64_t block)
{
    desgen_test::Subkeys const subkeys = desgen_test::plain_key_schedule(key, pc_1 + 1, shift + 1, pc_2 + 1);
    std::uint64_t const ip = pick(block, 64, IP, 64);
    std::uint32_t l = static_cast<std::uint32_t>(ip >> 32), r = static_cast<std::uint32_t>(ip);
    for (std::uint64_t const subkey : subkeys) {
        std::uint64_t const x = pick(r, 32, E, 48) ^ subkey;
        std::uint64_t sout = 0;
        for (int s = 0; s < 8; ++s) {
            int const in = static_cast<int>((x >> (42 - 6 * s)) & 63U);
            sout = (sout << 4) | static_cast<std::uint64_t>(S[s][16 * (((in >> 4) & 2) | (in & 1)) + ((in >> 1) & 15)]);
        }
        std::uint32_t const f = static_cast<std::uint32_t>(pick(sout, 32, P, 32));
        std::uint32_t const next = l ^ f;
        l = r;
        r = next;
    }
    return pick((std::uint64_t{r} << 32) | l, 64, FP, 64);
}

TEST(StoredTables, TogetherGiveTheKnownDesResults)
{
    struct {
        std::uint64_t key, plain, cipher;
    } const known[] = {
        {0x133457799BBCDFF1U, 0x0123456789ABCDEFU, 0x85E813540F0AB405U},
        {0x0123456789ABCDEFU, 0x4E6F772069732074U, 0x3FA40E8A984D4815U},
        {0x0E329232EA6D0D73U, 0x8787878787878787U, 0x0000000000000000U},
        {0x0101010101010101U, 0x8000000000000000U, 0x95F8A5E5DD31D900U},
        {0x7CA110454A1A6E57U, 0x01A1D6D039776742U, 0x690F5B0D9A26939BU},
        {0x0131D9619DC1376EU, 0x5CD54CA83DEF57DAU, 0x7A389D10354BD271U},
        {0x07A1133E4A0B2686U, 0x0248D43806F67172U, 0x868EBB51CAB4599AU},
    };
    for (auto const &k : known)
        EXPECT_EQ(encrypt(k.key, k.plain), k.cipher) << std::hex << "key " << k.key << " block " << k.plain;
}

} // namespace
