// examples/consumer/expected.txt, computed line by line with nettle: what
// the example consumer must print (every route that builds it compares its
// output with that file) is what an independent DES says, not what the
// fragments happen to give.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>
#include <nettle/des.h>

namespace {

// Keys and blocks as 64-bit numbers, first byte most significant, as the
// example writes them.
std::uint64_t nettle_crypt(std::uint64_t key, bool decrypting, std::uint64_t block)
{
    std::uint8_t k[8], in[8], out[8];
    for (int i = 0; i < 8; ++i) {
        k[i] = static_cast<std::uint8_t>(key >> (56 - 8 * i));
        in[i] = static_cast<std::uint8_t>(block >> (56 - 8 * i));
    }
    des_ctx ctx;
    // Returns 0 for the weak keys, whose schedule it sets up all the same.
    static_cast<void>(des_set_key(&ctx, k));
    if (decrypting)
        des_decrypt(&ctx, sizeof out, out, in);
    else
        des_encrypt(&ctx, sizeof out, out, in);
    std::uint64_t value = 0;
    for (std::uint8_t byte : out)
        value = value << 8 | byte;
    return value;
}

std::string crypt_line(char const *name, std::uint64_t key, bool decrypting, std::uint64_t block)
{
    char line[128];
    std::snprintf(line, sizeof line, "%s: key %016" PRIX64 " %s %016" PRIX64 " to %016" PRIX64, name,
                  key, decrypting ? "decrypts" : "encrypts", block, nettle_crypt(key, decrypting, block));
    return line;
}

// Each value is the key of the next step, which encrypts it on even steps
// and decrypts it on odd ones.
constexpr std::uint64_t chain_start = 0x9474B8E8C73BCA7D;
constexpr int chain_steps = 1000;

std::uint64_t chain(int steps)
{
    std::uint64_t x = chain_start;
    for (int i = 0; i < steps; ++i)
        x = nettle_crypt(x, i % 2 != 0, x);
    return x;
}

std::string expected_text()
{
    std::string text;
    text += crypt_line("textbook", 0x133457799BBCDFF1, false, 0x0123456789ABCDEF) + '\n';
    text += crypt_line("textbook", 0x133457799BBCDFF1, true, 0x85E813540F0AB405) + '\n';
    text += crypt_line("FIPS 81", 0x0123456789ABCDEF, false, 0x4E6F772069732074) + '\n';

    char line[128];
    std::snprintf(line, sizeof line, "chain: %d steps from %016" PRIX64 " end at %016" PRIX64 "\n",
                  chain_steps, chain_start, chain(chain_steps));
    text += line;

    // FNV-1a over the 256 bytes with their parity made odd.
    std::uint32_t h = 2166136261u;
    for (int b = 0; b < 256; ++b) {
        std::uint8_t const byte = static_cast<std::uint8_t>(b);
        std::uint8_t odd = 0;
        des_fix_parity(1, &odd, &byte);
        h = (h ^ odd) * 16777619u;
    }
    std::snprintf(line, sizeof line, "odd parity of 00 to FF: FNV-1a %08" PRIX32 "\n", h);
    text += line;
    return text;
}

TEST(ExampleExpected, IsWhatNettleComputes)
{
    std::ifstream file(DESGEN_EXAMPLE_EXPECTED, std::ios::binary);
    ASSERT_TRUE(file) << "cannot read " << DESGEN_EXAMPLE_EXPECTED;
    std::string const text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    EXPECT_EQ(text, expected_text()) << DESGEN_EXAMPLE_EXPECTED;
}

// The chain's rule is the one of a published test of DES implementations,
// whose sixteenth value is this; the test above relies on computing it
// right.
TEST(ExampleExpected, ChainMatchesThePublishedSixteenthValue)
{
    EXPECT_EQ(chain(16), 0x1B1A2DDB4C642438u);
}

}  // namespace
