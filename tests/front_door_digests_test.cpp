// The front door's reading of the known digests (read_digests): the lines
// sha256sum writes, in either of its modes and with either line end, each
// digest kept in lower case, and the line number of the first line that is
// no digest line.
#include <cctype>
#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "digests.h"

namespace {

char const *const digests_fragments[generator_count] = {"key_perm.h", "s_adj.h", "odd_parity.h",
                                                        "ip.inc",     "fp.inc",  "p.inc"};

// A digest of its own for each fragment (`turn` another set of them), in
// lower-case hex with letters among the digits.
std::string digests_sample(int fragment, int turn = 0)
{
    static char const digits[] = "0123456789abcdef";
    std::string hex;
    for (int k = 0; k < 64; ++k)
        hex += digits[(k * 7 + fragment * 5 + turn * 3) % 16];
    return hex;
}

std::string digests_line(int fragment, char const *between = "  ", char const *end = "\n", bool upper = false)
{
    std::string hex = digests_sample(fragment);
    for (char &c : hex)
        c = upper ? char(std::toupper(static_cast<unsigned char>(c))) : c;
    return hex + between + digests_fragments[fragment] + end;
}

// The six lines, as sha256sum writes them by default, with -b ("*"), or
// with CR LF line ends.
std::string digests_six(char const *between = "  ", char const *end = "\n", bool upper = false)
{
    std::string text;
    for (int i = 0; i < generator_count; ++i)
        text += digests_line(i, between, end, upper);
    return text;
}

// The six lines with that of `fragment` replaced by `line`.
std::string digests_six_but(int fragment, std::string const &line)
{
    std::string text;
    for (int i = 0; i < generator_count; ++i)
        text += i == fragment ? line : digests_line(i);
    return text;
}

char const *digests_how(int how)
{
    return how == digests_reading::read ? "read" : how == digests_reading::bad_line ? "bad_line" : "missing";
}

struct DigestsCase {
    char const *what;
    std::string text;
    int how;  // digests_reading::read, bad_line or missing
    int line;
    int fragment;
    std::string schedgen_digest = digests_sample(0);  // read: what key_perm.h's must be
};

TEST(FrontDoorDigests, ReadsDigestLinesAndRefusesOthersByLine)
{
    std::string const nul(1, '\0');
    std::string const six = digests_six();
    DigestsCase const cases[] = {
        {"sha256sum's lines", six, digests_reading::read, 0, -1},
        {"sha256sum -b's lines", digests_six(" *"), digests_reading::read, 0, -1},
        {"upper-case hex, lowered", digests_six("  ", "\n", true), digests_reading::read, 0, -1},
        {"CR LF line ends", digests_six("  ", "\r\n"), digests_reading::read, 0, -1},
        {"no line end after the last line", six.substr(0, six.size() - 1), digests_reading::read, 0, -1},
        {"blank lines, LF and CR LF", "\n" + digests_line(0) + "\r\n\n" + digests_six_but(0, "") + "\n",
         digests_reading::read, 0, -1},
        {"a line of another file, passed over", digests_sample(0, 1) + "  other.h\n" + six, digests_reading::read,
         0, -1},
        {"a later line of a fragment wins", six + digests_sample(0, 1) + "  key_perm.h\n", digests_reading::read,
         0, -1, digests_sample(0, 1)},
        {"63 hex digits", digests_six_but(2, digests_line(2).substr(1)),
         digests_reading::bad_line, 3, -1},
        {"a byte that is no hex digit", "\n\n" + std::string(63, 'a') + "g  key_perm.h\n" + six,
         digests_reading::bad_line, 3, -1},
        {"one blank before the file", six + digests_sample(1) + " s_adj.h\n", digests_reading::bad_line, 7, -1},
        {"another byte before the file", six + digests_sample(1) + " -s_adj.h\n", digests_reading::bad_line, 7, -1},
        {"no file", six + digests_sample(1) + "  \n", digests_reading::bad_line, 7, -1},
        {"a line of blanks", six + "  \r\n", digests_reading::bad_line, 7, -1},
        {"a NUL and text after it in a file name, CR LF", digests_six("  ", "\r\n") + "\r\n" + digests_sample(3, 1) +
                                                              "  ip.inc" + nul + "junk\r\n",
         digests_reading::bad_line, 8, -1},
        {"a NUL and text after it on a line", six + nul + "junk\n", digests_reading::bad_line, 7, -1},
        {"no line of fp.inc", digests_six_but(4, ""),
         digests_reading::missing, 0, 4},
        {"nothing", "", digests_reading::missing, 0, 0},
    };
    for (auto const &c : cases) {
        SCOPED_TRACE(c.what);
        // Exactly the text's bytes, so that a read past them shows under
        // AddressSanitizer.
        std::vector<char> const bytes(c.text.begin(), c.text.end());
        known_digests known;
        digests_reading const got = read_digests(bytes.data(), bytes.size(), &known);
        EXPECT_STREQ(digests_how(got.how), digests_how(c.how));
        if (int(got.how) != c.how)
            continue;
        if (c.how == digests_reading::bad_line) {
            EXPECT_EQ(got.line, c.line);
        }
        if (c.how == digests_reading::missing) {
            EXPECT_EQ(got.fragment, c.fragment);
            EXPECT_STREQ(known.of[c.fragment], "");
        }
        if (c.how != digests_reading::read)
            continue;
        EXPECT_EQ(known.of[0], c.schedgen_digest);
        for (int i = 1; i < generator_count; ++i)
            EXPECT_EQ(known.of[i], digests_sample(i)) << digests_fragments[i];
    }
}

} // namespace
