// The initial- and final-permutation fragments written by entrygen and
// tailgen, compiled in and run against IP and IP^-1 of FIPS 46.  Their text
// is checked byte for byte in permutation_layout_test.cpp.
#include <array>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "permutation_fragments.h"
#include "printed_tables.h"

namespace {

// A block in the standard numbering: standard bit b (0-based) is bit 63 - b
// of the integer, so the integer reads like the block from its first bit on.
using Block = std::uint64_t;
using Words = std::array<std::uint32_t, 2>;   // {left half, right half}

bool block_bit(Block x, int b) { return (x >> (63 - b)) & 1u; }
Block block_with_bit(int b) { return Block{1} << (63 - b); }

Block permute(int const (&table)[64], Block x)
{
    Block out = 0;
    for (int i = 0; i < 64; ++i)
        if (block_bit(x, table[i] - 1))
            out |= block_with_bit(i);
    return out;
}

// Implementation numbering: byte order kept, the bits of each byte reversed.
int implementation_bit(int b) { return 8 * ((b % 32) / 8) + 7 - (b % 8); }

Words to_implementation(Block x)
{
    Words w{0, 0};
    for (int b = 0; b < 64; ++b)
        if (block_bit(x, b))
            w[b / 32] |= std::uint32_t{1} << implementation_bit(b);
    return w;
}

Block from_implementation(Words w)
{
    Block x = 0;
    for (int b = 0; b < 64; ++b)
        if ((w[b / 32] >> implementation_bit(b)) & 1u)
            x |= block_with_bit(b);
    return x;
}

// Working-word numbering: bit i of a half is standard bit i of that half.
Words to_working(Block x)
{
    Words w{0, 0};
    for (int b = 0; b < 64; ++b)
        if (block_bit(x, b))
            w[b / 32] |= std::uint32_t{1} << (b % 32);
    return w;
}

Block from_working(Words w)
{
    Block x = 0;
    for (int b = 0; b < 64; ++b)
        if ((w[b / 32] >> (b % 32)) & 1u)
            x |= block_with_bit(b);
    return x;
}

Words run_ip(Words in)
{
    Words out{};
    permutation_fragments::ip(in[0], in[1], out[0], out[1]);
    return out;
}

Words run_fp(Words in)
{
    Words out{};
    permutation_fragments::fp(in[0], in[1], out[0], out[1]);
    return out;
}

std::string hex(Words w)
{
    char text[32];
    std::snprintf(text, sizeof text, "%08x %08x", static_cast<unsigned>(w[0]),
                  static_cast<unsigned>(w[1]));
    return text;
}

// ---------------------------------------------------------------------------
// Compiled fragments.

TEST(PermutationCompiled, TypedTablesAreInverses)
{
    // Guards the printed IP and IP^-1 against a typing slip.
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(printed::ip_inverse[printed::ip[i] - 1], i + 1) << "i = " << i;
        EXPECT_EQ(printed::ip[printed::ip_inverse[i] - 1], i + 1) << "i = " << i;
    }
}

TEST(PermutationCompiled, IpFragmentMovesEachBitAsIp)
{
    EXPECT_EQ(hex(run_ip({0, 0})), hex({0, 0})) << "the outputs are not cleared";
    for (int b = 0; b < 64; ++b) {
        Block const x = block_with_bit(b);
        EXPECT_EQ(hex(run_ip(to_implementation(x))), hex(to_working(permute(printed::ip, x))))
            << "input bit " << b << " (0-based, standard numbering)";
    }
}

TEST(PermutationCompiled, FpFragmentMovesEachBitAsIpInverse)
{
    EXPECT_EQ(hex(run_fp({0, 0})), hex({0, 0})) << "the outputs are not cleared";
    for (int b = 0; b < 64; ++b) {
        Block const x = block_with_bit(b);
        EXPECT_EQ(hex(run_fp(to_working(x))),
                  hex(to_implementation(permute(printed::ip_inverse, x))))
            << "input bit " << b << " (0-based, standard numbering)";
    }
}

TEST(PermutationCompiled, FpAfterIpGivesTheBlockBack)
{
    std::mt19937_64 random(0x0123456789abcdefULL);
    std::vector<Block> blocks = {0, ~Block{0}, 0x0123456789abcdefULL, 0xaaaaaaaa55555555ULL};
    for (int k = 0; k < 1000; ++k)
        blocks.push_back(random());
    for (Block const x : blocks) {
        // In the implementation numbering into IP; its working words are
        // read back as a standard block, which must be IP(x), and handed on
        // to FP in the working numbering; FP's output is read back from the
        // implementation numbering.
        Block const middle = from_working(run_ip(to_implementation(x)));
        ASSERT_EQ(middle, permute(printed::ip, x)) << std::hex << "block " << x;
        Block const back = from_implementation(run_fp(to_working(middle)));
        EXPECT_EQ(back, x) << std::hex << "block " << x;
        // The two numberings meet without any conversion between the fragments.
        Words const w = to_implementation(x);
        EXPECT_EQ(hex(run_fp(run_ip(w))), hex(w)) << std::hex << "block " << x;
    }
}

} // namespace
