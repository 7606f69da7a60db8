// The new file's name, written into a buffer of a given size: it fits
// exactly or is refused, never written past the buffer's end.  Each buffer
// here is an allocation of exactly its size, so that in the sanitized build
// a write past it fails the test.
#include "temporary_name.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace {

// The buffer's size as a path buffer has it (PATH_MAX on Linux), and the
// longest output name a file system allows.
std::size_t const size = 4096;
std::size_t const longest = 255;

// Whether `name` is a dot, `part`, a dot, six letters or digits and ".tmp".
bool is_name_of(std::string const &name, std::string const &part)
{
    std::string const head = "." + part + ".";
    if (name.size() != head.size() + 6 + 4 || name.compare(0, head.size(), head) != 0 ||
        name.compare(head.size() + 6, 4, ".tmp") != 0)
        return false;
    for (std::size_t i = head.size(); i < head.size() + 6; ++i) {
        char const c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

// Folder lengths around the last that leaves room for the longest name:
// the folder, a dot, 243 bytes of the name, a dot, six letters and digits,
// ".tmp" and the terminator.
TEST(TemporaryName, FitsExactlyOrIsRefusedAtTheEndOfTheBuffer)
{
    std::size_t const name_room = 1 + temporary_name_part_max + 1 + 6 + 4 + 1;
    for (std::size_t folder = size - name_room - 3; folder <= size - name_room + 3; ++folder) {
        SCOPED_TRACE("folder of " + std::to_string(folder) + " bytes");
        std::string const output = std::string(folder - 1, 'f') + "/" + std::string(longest, 'n');
        std::unique_ptr<char[]> const buffer(new char[size]);
        std::uint64_t seed = 1;
        bool const fits = temporary_name(buffer.get(), size, output.c_str(), folder, seed);
        EXPECT_EQ(fits, folder + name_room <= size);
        if (!fits) {
            EXPECT_EQ(seed, 1U) << "drawn for a name that was not written";
            continue;
        }
        std::string const name(buffer.get());
        EXPECT_EQ(name.size() + 1, folder + name_room);
        EXPECT_EQ(name.substr(0, folder), output.substr(0, folder));
        EXPECT_TRUE(is_name_of(name.substr(folder), std::string(temporary_name_part_max, 'n'))) << name.substr(folder);
    }
}

// A name shorter than the longest part is repeated whole; the name part is
// cut at 243 bytes from 243 bytes on; successive draws from one seed give
// different names, and the same seed the same name.
TEST(TemporaryName, RepeatsTheNameUpTo243Bytes)
{
    for (std::size_t const length : {1U, 100U, 242U, 243U, 244U, 255U, 1000U}) {
        SCOPED_TRACE("a name of " + std::to_string(length) + " bytes");
        std::string const output = "dir/" + std::string(length, 'x');
        std::size_t const part = length < temporary_name_part_max ? length : temporary_name_part_max;
        std::size_t const exact = 4 + 1 + part + 1 + 6 + 4 + 1;
        std::unique_ptr<char[]> const buffer(new char[exact]);
        std::uint64_t seed = 42;
        ASSERT_TRUE(temporary_name(buffer.get(), exact, output.c_str(), 4, seed));
        std::string const first(buffer.get());
        EXPECT_EQ(first.substr(0, 4), "dir/");
        EXPECT_TRUE(is_name_of(first.substr(4), std::string(part, 'x'))) << first;
        EXPECT_FALSE(temporary_name(buffer.get(), exact - 1, output.c_str(), 4, seed));
        ASSERT_TRUE(temporary_name(buffer.get(), exact, output.c_str(), 4, seed));
        EXPECT_NE(std::string(buffer.get()), first);
        std::uint64_t again = 42;
        ASSERT_TRUE(temporary_name(buffer.get(), exact, output.c_str(), 4, again));
        EXPECT_EQ(std::string(buffer.get()), first);
    }
}

// Every draw gives one of the 36 letters and digits, each as often as any
// other: over the draws 0 to 36 x 37 - 1, which take every remainder of a
// division by 36 and by 37 (the 36 with the terminator), each comes 37
// times; so do the largest draws, a letter or digit each.
TEST(TemporaryName, EveryDrawGivesALetterOrDigitEvenly)
{
    std::string const set = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::map<char, int> counts;
    for (std::uint32_t draw = 0; draw < 36 * 37; ++draw)
        ++counts[temporary_letter(draw)];
    for (std::uint32_t const draw : {0x7ffffffeU, 0x7fffffffU})
        EXPECT_NE(set.find(temporary_letter(draw)), std::string::npos) << draw;
    std::map<char, int> expected;
    for (char const c : set)
        expected[c] = 37;
    EXPECT_EQ(counts, expected);
}

// The letters given take the place of those drawn, and the name fits
// exactly or is refused as a drawn one is.
TEST(TemporaryName, TakesTheLettersItIsGiven)
{
    std::string const output = "dir/key_perm.h";
    std::size_t const exact = output.size() + 1 + 1 + 6 + 4 + 1;
    std::unique_ptr<char[]> const buffer(new char[exact]);
    ASSERT_TRUE(temporary_name_with(buffer.get(), exact, output.c_str(), 4, "abc123"));
    EXPECT_EQ(std::string(buffer.get()), "dir/.key_perm.h.abc123.tmp");
    EXPECT_FALSE(temporary_name_with(buffer.get(), exact - 1, output.c_str(), 4, "zzzzzz"));
    EXPECT_EQ(std::string(buffer.get()), "dir/.key_perm.h.abc123.tmp") << "written where it did not fit";
}

// A leftover is told by its name alone: the names that temporary_name
// draws are taken, their six letters given back, and nothing else is.
TEST(TemporaryName, TellsTheNamesItDrawsFromAnyOther)
{
    struct {
        char const *name;
        char const *part;
        char const *letters;  // nullptr where the name is not one drawn
    } const cases[] = {
        {".staging.abc123.tmp", "staging", "abc123"},
        {".key_perm.h.0a9z00.tmp", "key_perm.h", "0a9z00"},
        {".staging.my-notes.tmp", "staging", nullptr},
        {".staging..tmp", "staging", nullptr},
        {".staging.abcde.tmp", "staging", nullptr},
        {".staging.abcdefg.tmp", "staging", nullptr},
        {".staging.ABCDEF.tmp", "staging", nullptr},
        {".staging.abc_de.tmp", "staging", nullptr},
        {".staging.abcdef.tmp.d", "staging", nullptr},
        {".staging.abcdef", "staging", nullptr},
        {"staging.abcdef.tmp", "staging", nullptr},
        {".stagingx.abcdef.tmp", "staging", nullptr},
        {".p.inc.abcdef.tmp", "fp.inc", nullptr},
        {".fp.inc.abcdef.tmp", "p.inc", nullptr},
    };
    for (auto const &c : cases) {
        SCOPED_TRACE(c.name);
        char letters[temporary_letters + 1] = "";
        EXPECT_EQ(is_temporary_name(c.name, c.part, letters), c.letters != nullptr);
        EXPECT_STREQ(letters, c.letters != nullptr ? c.letters : "");
    }
    // Every name drawn, for the longest part too, cut as it is cut.
    std::string const longest(300, 'n');
    std::uint64_t seed = 7;
    for (int draw = 0; draw < 100; ++draw) {
        char buffer[size];
        ASSERT_TRUE(temporary_name(buffer, sizeof buffer, longest.c_str(), 0, seed));
        EXPECT_TRUE(is_temporary_name(buffer, longest.c_str())) << buffer;
        ASSERT_TRUE(temporary_name(buffer, sizeof buffer, "staging", 0, seed));
        EXPECT_TRUE(is_temporary_name(buffer, "staging")) << buffer;
    }
}

} // namespace
