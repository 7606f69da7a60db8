// The front door's test of a generator's answer to a run without
// arguments (has_usage_line): the usage line anywhere at a line's start,
// whatever the generator's name, with an LF, a CR LF or the text's end
// after it.
#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "usage_line.h"

namespace {

struct UsageCase {
    std::string text;
    bool usage;
    // The bytes looked at, where fewer than the text's: the rest lies
    // beyond the end given.
    std::size_t size = std::string::npos;
};

TEST(FrontDoorUsageLine, FindsTheUsageLineAtALinesStart)
{
    UsageCase const cases[] = {
        {"usage: schedgen [-debug] filename\n", true},
        {"usage: schedgen.exe [-debug] filename\r\n", true},
        {"usage: Z:\\bin\\schedgen.exe [-debug] filename\r\n", true},
        {"usage: schedgen [-debug] filename", true},
        {"usage: s [-debug] filename\n", true},
        {"schedgen: no file named\nusage: schedgen [-debug] filename\n", true},
        {"schedgen: no file named\r\nusage: schedgen.exe [-debug] filename\r\n", true},
        {"\nusage: schedgen [-debug] filename\n\n", true},
        {"usage: schedgen [-debug] filename\nmore\n", true},
        {"", false},
        {"\n", false},
        {"usage:  [-debug] filename\n", false},
        {"usage: [-debug] filename\n", false},
        {"schedgen: usage: schedgen [-debug] filename\n", false},
        {" usage: schedgen [-debug] filename\n", false},
        {"Usage: schedgen [-debug] filename\n", false},
        {"usage: schedgen [-debug] filename extra\n", false},
        {"usage: schedgen [-debug] filenam\n", false},
        {"usage: schedgen [-debug]\nfilename\n", false},
        {"usage: schedgen [-debug] filename\n", false, 32},
        {"usage: schedgen [-debug] filename\n", true, 33},
    };
    for (auto const &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text) +
                     (c.size < c.text.size() ? ", its first " + std::to_string(c.size) + " bytes" : ""));
        // Exactly the bytes looked at, so that a read past them shows under
        // AddressSanitizer.
        std::vector<char> const bytes(c.text.begin(), c.text.begin() + std::min(c.size, c.text.size()));
        EXPECT_EQ(has_usage_line(bytes.data(), bytes.size()), c.usage);
    }
}

} // namespace
