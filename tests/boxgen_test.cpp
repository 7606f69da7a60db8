// boxgen: the generated S_adj[8][64] table, checked against the standard
// S-boxes, line by line as text, and its debug trace.
#include "printed_tables.h"
#include "run_program.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// The generated table initialises its rows from one flat list of values,
// without inner braces, which clang's -Wmissing-braces reports.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-braces"
#include "s_adj.h"
#pragma GCC diagnostic pop

using namespace desgen_test;

namespace {

// One entry worked through the standard box: index j holds the input bits
// b1 ... b6 with b1 in bit 0; the standard reads b1 ... b6 as a number with b1
// most significant (k), picks row b1b6 and column b2b3b4b5 (element l of the
// box stored row by row), yields m, and the entry holds m's bits reversed (n).
struct Entry {
    int i, j, k, l, m, n;
};

Entry work_through(int box, int j)
{
    int b[7] = {};
    for (int t = 1; t <= 6; ++t)
        b[t] = (j >> (t - 1)) & 1;
    int const k = 32 * b[1] + 16 * b[2] + 8 * b[3] + 4 * b[4] + 2 * b[5] + b[6];
    int const row = 2 * b[1] + b[6];
    int const column = 8 * b[2] + 4 * b[3] + 2 * b[4] + b[5];
    int const m = printed::s[box][row][column];
    int const n = ((m >> 3) & 1) | (((m >> 2) & 1) << 1) | (((m >> 1) & 1) << 2) | ((m & 1) << 3);
    return {box, j, k, 16 * row + column, m, n};
}

std::string trace_line(Entry const &e)
{
    char buf[96];
    std::snprintf(buf, sizeof buf, "i = %d, j = %d, k = %d, l = %d, m = %d, n = %d",
                  e.i, e.j, e.k, e.l, e.m, e.n);
    return buf;
}

// Entries worked by hand: box, index, and the values on the way.
std::vector<Entry> const telling = {
    {0, 0, 0, 0, 14, 7},   {0, 1, 32, 32, 4, 2},  {0, 2, 16, 8, 3, 12},
    {0, 3, 48, 40, 15, 15}, {0, 32, 1, 16, 0, 0}, {0, 63, 63, 63, 13, 11},
    {3, 21, 42, 37, 11, 13}, {5, 42, 21, 26, 13, 11}, {7, 0, 0, 0, 13, 11},
    {7, 62, 31, 31, 2, 4},  {7, 63, 63, 63, 11, 13},
};

Generated generate(std::vector<std::string> const &switches = {}, RunOptions const &options = {})
{
    return run_generator(DESGEN_BOXGEN, "boxgen", "s_adj.h", switches, {}, options);
}

TEST(BoxgenTable, IsTheStandardBoxReindexed)
{
    for (int box = 0; box < 8; ++box)
        for (int j = 0; j < 64; ++j)
            EXPECT_EQ(S_adj[box][j], work_through(box, j).n) << "box " << box << " index " << j;

    for (Entry const &e : telling) {
        Entry const worked = work_through(e.i, e.j);
        EXPECT_EQ(trace_line(worked), trace_line(e));
        EXPECT_EQ(S_adj[e.i][e.j], e.n) << "box " << e.i << " index " << e.j;
    }
}

TEST(BoxgenTable, EachRowPairHoldsEveryValueOnce)
{
    for (int box = 0; box < 8; ++box) {
        for (int ends = 0; ends < 4; ++ends) {
            // Bits 0 and 5 of the index fixed, bits 1 to 4 running.
            std::set<int> values;
            for (int middle = 0; middle < 16; ++middle) {
                int const j = (ends & 1) | (middle << 1) | ((ends >> 1) << 5);
                EXPECT_LE(S_adj[box][j], 15);
                values.insert(S_adj[box][j]);
            }
            EXPECT_EQ(values.size(), 16U) << "box " << box << " bits 0 and 5 = " << ends;
        }
    }
}

TEST(BoxgenOutput, WritesTheTableLineByLine)
{
    Generated const run = generate();
    EXPECT_EQ(run.result.status, 0);
    EXPECT_EQ(run.result.out, "");
    EXPECT_EQ(run.result.err, "") << "no trace without a switch";
    std::string const &text = run.file;
    ASSERT_GE(text.size(), 4U);
    EXPECT_EQ(text.substr(text.size() - 4), "\n};\n");

    std::vector<std::string> const lines = lines_of(text);
    ASSERT_EQ(lines.size(), 44U) << "the banner and 43 lines";
    EXPECT_EQ(lines[0], banner);
    EXPECT_EQ(lines[1], "static unsigned char const S_adj[8][64] = {    /* adjusted */");
    EXPECT_EQ(lines[1].size(), 61U);
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(lines[3], "");
    EXPECT_EQ(lines[43], "};");

    // Rows 0 to 3 of box b are lines 4 + 5b to 7 + 5b, each entry "%2d" and
    // followed by ", " except the very last; an empty line after each box but
    // the last.
    for (int box = 0; box < 8; ++box) {
        for (int row = 0; row < 4; ++row) {
            std::string expected;
            for (int c = 0; c < 16; ++c) {
                char field[8];
                std::snprintf(field, sizeof field, "%2d", S_adj[box][16 * row + c]);
                expected += field;
                if (!(box == 7 && row == 3 && c == 15))
                    expected += ", ";
            }
            std::size_t const l = static_cast<std::size_t>(4 + 5 * box + row);
            EXPECT_EQ(lines[l], expected) << "line " << l;
            EXPECT_EQ(lines[l].size(), l == 42 ? 62U : 64U) << "line " << l;
        }
        if (box < 7) {
            EXPECT_EQ(lines[static_cast<std::size_t>(8 + 5 * box)], "") << "after box " << box;
        }
    }

    // Rows as they must read, independent of the compiled table.
    EXPECT_EQ(lines[4], " 7,  2, 12, 15,  4, 11, 10, 12, 11,  7,  6,  9, 13,  4,  0, 10, ");
    EXPECT_EQ(lines[7], "15,  3,  6, 13,  4,  9, 10,  0,  2,  4, 13,  7,  8, 14,  1, 11, ");
    EXPECT_EQ(lines[39], "11, 14,  5,  0,  6,  9, 10, 15,  1,  2, 12,  5, 13,  7,  3, 10, ");
    EXPECT_EQ(lines[42], "15,  8, 10,  3, 12,  5,  7, 10,  1, 14, 13,  0,  2, 11,  4, 13");
}

TEST(BoxgenOutput, FileIsTheOneTheBuildCompiledIn)
{
    EXPECT_EQ(generate().file, read_generated("s_adj.h"));
}

TEST(BoxgenTrace, WritesOneLinePerEntryOnStandardError)
{
    std::string const plain = generate().file;
    std::string expected;
    for (int box = 0; box < 8; ++box)
        for (int j = 0; j < 64; ++j)
            expected += trace_line(work_through(box, j)) + "\n";

    std::vector<std::vector<std::string>> const cases = {{"-d"}, {"-debug"}, {"-debug", "-d"}};
    for (auto const &switches : cases) {
        SCOPED_TRACE(switches.size() == 1 ? switches[0] : "-debug -d");
        Generated const run = generate(switches);
        EXPECT_EQ(run.result.status, 0);
        EXPECT_EQ(run.result.out, "") << "nothing on standard output";
        EXPECT_EQ(run.file, plain) << "the trace changes nothing in the file";

        std::string const &err = run.result.err;
        ASSERT_FALSE(err.empty());
        EXPECT_EQ(err.back(), '\n');
        std::vector<std::string> const lines = lines_of(err);
        ASSERT_EQ(lines.size(), 512U);
        EXPECT_EQ(lines.front(), "i = 0, j = 0, k = 0, l = 0, m = 14, n = 7");
        EXPECT_EQ(lines.back(), "i = 7, j = 63, k = 63, l = 63, m = 11, n = 13");
        for (Entry const &e : telling)
            EXPECT_EQ(lines[static_cast<std::size_t>(64 * e.i + e.j)], trace_line(e));
        EXPECT_EQ(err, expected) << "every line, in box and index order";
    }
}

// The driver gives a descriptor among 0, 1 and 2 that is closed at start to
// /dev/null before it opens the file, so the file never takes its place.
TEST(BoxgenTrace, NeverLandsInTheFileWhenAStandardDescriptorIsClosed)
{
    std::string const plain = generate().file;
    std::string const trace = generate({"-d"}).result.err;
    struct Case {
        char const *label;
        std::vector<int> closed;
    };
    std::vector<Case> const cases = {
        {"standard error closed", {2}},
        {"standard input closed", {0}},
        {"all three closed", {0, 1, 2}},
    };
    for (auto const &c : cases) {
        SCOPED_TRACE(c.label);
        RunOptions options;
        options.close_fds = c.closed;
        Generated const run = generate({"-d"}, options);
        EXPECT_EQ(run.result.status, 0);
        EXPECT_EQ(run.file, plain);
        bool const err_closed = std::find(c.closed.begin(), c.closed.end(), 2) != c.closed.end();
        EXPECT_EQ(run.result.err, err_closed ? "" : trace);
        EXPECT_EQ(run.result.out, "");
    }
}

} // namespace
