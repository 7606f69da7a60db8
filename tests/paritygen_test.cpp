// paritygen: the generated odd_parity[256] table, byte for byte and by value.
#include "run_program.h"

#include <bitset>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace desgen_test;

namespace {

// Runs paritygen with the given switches around a fresh output file name;
// expects a clean run and returns the file.
std::string generate(std::vector<std::string> const &before, std::vector<std::string> const &after = {})
{
    return generate_cleanly(DESGEN_PARITYGEN, "paritygen", "odd_parity.h", before, after);
}

// Reads the 256 entries from the value lines of the file, checking that each
// is printed as "%3d" and followed by ", " except the last, which is followed
// by "};" on the same line.
std::vector<int> parse_entries(std::vector<std::string> const &lines)
{
    std::vector<int> entries;
    for (std::size_t l = 2; l < lines.size(); ++l) {
        std::string const &line = lines[l];
        std::size_t pos = 0;
        // A field needs three characters, so the loop also ends at the "};" after the last entry,
        // where only two are left.
        while (pos + 3 <= line.size() && line.compare(pos, 2, "};") != 0) {
            std::string const field = line.substr(pos, 3);
            int const value = std::atoi(field.c_str());
            char canonical[8];
            // Printing the value back catches what atoi lets through: "abc" reads as 0 and "007"
            // as 7, which print as "  0" and "  7" and so differ from the field.
            std::snprintf(canonical, sizeof canonical, "%3d", value);
            EXPECT_EQ(field, canonical) << "line " << l << " column " << pos;
            entries.push_back(value);
            pos += 3;
            // The 256th entry has no separator, so pos stays on the "};" that is checked after the
            // loop.
            if (entries.size() < 256) {
                EXPECT_EQ(line.substr(pos, 2), ", ") << "after entry " << entries.size() - 1;
                pos += 2;
            }
        }
        if (entries.size() == 256) {
            EXPECT_EQ(line.substr(pos), "};") << "line " << l;
            EXPECT_EQ(l, lines.size() - 1) << "the closing brace ends the file";
        } else {
            EXPECT_EQ(pos, line.size()) << "line " << l;
        }
    }
    return entries;
}

TEST(ParitygenOutput, WritesTheTableLineByLine)
{
    std::string const text = generate({});
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n') << "the last line ends with a line break";

    std::vector<std::string> const lines = lines_of(text);
    // One entry, then 31 lines of eight, then seven make 1 + 248 + 7 = 256; the banner and the
    // declaration bring the file to 35 lines.
    ASSERT_EQ(lines.size(), 35U) << "the banner and 34 lines";
    EXPECT_EQ(lines[0], banner);
    EXPECT_EQ(lines[1], "static unsigned char const odd_parity[256] = {");
    EXPECT_EQ(lines[2], "  1, ");
    EXPECT_EQ(lines[3], "  1,   2,   2,   4,   4,   7,   7,   8, ");
    EXPECT_EQ(lines[4], "  8,  11,  11,  13,  13,  14,  14,  16, ");
    EXPECT_EQ(lines[34], "248, 251, 251, 253, 253, 254, 254};");

    EXPECT_EQ(lines[1].size(), 46U);
    EXPECT_EQ(lines[2].size(), 5U);
    for (std::size_t l = 3; l <= 33; ++l)
        EXPECT_EQ(lines[l].size(), 40U) << "line " << l;
    EXPECT_EQ(lines[34].size(), 35U);
}

TEST(ParitygenOutput, EveryEntryIsItsIndexWithOddParity)
{
    std::vector<int> const entries = parse_entries(lines_of(generate({})));
    ASSERT_EQ(entries.size(), 256U);
    for (int i = 0; i < 256; ++i) {
        int const v = entries[i];
        ASSERT_GE(v, 0) << i;
        ASSERT_LE(v, 255) << i;
        // This check and the next fix the entry: bits 1 to 7 are the index's, so only bit 0 is
        // free to make the count of ones odd. 15 has four ones and becomes 14, with three.
        EXPECT_EQ(std::bitset<8>(static_cast<unsigned>(v)).count() % 2, 1U) << "entry " << i;
        EXPECT_EQ(v >> 1, i >> 1) << "entry " << i << " keeps bits 1 to 7";
        // An entry already has odd parity, so looking it up must leave it as it is; the range
        // checks above keep v a valid index.
        EXPECT_EQ(entries[v], v) << "entry " << i << " looked up again";
        // 0 has no ones and 255 has eight, both even counts, so neither can be an entry.
        EXPECT_NE(v, 0) << i;
        EXPECT_NE(v, 255) << i;
    }
    EXPECT_EQ(entries[0], 1);
    EXPECT_EQ(entries[15], 14);
    EXPECT_EQ(entries[127], 127);
    EXPECT_EQ(entries[129], 128);
    EXPECT_EQ(entries[255], 254);
}

TEST(ParitygenOutput, DebugSwitchesChangeNothing)
{
    std::string const plain = generate({});
    EXPECT_EQ(generate({"-d"}), plain);
    EXPECT_EQ(generate({}, {"-debug"}), plain);
    EXPECT_EQ(generate({"-d", "-debug"}, {"-d"}), plain);
}

TEST(ParitygenOutput, BuildFragmentIsTheSameFile)
{
    // Carries the checks above over to the build's own copy of the table.
    EXPECT_EQ(read_generated("odd_parity.h"), generate({}));
}

} // namespace
