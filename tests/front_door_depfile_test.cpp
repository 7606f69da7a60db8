// The front door's --depfile text (format_depfile): the stamp as the
// target, each file once as a prerequisite and once as an empty rule, each
// name escaped as GNU make and Ninja read it; a name that cannot be
// written so is refused, and so is a text that does not fit.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "depfile.h"

namespace {

struct DepfileCase {
    std::string target;
    std::vector<std::string> prerequisites;
    std::string text;  // or, where refused, the reason
    bool refused = false;
};

std::string format(DepfileCase const &c, std::size_t size, std::string *why)
{
    std::vector<char const *> names;
    for (std::string const &p : c.prerequisites)
        names.push_back(p.c_str());
    std::vector<char> text(size);
    char reason[256] = "";
    std::size_t const n =
        format_depfile(c.target.c_str(), names.data(), int(names.size()), text.data(), size, reason, sizeof reason);
    *why = reason;
    return n == 0 ? std::string() : std::string(text.data(), n);
}

TEST(FrontDoorDepfile, WritesEachFileOnceAsMakeAndNinjaReadIt)
{
    DepfileCase const cases[] = {
        {"stamp", {"/b/schedgen", "/d/fragments.sha256"},
         "stamp: \\\n /b/schedgen \\\n /d/fragments.sha256\n\n/b/schedgen:\n\n/d/fragments.sha256:\n"},
        {"out/stamp", {}, "out/stamp:\n"},
        {"s", {"/a", "/b", "/a"}, "s: \\\n /a \\\n /b\n\n/a:\n\n/b:\n"},
        {"my stamp", {"/my bin/x"}, "my\\ stamp: \\\n /my\\ bin/x\n\n/my\\ bin/x:\n"},
        {"s", {"/a#b$c:d"}, "s: \\\n /a\\#b$$c\\:d\n\n/a\\#b$$c\\:d:\n"},
        // Before a space, backslashes double and one more takes the space.
        {"s", {"/a\\ b", "/a\\\\ b"}, "s: \\\n /a\\\\\\ b \\\n /a\\\\\\\\\\ b\n\n/a\\\\\\ b:\n\n/a\\\\\\\\\\ b:\n"},
        // A backslash before anything else stands as it is.
        {"s", {"C:\\bin\\x.exe"}, "s: \\\n C\\:\\bin\\x.exe\n\nC\\:\\bin\\x.exe:\n"},
        // '%' takes a backslash where it is a rule's target, make's pattern.
        {"s", {"/a%b"}, "s: \\\n /a%b\n\n/a\\%b:\n"},
        {"s", {"/\xc3\xa9t\xc3\xa9/x"}, "s: \\\n /\xc3\xa9t\xc3\xa9/x\n\n/\xc3\xa9t\xc3\xa9/x:\n"},
        {"a\nb", {"/x"}, "the depfile cannot name a\\nb: it holds a line end", true},
        {"s", {"/x", "/a\nb"}, "the depfile cannot name /a\\nb: it holds a line end", true},
        {"s", {"/a\rb"}, "the depfile cannot name /a\\rb: it holds a line end", true},
        {"s", {"/a\tb"}, "the depfile cannot name /a\\tb: it holds a tab", true},
        {"s", {"/a\\#b"}, "the depfile cannot name /a\\#b: it holds a backslash before '#', ':' or '%', or at its end",
         true},
        {"s", {"/a\\:b"}, "the depfile cannot name /a\\:b: it holds a backslash before '#', ':' or '%', or at its end",
         true},
        {"s", {"/a\\%b"}, "the depfile cannot name /a\\%b: it holds a backslash before '#', ':' or '%', or at its end",
         true},
        {"s", {"/a\\"}, "the depfile cannot name /a\\: it holds a backslash before '#', ':' or '%', or at its end",
         true},
        {"s%", {"/x"}, "the depfile cannot name s%: it holds a '%', which make takes for a pattern in a target", true},
    };
    for (DepfileCase const &c : cases) {
        SCOPED_TRACE(c.target + " <- " + (c.prerequisites.empty() ? "" : c.prerequisites.back()));
        std::string why;
        std::string const text = format(c, 4096, &why);
        if (c.refused) {
            EXPECT_EQ(text, "");
            EXPECT_EQ(why, c.text);
        } else {
            EXPECT_EQ(text, c.text);
        }
    }
}

TEST(FrontDoorDepfile, RefusesATextThatDoesNotFit)
{
    DepfileCase const c {"stamp", {"/b/schedgen"}, ""};
    std::string why;
    std::string const whole = format(c, 4096, &why);
    ASSERT_FALSE(whole.empty());
    // The text and its terminator fit exactly; one byte less does not.
    EXPECT_EQ(format(c, whole.size() + 1, &why), whole);
    EXPECT_EQ(format(c, whole.size(), &why), "");
    EXPECT_EQ(why, "the depfile's text is too long");
    EXPECT_EQ(format(c, 0, &why), "");
}

} // namespace
