// The stored DES tables of both sets, checked for the properties of the
// standard's tables and, used together, for the known DES results.
#include "cipher_tables.h"
#include "key_schedule_tables.h"
#include "plain_key_schedule.h"

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <ios>
#include <set>
#include <vector>

#include <gtest/gtest.h>

namespace {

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
