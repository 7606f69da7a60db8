// The front door's own SHA-256 (support/sha256.cpp): the examples of FIPS
// 180-4 and its appendix, every way of feeding a message in pieces, every
// length around the padding's block boundaries against nettle's, and the
// fragments against sha256sum's digests.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "generator_table.h"
#include "nettle_sha256.h"
#include "run_program.h"
#include "sha256.h"

namespace {

std::string ours(std::string const &text)
{
    char hex[65];
    sha256_of(text.data(), text.size(), hex);
    return hex;
}

TEST(Sha256, GivesTheStandardsExamples)
{
    struct {
        std::string message;
        char const *digest;
    } const examples[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (auto const &e : examples)
        EXPECT_EQ(ours(e.message), e.digest) << e.message.size() << " bytes";
}

TEST(Sha256, GivesOneDigestForAMessageInAnyPieces)
{
    std::string const message = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"
                                "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    std::string const whole = ours(message);
    for (std::size_t piece = 1; piece <= message.size(); ++piece) {
        sha256_state state;
        sha256_start(&state);
        for (std::size_t at = 0; at < message.size(); at += piece)
            sha256_add(&state, message.data() + at, std::min(piece, message.size() - at));
        char hex[65];
        sha256_finish(&state, hex);
        EXPECT_EQ(hex, whole) << "pieces of " << piece;
    }
}

TEST(Sha256, AgreesWithNettleAroundEveryBlockBoundary)
{
    std::string message;
    std::uint32_t x = 12345;
    for (std::size_t length = 0; length <= 300; ++length) {
        EXPECT_EQ(ours(message), nettle_sha256(message)) << length << " bytes";
        x = x * 1103515245u + 12345u;
        message += static_cast<char>(x >> 24);
    }
}

TEST(Sha256, GivesSha256sumsDigestsOfTheFragments)
{
    for (desgen_test::GeneratorRow const &row : desgen_test::generator_table) {
        char const *file = row.fragment;
        std::string const path = std::string(DESGEN_GENERATED_FRAGMENTS) + "/" + file;
        std::FILE *pipe = popen(("sha256sum < '" + path + "'").c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char line[128] = "";
        ASSERT_NE(std::fgets(line, sizeof line, pipe), nullptr);
        ASSERT_EQ(pclose(pipe), 0);
        EXPECT_EQ(ours(desgen_test::read_file(path)), std::string(line, 64)) << file;
    }
}

// A Windows host's generators write CR LF: each fragment written so has
// its known digest once CR LF is read as LF, and a CR elsewhere stays.
TEST(Sha256, CountsCrLfAsLfInAWindowsText)
{
    std::vector<std::string> const known = desgen_test::lines_of(desgen_test::read_file(DESGEN_FRAGMENT_DIGESTS));
    for (std::string const &line : known) {
        std::string const file = line.substr(66);
        std::string const text = desgen_test::read_file(std::string(DESGEN_GENERATED_FRAGMENTS) + "/" + file);
        std::string windows;
        for (char c : text)
            windows += c == '\n' ? std::string("\r\n") : std::string(1, c);
        for (std::string const &tail : {std::string(), std::string("\r")}) {
            std::string copy = windows + tail;
            copy.resize(crlf_as_lf(&copy[0], copy.size()));
            EXPECT_EQ(copy, text + tail) << file;
            EXPECT_EQ(ours(copy) == line.substr(0, 64), tail.empty()) << file << " with " << tail.size() << " CR at the end";
        }
    }
    std::string odd = "a\r\r\nb\rc\r";
    odd.resize(crlf_as_lf(&odd[0], odd.size()));
    EXPECT_EQ(odd, "a\r\nb\rc\r");
}

} // namespace
