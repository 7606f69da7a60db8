// The known digests that every build checks the fragments against
// (cmake/fragments.sha256, installed as share/desgen/fragments.sha256):
// one line per fragment in sha256sum's format, in the generators' order,
// each the SHA-256 (nettle's, independent of the build's) of this build's
// fragment, which the other tests prove right.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "generator_table.h"
#include "nettle_sha256.h"
#include "run_program.h"

namespace {

using desgen_test::lines_of;
using desgen_test::read_file;
using desgen_test::read_generated;

TEST(FragmentDigests, AreThoseOfTheFragmentsInSha256sumFormat)
{
    std::vector<std::string> files;
    for (desgen_test::GeneratorRow const &row : desgen_test::generator_table)
        files.push_back(row.fragment);
    std::string const text = read_file(DESGEN_FRAGMENT_DIGESTS);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n') << "the last line has no line break";
    std::vector<std::string> const lines = lines_of(text);
    ASSERT_EQ(lines.size(), files.size()) << text;
    for (std::size_t i = 0; i < files.size(); ++i)
        EXPECT_EQ(lines[i], nettle_sha256(read_generated(files[i])) + "  " + files[i]);
}

} // namespace
