// The text of the initial- and final-permutation fragments written by
// entrygen and tailgen, byte for byte, and what it says statement by
// statement.  The fragments compiled in and run are in permutation_test.cpp.
#include <array>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run_program.h"

namespace {

using desgen_test::banner;
using desgen_test::generate_cleanly;
using desgen_test::lines_of;
using desgen_test::read_generated;

// Sixteen consecutive statements that share a source and a destination word: statement k tests bit
// tested[k] of src and sets bit set[k] of dest, so the order of both arrays is the order of the
// lines.
struct Section {
    char const *heading;   // written before the section's statements
    char const *src;
    char const *dest;
    std::array<int, 16> tested;
    std::array<int, 16> set;
};

// The line is spelled out in full rather than built from the section tables, so a slip in those
// tables or in the format used by expected_text shows.
struct TellingRow {
    int section;    // 0 to 3
    int position;   // 0 to 15 within the section
    char const *line;
};

struct Generator {
    char const *name;
    char const *program;
    char const *file;
    std::array<Section, 4> sections;
    std::vector<TellingRow> telling;
};

// Each group of four takes the same bit of the four bytes, highest byte first (30, 22, 14, 6), and
// the next group starts two bits lower. ip_odd is the same plus one, so the two cover all 32 bits.
constexpr std::array<int, 16> ip_even = {30, 22, 14, 6, 28, 20, 12, 4, 26, 18, 10, 2, 24, 16, 8, 0};
constexpr std::array<int, 16> ip_odd = {31, 23, 15, 7, 29, 21, 13, 5, 27, 19, 11, 3, 25, 17, 9, 1};
// These are the upper and the lower four bits of each byte. L1 fills the one and R1 the other, so
// the two sections that write the same output word never set the same bit.
constexpr std::array<int, 16> quads_from_4 = {4, 5, 6, 7, 12, 13, 14, 15, 20, 21, 22, 23, 28, 29, 30, 31};
constexpr std::array<int, 16> quads_from_0 = {0, 1, 2, 3, 8, 9, 10, 11, 16, 17, 18, 19, 24, 25, 26, 27};

// fp_left holds bits 4 to 7 of each byte and fp_right bits 0 to 3, the split that IP writes. IP
// moves bit 30 of L1 to bit 4 of L2; position 12 here tests bit 4 and, through fp_set_even, sets
// bit 30 again.
constexpr std::array<int, 16> fp_left = {7, 15, 23, 31, 6, 14, 22, 30, 5, 13, 21, 29, 4, 12, 20, 28};
constexpr std::array<int, 16> fp_right = {3, 11, 19, 27, 2, 10, 18, 26, 1, 9, 17, 25, 0, 8, 16, 24};
constexpr std::array<int, 16> fp_set_even = {6, 4, 2, 0, 14, 12, 10, 8, 22, 20, 18, 16, 30, 28, 26, 24};
constexpr std::array<int, 16> fp_set_odd = {7, 5, 3, 1, 15, 13, 11, 9, 23, 21, 19, 17, 31, 29, 27, 25};

Generator const entrygen = {
    "entrygen", DESGEN_ENTRYGEN, "ip.inc",
    {{
        {"/* IP operations */\n/* first left to left */\n", "L1", "L2", ip_even, quads_from_4},
        {"\n/* now from right to left */\n", "R1", "L2", ip_even, quads_from_0},
        {"\n/* now from left to right */\n", "L1", "R2", ip_odd, quads_from_4},
        {"\n/* last from right to right */\n", "R1", "R2", ip_odd, quads_from_0},
    }},
    {
        {0, 0, "    if (L1 & (1UL<<30))  L2 |= 1UL<< 4;"},
        {0, 3, "    if (L1 & (1UL<< 6))  L2 |= 1UL<< 7;"},
        {0, 15, "    if (L1 & (1UL<< 0))  L2 |= 1UL<<31;"},
        {1, 0, "    if (R1 & (1UL<<30))  L2 |= 1UL<< 0;"},
        {1, 15, "    if (R1 & (1UL<< 0))  L2 |= 1UL<<27;"},
        {2, 0, "    if (L1 & (1UL<<31))  R2 |= 1UL<< 4;"},
        {2, 3, "    if (L1 & (1UL<< 7))  R2 |= 1UL<< 7;"},
        {2, 15, "    if (L1 & (1UL<< 1))  R2 |= 1UL<<31;"},
        {3, 0, "    if (R1 & (1UL<<31))  R2 |= 1UL<< 0;"},
        {3, 15, "    if (R1 & (1UL<< 1))  R2 |= 1UL<<27;"},
    },
};

// The second heading starts with two line breaks where the third and fourth have one, so this file
// is one line longer than ip.inc.
Generator const tailgen = {
    "tailgen", DESGEN_TAILGEN, "fp.inc",
    {{
        {"/* FP operations */\n/* first left to left */\n", "L1", "L2", fp_left, fp_set_even},
        {"\n\n/* now from right to left */\n", "R1", "L2", fp_left, fp_set_odd},
        {"\n/* now from left to right */\n", "L1", "R2", fp_right, fp_set_even},
        {"\n/* last from right to right */\n", "R1", "R2", fp_right, fp_set_odd},
    }},
    {
        {0, 0, "    if (L1 & (1UL<< 7))  L2 |= 1UL<< 6;"},
        {0, 3, "    if (L1 & (1UL<<31))  L2 |= 1UL<< 0;"},
        {0, 15, "    if (L1 & (1UL<<28))  L2 |= 1UL<<24;"},
        {1, 0, "    if (R1 & (1UL<< 7))  L2 |= 1UL<< 7;"},
        {1, 15, "    if (R1 & (1UL<<28))  L2 |= 1UL<<25;"},
        {2, 0, "    if (L1 & (1UL<< 3))  R2 |= 1UL<< 6;"},
        {2, 12, "    if (L1 & (1UL<< 0))  R2 |= 1UL<<30;"},
        {2, 15, "    if (L1 & (1UL<<24))  R2 |= 1UL<<24;"},
        {3, 0, "    if (R1 & (1UL<< 3))  R2 |= 1UL<< 7;"},
        {3, 15, "    if (R1 & (1UL<<24))  R2 |= 1UL<<25;"},
    },
};

// Names the generator in test listings instead of dumping its bytes.
void PrintTo(Generator const &g, std::ostream *os) { *os << g.name; }

// The whole file as it must read, from the section tables above.
std::string expected_text(Generator const &g)
{
    std::string text = banner + "\n" + "    L2 = 0; R2 = 0;\n";
    for (Section const &s : g.sections) {
        text += s.heading;
        for (int k = 0; k < 16; ++k) {
            char line[64];
            // The width in %2d pads a one-digit bit number with a blank, as in "1UL<< 6". A
            // statement takes 40 characters with its line break, which fits the buffer.
            std::snprintf(line, sizeof line, "    if (%s & (1UL<<%2d))  %s |= 1UL<<%2d;\n",
                          s.src, s.tested[k], s.dest, s.set[k]);
            text += line;
        }
    }
    return text;
}

// Index in lines_of() of the first statement of each section.
std::array<std::size_t, 4> section_starts(Generator const &g)
{
    std::array<std::size_t, 4> starts{};
    std::size_t line = 2;   // after the banner and the preamble
    for (int s = 0; s < 4; ++s) {
        // Blank lines within a heading count too. The starts are 4, 22, 40 and 58 for ip.inc, and
        // 4, 23, 41 and 59 for fp.inc with its longer second heading.
        line += lines_of(g.sections[s].heading).size();
        starts[s] = line;
        line += 16;
    }
    return starts;
}

// A clean run of the generator: exit status 0, nothing on standard output or
// error; returns the file.
std::string generate_plain(Generator const &g, std::vector<std::string> const &before = {},
                           std::vector<std::string> const &after = {})
{
    return generate_cleanly(g.program, g.name, g.file, before, after);
}

// Adds nothing to its base but a name for the suite: each TEST_P below runs once for entrygen and
// once for tailgen.
class PermutationLayout : public ::testing::TestWithParam<Generator> {};

TEST_P(PermutationLayout, WholeFileByteForByte)
{
    Generator const &g = GetParam();
    std::string const text = generate_plain(g);
    EXPECT_EQ(text, expected_text(g));

    std::size_t const lines = std::string(g.file) == "ip.inc" ? 74u : 75u;
    EXPECT_EQ(lines_of(text).size(), lines);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    EXPECT_NE(text.substr(text.size() - 2), "\n\n") << "something after the last statement";

    // The fragment compiled into this test is the build's own run.
    EXPECT_EQ(read_generated(g.file), text);
}

TEST_P(PermutationLayout, TellingRowsInPlace)
{
    Generator const &g = GetParam();
    std::vector<std::string> const lines = lines_of(generate_plain(g));
    std::array<std::size_t, 4> const starts = section_starts(g);
    // The subscripts below are unchecked, so the test must stop here unless the last section's
    // sixteen statements end the file.
    ASSERT_EQ(lines.size(), starts[3] + 16);
    EXPECT_EQ(lines[1], "    L2 = 0; R2 = 0;");
    for (TellingRow const &row : g.telling)
        EXPECT_EQ(lines[starts[row.section] + row.position], row.line)
            << "section " << row.section << ", statement " << row.position;
}

// Counts the bits in the generated text itself, so a bit number repeated both in the generator and
// in the tables above would still fail.
TEST_P(PermutationLayout, EveryBitSetOnceAndTestedOnce)
{
    Generator const &g = GetParam();
    std::vector<std::string> const lines = lines_of(generate_plain(g));
    std::array<std::size_t, 4> const starts = section_starts(g);
    ASSERT_EQ(lines.size(), starts[3] + 16);

    // tested[L1, R1][bit], set[L2, R2][bit]
    int tested[2][32] = {}, set[2][32] = {};
    int statements = 0;
    for (int s = 0; s < 4; ++s) {
        for (std::size_t k = 0; k < 16; ++k) {
            std::string const &line = lines[starts[s] + k];
            char src[3] = {}, dest[3] = {};
            int t = -1, d = -1;
            int consumed = 0;
            // %n stores the length read but is not counted in the result, hence 4. If the closing
            // text does not match, consumed stays 0 and the next check fails. A blank in the
            // format matches any run of blanks, so exact spacing is left to the byte-for-byte
            // test.
            ASSERT_EQ(std::sscanf(line.c_str(), "    if (%2s & (1UL<<%d))  %2s |= 1UL<<%d;%n",
                                  src, &t, dest, &d, &consumed), 4)
                << line;
            ASSERT_EQ(static_cast<std::size_t>(consumed), line.size()) << line;
            ASSERT_EQ(std::string(src), g.sections[s].src) << line;
            ASSERT_EQ(std::string(dest), g.sections[s].dest) << line;
            // This has to end the test on failure, because t and d index the arrays below.
            ASSERT_TRUE(t >= 0 && t < 32 && d >= 0 && d < 32) << line;
            // The comparison gives 0 for an L word and 1 for an R word, which picks the row.
            ++tested[src[0] == 'R'][t];
            ++set[dest[0] == 'R'][d];
            ++statements;
        }
    }
    EXPECT_EQ(statements, 64);
    // With all 64 input bits tested once and all 64 output bits set once, no bit is lost and no
    // two are merged.
    for (int w = 0; w < 2; ++w) {
        for (int bit = 0; bit < 32; ++bit) {
            EXPECT_EQ(tested[w][bit], 1) << (w ? "R1" : "L1") << " bit " << bit;
            EXPECT_EQ(set[w][bit], 1) << (w ? "R2" : "L2") << " bit " << bit;
        }
    }
}

TEST_P(PermutationLayout, DebugSwitchChangesNothing)
{
    Generator const &g = GetParam();
    std::string const plain = generate_plain(g);
    // The switches before and after the file name.
    struct Placement {
        std::vector<std::string> before, after;
    };
    std::vector<Placement> const placements = {
        {{"-d"}, {}}, {{}, {"-d"}}, {{"-debug"}, {}}, {{"-d", "-debug"}, {}}};
    for (auto const &placement : placements) {
        SCOPED_TRACE(::testing::PrintToString(placement.before) + " FILE " +
                     ::testing::PrintToString(placement.after));
        EXPECT_EQ(generate_plain(g, placement.before, placement.after), plain);
    }
}

INSTANTIATE_TEST_SUITE_P(Fragments, PermutationLayout, ::testing::Values(entrygen, tailgen),
                         [](::testing::TestParamInfo<Generator> const &info) {
                             // GoogleTest puts this into the test's name, so it must be unique and
                             // hold only letters, digits or underscores; a further generator's
                             // name has to keep to that.
                             return std::string(info.param.name);
                         });

} // namespace
