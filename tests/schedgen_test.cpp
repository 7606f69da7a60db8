// schedgen: the generated key_perm[16][48] table, checked as the DES key
// schedule it stands for, line by line as text, and its debug trace.
#include "plain_key_schedule.h"
#include "printed_tables.h"
#include "run_program.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// The generated table initialises its rows from one flat list of values,
// without inner braces, which clang's -Wmissing-braces reports.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-braces"
#include "key_perm.h"
#pragma GCC diagnostic pop

using namespace desgen_test;

namespace {

// The plain key schedule from the printed tables.
Subkeys printed_key_schedule(std::uint64_t key)
{
    return plain_key_schedule(key, printed::pc1, printed::shifts, printed::pc2);
}

// The subkeys picked straight out of the key through key_perm.  The key is
// eight bytes, the first byte being the most significant of `key`; bit n of
// the implementation numbering is bit n % 8, from the least significant end,
// of byte n / 8.
Subkeys subkeys_by_key_perm(std::uint64_t key)
{
    std::array<unsigned, 8> bytes{};
    for (int i = 0; i < 8; ++i)
        bytes[static_cast<std::size_t>(i)] = static_cast<unsigned>((key >> (56 - 8 * i)) & 0xFFU);
    Subkeys subkeys{};
    for (int r = 0; r < 16; ++r) {
        std::uint64_t k = 0;
        for (int b = 0; b < 48; ++b) {
            int const n = key_perm[r][b];
            k = (k << 1) | ((bytes[static_cast<std::size_t>(n / 8)] >> (n % 8)) & 1U);
        }
        subkeys[static_cast<std::size_t>(r)] = k;
    }
    return subkeys;
}

// Runs schedgen with the switches, the file name standing at `name_at` among them.
Generated generate(std::vector<std::string> const &switches = {}, std::size_t name_at = 0,
                   RunOptions const &options = {})
{
    auto const at = switches.begin() + static_cast<std::ptrdiff_t>(std::min(name_at, switches.size()));
    return run_generator(DESGEN_SCHEDGEN, "schedgen", "key_perm.h", {switches.begin(), at}, {at, switches.end()},
                         options);
}

std::string format_row(std::vector<int> const &values, char const *format)
{
    std::string row;
    char buf[16];
    for (int v : values) {
        std::snprintf(buf, sizeof buf, format, v);
        row += buf;
    }
    return row;
}

// The trace as it should read, from the printed PC-1 and shifts: the halves
// hold the implementation's 1-based numbers of the key bits.
std::string expected_trace()
{
    auto implementation_number = [](int n) { return 8 * ((n - 1) / 8) + 8 - ((n - 1) % 8); };
    std::vector<int> c, d;
    for (int i = 0; i < 28; ++i) {
        c.push_back(implementation_number(printed::pc1[i]));
        d.push_back(implementation_number(printed::pc1[i + 28]));
    }
    auto body = [&]() {
        std::string text = "\nC array";
        for (int r = 0; r < 4; ++r)
            text += "\n" + format_row({c.begin() + 7 * r, c.begin() + 7 * r + 7}, "%d, ");
        text += "\n\nD array";
        for (int r = 0; r < 4; ++r)
            text += "\n" + format_row({d.begin() + 7 * r, d.begin() + 7 * r + 7}, "%d, ");
        return text + "\n */";
    };
    std::string trace;
    for (int n = 1; n <= 16; ++n) {
        int const s = printed::shifts[n - 1];
        trace += "/* DEBUG-- start iteration = " + std::to_string(n) + "  shifts = " + std::to_string(s) + body();
        std::rotate(c.begin(), c.begin() + s, c.end());
        std::rotate(d.begin(), d.begin() + s, d.end());
        trace += "/* DEBUG:\n * after shifts, iteration = " + std::to_string(n) + "  shifts = " +
                 std::to_string(s) + body();
    }
    return trace;
}

TEST(SchedgenTable, GivesTheSubkeysOfTheWorkedExample)
{
    // K1 to K16 of the standard's worked example key 133457799BBCDFF1.
    Subkeys const expected = {
        0x1B02EFFC7072, 0x79AED9DBC9E5, 0x55FC8A42CF99, 0x72ADD6DB351D,
        0x7CEC07EB53A8, 0x63A53E507B2F, 0xEC84B7F618BC, 0xF78A3AC13BFB,
        0xE0DBEBEDE781, 0xB1F347BA464F, 0x215FD3DED386, 0x7571F59467E9,
        0x97C5D1FABA41, 0x5F43B7F2E73A, 0xBF918D3D3F0A, 0xCB3D8B0E17F5,
    };
    std::uint64_t const key = 0x133457799BBCDFF1;
    ASSERT_EQ(printed_key_schedule(key), expected) << "the reference schedule itself";
    Subkeys const picked = subkeys_by_key_perm(key);
    for (std::size_t r = 0; r < 16; ++r)
        EXPECT_EQ(picked[r], expected[r]) << "K" << r + 1;
}

TEST(SchedgenTable, EqualsThePlainKeyScheduleForRandomKeys)
{
    std::mt19937_64 random(20240611);
    for (int t = 0; t < 4000; ++t) {
        std::uint64_t const key = random();
        ASSERT_EQ(subkeys_by_key_perm(key), printed_key_schedule(key)) << std::hex << "key " << key;
    }
    // Every single key bit, alone, reaches exactly the subkey places it should.
    for (int bit = 0; bit < 64; ++bit) {
        std::uint64_t const key = std::uint64_t{1} << bit;
        ASSERT_EQ(subkeys_by_key_perm(key), printed_key_schedule(key)) << "key bit " << 64 - bit;
    }
}

TEST(SchedgenTable, RowsHoldDistinctNonParityKeyBits)
{
    for (int r = 0; r < 16; ++r) {
        std::set<int> seen;
        for (int b = 0; b < 48; ++b) {
            int const n = key_perm[r][b];
            EXPECT_GE(n, 1) << "row " << r << " entry " << b;
            EXPECT_LE(n, 63) << "row " << r << " entry " << b;
            EXPECT_NE(n % 8, 0) << "row " << r << " entry " << b << " is a parity bit";
            seen.insert(n);
        }
        EXPECT_EQ(seen.size(), 48U) << "row " << r;
    }
}

TEST(SchedgenOutput, WritesTheTableLineByLine)
{
    Generated const run = generate();
    EXPECT_EQ(run.result.status, 0);
    EXPECT_EQ(run.result.out, "") << "no trace without a switch";
    EXPECT_EQ(run.result.err, "");
    std::string const &text = run.file;
    ASSERT_GE(text.size(), 4U);
    EXPECT_EQ(text.substr(text.size() - 4), "\n};\n");

    std::vector<std::string> const lines = lines_of(text);
    ASSERT_EQ(lines.size(), 100U) << "the banner and 99 lines";
    EXPECT_EQ(lines[0], banner);
    EXPECT_EQ(lines[1], "static int const key_perm[16][48] = {");
    EXPECT_EQ(lines[2], "    /* ks permutation iteration =  1 */");
    EXPECT_EQ(lines[99], "};");

    // Line m (1 to 6) of iteration n is line 6n - 4 + m of the fragment: four
    // blanks and the iteration's numbers 8m - 7 to 8m, each followed by ", ";
    // line 6 carries the next iteration's comment, except in iteration 16,
    // whose very last number ends the list.
    for (int n = 1; n <= 16; ++n) {
        for (int m = 1; m <= 6; ++m) {
            std::vector<int> values(&key_perm[n - 1][8 * (m - 1)], &key_perm[n - 1][8 * m]);
            std::string expected = "    " + format_row(values, "%d, ");
            if (n == 16 && m == 6) {
                expected.resize(expected.size() - 2);
            } else if (m == 6) {
                char comment[64];
                std::snprintf(comment, sizeof comment, "    /* ks permutation iteration = %2d */", n + 1);
                expected += comment;
            }
            EXPECT_EQ(lines[static_cast<std::size_t>(6 * n - 4 + m)], expected)
                << "line " << 6 * n - 4 + m << ": iteration " << n << ", line " << m;
        }
    }

    // A few lines as they must read, independent of the compiled table.
    EXPECT_EQ(lines[3], "    14, 53, 38, 60, 55, 23, 39, 63, ");
    EXPECT_EQ(lines[8], "    9, 20, 43, 10, 11, 58, 49, 25,     /* ks permutation iteration =  2 */");
    EXPECT_EQ(lines[9], "    6, 45, 30, 52, 47, 15, 31, 55, ");
    EXPECT_EQ(lines[51], "    63, 39, 52, 46, 6, 37, 53, 14, ");
    EXPECT_EQ(lines[56].substr(lines[56].size() - 39), "    /* ks permutation iteration = 10 */");
    EXPECT_EQ(lines[93], "    22, 61, 46, 5, 63, 31, 47, 36, ");
    EXPECT_EQ(lines[98], "    17, 28, 51, 18, 19, 1, 57, 33");

    // The comments stand where they should and nowhere else; 767 separators.
    for (std::size_t l = 1; l < lines.size(); ++l) {
        bool const has_comment = lines[l].find("/*") != std::string::npos;
        bool const should = l == 2 || (l >= 8 && l <= 92 && (l - 8) % 6 == 0);
        EXPECT_EQ(has_comment, should) << "line " << l;
    }
    std::size_t separators = 0;
    for (std::size_t p = text.find(", "); p != std::string::npos; p = text.find(", ", p + 1))
        ++separators;
    EXPECT_EQ(separators, 16U * 48U - 1U);
}

TEST(SchedgenOutput, FileIsTheOneTheBuildCompiledIn)
{
    Generated const run = generate();
    EXPECT_EQ(run.file, read_generated("key_perm.h"));
}

struct TraceCase {
    char const *label;
    std::vector<std::string> switches;
    std::size_t name_at;
};

TEST(SchedgenTrace, DumpsTheHalvesOnStandardOutput)
{
    std::string const plain = generate().file;
    std::string const expected = expected_trace();
    std::string const start_1 =
        "/* DEBUG-- start iteration = 1  shifts = 1"
        "\nC array"
        "\n64, 56, 48, 40, 32, 24, 16, "
        "\n8, 63, 55, 47, 39, 31, 23, "
        "\n15, 7, 62, 54, 46, 38, 30, "
        "\n22, 14, 6, 61, 53, 45, 37, "
        "\n\nD array"
        "\n58, 50, 42, 34, 26, 18, 10, "
        "\n2, 59, 51, 43, 35, 27, 19, "
        "\n11, 3, 60, 52, 44, 36, 28, "
        "\n20, 12, 4, 29, 21, 13, 5, "
        "\n */";
    std::string const after_1_head = "/* DEBUG:\n * after shifts, iteration = 1  shifts = 1\nC array\n56, 48, ";

    std::vector<TraceCase> const cases = {
        {"-d before the name", {"-d"}, 1},
        {"-debug -d", {"-debug", "-d"}, 2},
        {"-debug after the name", {"-debug"}, 0},
    };
    for (auto const &c : cases) {
        SCOPED_TRACE(c.label);
        Generated const run = generate(c.switches, c.name_at);
        EXPECT_EQ(run.result.status, 0);
        EXPECT_EQ(run.result.err, "");
        EXPECT_EQ(run.file, plain) << "the trace changes nothing in the file";

        std::string const &out = run.result.out;
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 400);
        ASSERT_FALSE(out.empty());
        EXPECT_NE(out.back(), '\n') << "no line break after the last dump";
        std::vector<std::size_t> starts;
        for (std::size_t p = out.find("/* DEBUG"); p != std::string::npos; p = out.find("/* DEBUG", p + 1))
            starts.push_back(p);
        ASSERT_EQ(starts.size(), 32U) << "two dumps per iteration";
        starts.push_back(out.size());
        EXPECT_EQ(out.substr(0, starts[1]), start_1);
        EXPECT_EQ(out.compare(starts[1], after_1_head.size(), after_1_head), 0);

        // After the 28 places of rotation the halves are back where they started.
        std::string const start_1_body = out.substr(out.find("\nC array"), starts[1] - out.find("\nC array"));
        std::string const after_16 = out.substr(starts[31]);
        EXPECT_EQ(after_16.substr(0, after_16.find("\nC array")),
                  "/* DEBUG:\n * after shifts, iteration = 16  shifts = 1");
        EXPECT_EQ(after_16.substr(after_16.find("\nC array")), start_1_body);

        EXPECT_EQ(out, expected) << "every dump";
    }
}

struct ClosedCase {
    char const *label;
    std::vector<int> closed;
};

// The driver gives a descriptor among 0, 1 and 2 that is closed at start to
// /dev/null before it opens the file, so the file never takes its place.
TEST(SchedgenTrace, NeverLandsInTheFileWhenAStandardDescriptorIsClosed)
{
    std::string const plain = generate().file;
    std::string const trace = generate({"-d"}).result.out;
    std::vector<ClosedCase> const cases = {
        {"standard output closed", {1}},
        {"standard input closed", {0}},
        {"all three closed", {0, 1, 2}},
    };
    for (auto const &c : cases) {
        SCOPED_TRACE(c.label);
        RunOptions options;
        options.close_fds = c.closed;
        Generated const run = generate({"-d"}, 1, options);
        EXPECT_EQ(run.result.status, 0);
        EXPECT_EQ(run.file, plain);
        bool const out_closed = std::find(c.closed.begin(), c.closed.end(), 1) != c.closed.end();
        EXPECT_EQ(run.result.out, out_closed ? "" : trace);
        EXPECT_EQ(run.result.err, "");
    }
}

} // namespace
