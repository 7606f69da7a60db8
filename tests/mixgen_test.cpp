// mixgen: the generated statements of the permutation P, as text and compiled.
#include "printed_tables.h"
#include "run_program.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace desgen_test;

namespace {

// P applied directly to a working word (bit i from the least significant end
// is the half-block's 0-based bit i).
std::uint32_t apply_p(std::uint32_t in)
{
    std::uint32_t out = 0;
    for (int i = 0; i < 32; ++i)
        if (in & (1U << (printed::p[i] - 1)))
            out |= 1U << i;
    return out;
}

struct Halves {
    std::uint32_t l2, r2;
};

// The build's own fragment, compiled in.  The output words start out with
// junk so that the fragment's clearing shows.
Halves run_fragment(std::uint32_t L1, std::uint32_t R1)
{
    std::uint32_t L2 = 0xA5A5A5A5U, R2 = 0x5A5A5A5AU;
    (void)L1;
#include "p.inc"
    return {L2, R2};
}

std::string generate(std::vector<std::string> const &switches)
{
    return generate_cleanly(DESGEN_MIXGEN, "mixgen", "p.inc", switches);
}

TEST(MixgenOutput, WritesTheHeadingAndOneStatementPerOutputBit)
{
    std::string const text = generate({});
    std::vector<std::string> const lines = lines_of(text);
    ASSERT_EQ(lines.size(), 37U);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 37) << "nothing after the last line break";
    EXPECT_EQ(lines[0], banner);
    EXPECT_EQ(lines[1], "    L2 = 0;");
    EXPECT_EQ(lines[2], "    R2 = 0;");
    EXPECT_EQ(lines[3], "/* P operations */");
    EXPECT_EQ(lines[4], "/* from right to right */");
    EXPECT_EQ(lines[5], "    if (R1 & (1UL<<15)) R2 |= 1UL<<0;");
    EXPECT_EQ(lines[6], "    if (R1 & (1UL<<6)) R2 |= 1UL<<1;");
    EXPECT_EQ(lines[13], "    if (R1 & (1UL<<0)) R2 |= 1UL<<8;");
    EXPECT_EQ(lines[25], "    if (R1 & (1UL<<31)) R2 |= 1UL<<20;");
    EXPECT_EQ(lines[35], "    if (R1 & (1UL<<3)) R2 |= 1UL<<30;");
    EXPECT_EQ(lines[36], "    if (R1 & (1UL<<24)) R2 |= 1UL<<31;");

    // Plain decimal numbers, one blank before R2, set bits in ascending order.
    std::set<int> tested;
    for (int i = 0; i < 32; ++i) {
        int const bit = printed::p[i] - 1;
        EXPECT_EQ(lines[5 + static_cast<std::size_t>(i)],
                  "    if (R1 & (1UL<<" + std::to_string(bit) + ")) R2 |= 1UL<<" +
                      std::to_string(i) + ";");
        tested.insert(bit);
    }
    EXPECT_EQ(tested.size(), 32U) << "every bit of R1 is tested once";

    for (std::size_t l = 1; l < lines.size(); ++l) {
        EXPECT_FALSE(lines[l].empty()) << "line " << l;
        if (l != 1) {
            EXPECT_EQ(lines[l].find("L2"), std::string::npos) << "line " << l << " touches L2";
        }
    }
}

TEST(MixgenOutput, DebugSwitchesChangeNothing)
{
    std::string const plain = generate({});
    EXPECT_EQ(generate({"-d"}), plain);
    EXPECT_EQ(generate({"-debug"}), plain);
    EXPECT_EQ(generate({"-d", "-debug"}), plain);
    EXPECT_EQ(read_generated("p.inc"), plain)
        << "the build's own fragment";
}

TEST(MixgenOutput, CompiledFragmentPermutesLikeP)
{
    for (int b = 0; b < 32; ++b) {
        std::uint32_t const in = 1U << b;
        Halves const h = run_fragment(0xFFFFFFFFU, in);
        EXPECT_EQ(h.r2, apply_p(in)) << "input bit " << b;
        EXPECT_EQ(h.l2, 0U) << "input bit " << b;
    }
    std::uint32_t const words[] = {0, 0xFFFFFFFFU, 0x12345678U, 0x80000001U, 0xF0F0F0F0U};
    for (std::uint32_t w : words) {
        Halves const h = run_fragment(w, w);
        EXPECT_EQ(h.r2, apply_p(w)) << std::hex << w;
        EXPECT_EQ(h.l2, 0U) << std::hex << w;
    }
    // Two telling bits: the first statement moves bit 15 to bit 0, the last bit 24 to bit 31.
    EXPECT_EQ(run_fragment(0, 1U << 15).r2, 1U);
    EXPECT_EQ(run_fragment(0, 1U << 24).r2, 0x80000000U);
}

} // namespace
