// The text of a Windows generator as the digests count it (crlf_as_lf in
// support/sha256.cpp): each CR LF made LF, in place, any other CR kept,
// and no byte past the text's end looked at.
#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sha256.h"

namespace {

struct CrlfCase {
    std::string text;
    std::string as_lf;
    // The bytes given, where fewer than the text's: the rest lies beyond
    // the end, and must not count.
    std::size_t size = std::string::npos;
};

TEST(FrontDoorCrlf, MakesEachCrLfAnLfAndKeepsEveryOtherCr)
{
    CrlfCase const cases[] = {
        {"", ""},
        {"a\r\nb\r\n", "a\nb\n"},
        {"\r\n\r\n", "\n\n"},
        {"a\nb", "a\nb"},
        {"a\rb\r", "a\rb\r"},
        {"\r\r\n", "\r\n"},
        {"a\r\n\r", "a\n\r"},
        {"\n\r", "\n\r"},
        // A text that ends in CR, an LF after it in memory.
        {"a\r\n", "a\r", 2},
        {"\r\n", "\r", 1},
    };
    for (auto const &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text) +
                     (c.size < c.text.size() ? ", its first " + std::to_string(c.size) + " bytes" : ""));
        // Exactly the text's bytes: where the text is all of them, a read
        // past its end shows under AddressSanitizer.
        std::vector<char> bytes(c.text.begin(), c.text.end());
        std::size_t const size = std::min(c.size, bytes.size());
        std::size_t const n = crlf_as_lf(bytes.data(), size);
        EXPECT_EQ(std::string(bytes.data(), n), c.as_lf);
        EXPECT_EQ(std::string(bytes.begin() + std::ptrdiff_t(size), bytes.end()), c.text.substr(size))
            << "a byte past the end changed";
    }
}

} // namespace
