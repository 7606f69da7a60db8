// A DES assembled from the six fragments of this build (fragment_des.cpp),
// checked against the FIPS 46 worked example, the NIST SP 800-17 known-answer
// sets and, on random keys and blocks, against nettle.
#include <array>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nettle/des.h>

#include "fragment_des.h"

namespace {

using fragment_des::Bytes;

// Keys and blocks are written as 64-bit numbers, first byte most significant.
Bytes bytes_of(std::uint64_t value)
{
    Bytes bytes{};
    // Byte 0 takes the top eight bits (shift 56) and byte 7 the lowest (shift 0); the cast drops
    // what lies above. 0x133457799BBCDFF1 gives 0x13 first and 0xF1 last.
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<std::uint8_t>(value >> (56 - 8 * i));
    return bytes;
}

std::string hex(Bytes const &bytes)
{
    // Two digits for each of eight bytes and a terminator. Each snprintf ends its pair with a
    // terminator that the next pair overwrites; the last one, at text[16], closes the string.
    char text[17];
    for (int i = 0; i < 8; ++i)
        std::snprintf(text + 2 * i, 3, "%02X", bytes[i]);
    return text;
}

// The independent DES.
class NettleDes {
public:
    explicit NettleDes(Bytes const &key)
    {
        // Returns 0 for the weak keys, whose schedule it sets up all the same.
        static_cast<void>(des_set_key(&ctx_, key.data()));
    }
    Bytes encrypt(Bytes const &block) const
    {
        Bytes out{};
        des_encrypt(&ctx_, out.size(), out.data(), block.data());
        return out;
    }
    Bytes decrypt(Bytes const &block) const
    {
        Bytes out{};
        // The context set up in the constructor serves here too: DES decrypts with the same
        // subkeys taken in reverse order.
        des_decrypt(&ctx_, out.size(), out.data(), block.data());
        return out;
    }

private:
    des_ctx ctx_;
};

// The 48 bits of a subkey as a number, subkey bit 1 most significant.
std::uint64_t subkey_number(std::uint64_t subkey)
{
    std::uint64_t number = 0;
    // Bit 0 of the word is subkey bit 1, so the loop turns the order round: bit 0 ends as bit 47
    // and bit 47 as bit 0. A subkey of 1 gives 0x800000000000.
    for (int b = 0; b < 48; ++b)
        number = (number << 1) | ((subkey >> b) & 1u);
    return number;
}

TEST(FragmentDes, WorkedExample)
{
    Bytes const key = bytes_of(0x133457799BBCDFF1);
    Bytes const plain = bytes_of(0x0123456789ABCDEF);
    Bytes const cipher = bytes_of(0x85E813540F0AB405);

    auto const schedule = fragment_des::make_schedule(key);
    // The first and last subkeys of this key, as the example works them out
    // (a wrong key_perm shows here before it shows in the cipher).
    EXPECT_EQ(subkey_number(schedule.subkey[0]), 0x1B02EFFC7072u);
    // DES's sixteen shifts add up to 28, a full turn of each 28-bit half, so the last subkey is
    // picked from unrotated halves. A wrong shift after the first round can show here while the
    // first subkey is still right.
    EXPECT_EQ(subkey_number(schedule.subkey[15]), 0xCB3D8B0E17F5u);

    EXPECT_EQ(hex(fragment_des::encrypt(schedule, plain)), hex(cipher));
    // Both directions get the same schedule, so taking the subkeys in reverse is decrypt's own
    // task.
    EXPECT_EQ(hex(fragment_des::decrypt(schedule, cipher)), hex(plain));
}

// ---------------------------------------------------------------------------
// Known-answer sets of NIST SP 800-17, with their published results.

struct KatCase {
    std::uint64_t key, plain, cipher;
};

// One test parameter. The name becomes the last part of a gtest test name, so it has to be unique
// among the sets and made of letters, digits and underscores only.
struct KatSet {
    std::string name;
    std::vector<KatCase> cases;
};

// gtest finds this by argument-dependent lookup, so it belongs in KatSet's own namespace. Without
// it gtest would print the parameter as raw bytes.
void PrintTo(KatSet const &set, std::ostream *os)
{
    *os << set.name;
}

// Each byte is 0x01, just the parity bit, so the 56 key bits are zero and so are all sixteen
// subkeys. Taken forwards or backwards they are the same, which makes encryption and decryption
// one operation.
constexpr std::uint64_t weak_key = 0x0101010101010101;

// Variable plaintext: key 0101010101010101, plaintext bit i (from the most
// significant end) alone set, for i from 0 to 63.
constexpr std::uint64_t variable_plaintext_cipher[64] = {
    0x95F8A5E5DD31D900, 0xDD7F121CA5015619, 0x2E8653104F3834EA, 0x4BD388FF6CD81D4F,
    0x20B9E767B2FB1456, 0x55579380D77138EF, 0x6CC5DEFAAF04512F, 0x0D9F279BA5D87260,
    0xD9031B0271BD5A0A, 0x424250B37C3DD951, 0xB8061B7ECD9A21E5, 0xF15D0F286B65BD28,
    0xADD0CC8D6E5DEBA1, 0xE6D5F82752AD63D1, 0xECBFE3BD3F591A5E, 0xF356834379D165CD,
    0x2B9F982F20037FA9, 0x889DE068A16F0BE6, 0xE19E275D846A1298, 0x329A8ED523D71AEC,
    0xE7FCE22557D23C97, 0x12A9F5817FF2D65D, 0xA484C3AD38DC9C19, 0xFBE00A8A1EF8AD72,
    0x750D079407521363, 0x64FEED9C724C2FAF, 0xF02B263B328E2B60, 0x9D64555A9A10B852,
    0xD106FF0BED5255D7, 0xE1652C6B138C64A5, 0xE428581186EC8F46, 0xAEB5F5EDE22D1A36,
    0xE943D7568AEC0C5C, 0xDF98C8276F54B04B, 0xB160E4680F6C696F, 0xFA0752B07D9C4AB8,
    0xCA3A2B036DBC8502, 0x5E0905517BB59BCF, 0x814EEB3B91D90726, 0x4D49DB1532919C9F,
    0x25EB5FC3F8CF0621, 0xAB6A20C0620D1C6F, 0x79E90DBC98F92CCA, 0x866ECEDD8072BB0E,
    0x8B54536F2F3E64A8, 0xEA51D3975595B86B, 0xCAFFC6AC4542DE31, 0x8DD45A2DDF90796C,
    0x1029D55E880EC2D0, 0x5D86CB23639DBEA9, 0x1D1CA853AE7C0C5F, 0xCE332329248F3228,
    0x8405D1ABE24FB942, 0xE643D78090CA4207, 0x48221B9937748A23, 0xDD7C0BBD61FAFD54,
    0x2FBC291A570DB5C4, 0xE07C30D7E4E26E12, 0x0953E2258E8E90A1, 0x5B711BC4CEEBF2EE,
    0xCC083F1E6D9E85F6, 0xD2FD8867D50D2DFE, 0x06E7EA22CE92708F, 0x166B40B44ABA4BD6,
};

// Variable key: plaintext 0, the key 0101010101010101 with one of its 56
// key bits set (byte by byte, most significant bit first; the parity bit
// of that byte then clear).
constexpr std::uint64_t variable_key_cipher[56] = {
    0x95A8D72813DAA94D, 0x0EEC1487DD8C26D5, 0x7AD16FFB79C45926, 0xD3746294CA6A6CF3,
    0x809F5F873C1FD761, 0xC02FAFFEC989D1FC, 0x4615AA1D33E72F10, 0x2055123350C00858,
    0xDF3B99D6577397C8, 0x31FE17369B5288C9, 0xDFDD3CC64DAE1642, 0x178C83CE2B399D94,
    0x50F636324A9B7F80, 0xA8468EE3BC18F06D, 0xA2DC9E92FD3CDE92, 0xCAC09F797D031287,
    0x90BA680B22AEB525, 0xCE7A24F350E280B6, 0x882BFF0AA01A0B87, 0x25610288924511C2,
    0xC71516C29C75D170, 0x5199C29A52C9F059, 0xC22F0A294A71F29F, 0xEE371483714C02EA,
    0xA81FBD448F9E522F, 0x4F644C92E192DFED, 0x1AFA9A66A6DF92AE, 0xB3C1CC715CB879D8,
    0x19D032E64AB0BD8B, 0x3CFAA7A7DC8720DC, 0xB7265F7F447AC6F3, 0x9DB73B3C0D163F54,
    0x8181B65BABF4A975, 0x93C9B64042EAA240, 0x5570530829705592, 0x8638809E878787A0,
    0x41B9A79AF79AC208, 0x7A9BE42F2009A892, 0x29038D56BA6D2745, 0x5495C6ABF1E5DF51,
    0xAE13DBD561488933, 0x024D1FFA8904E389, 0xD1399712F99BF02E, 0x14C1D7C1CFFEC79E,
    0x1DE5279DAE3BED6F, 0xE941A33F85501303, 0xDA99DBBC9A03F379, 0xB7FC92F91D8E92E9,
    0xAE8E5CAA3CA04E85, 0x9CC62DF43B6EED74, 0xD863DBB5C59A91A0, 0xA1AB2190545B91D7,
    0x0875041E64C570F7, 0x5A594528BEBEF1CC, 0xFCDB3291DE21F0C0, 0x869EFD7F9F265A09,
};

// Two sets come from one table, one computes its keys, and two are written out in full. ValuesIn
// copies the returned vector, so nothing has to outlive the call.
std::vector<KatSet> kat_sets()
{
    KatSet variable_plaintext{"VariablePlaintext", {}};
    KatSet inverse_permutation{"InversePermutation", {}};
    for (int i = 0; i < 64; ++i) {
        // i counts from the left: 0 gives 0x8000000000000000 and 63 gives 1. The 64-bit one is
        // needed, since an int cannot be shifted that far.
        std::uint64_t const unit = std::uint64_t{1} << (63 - i);
        variable_plaintext.cases.push_back({weak_key, unit, variable_plaintext_cipher[i]});
        // The key is weak, so encryption undoes itself: the ciphertexts of
        // the variable-plaintext set encrypt to its plaintexts.
        inverse_permutation.cases.push_back({weak_key, variable_plaintext_cipher[i], unit});
    }

    KatSet variable_key{"VariableKey", {}};
    for (int i = 0; i < 56; ++i) {
        // Seven key bits to a byte, so the parity bit is never chosen: i = 9 gives byte 1, bit 2,
        // and i = 55 gives byte 7, bit 6.
        int const byte = i / 7, bit = i % 7;
        std::uint64_t key = weak_key;
        // Clears the chosen byte, then sets one bit in it. For i = 9 the key goes from
        // 0x0101010101010101 to 0x0100010101010101 and on to 0x0120010101010101. A single bit
        // keeps the byte's parity odd.
        key &= ~(std::uint64_t{0xFF} << (56 - 8 * byte));
        key |= std::uint64_t{0x80u >> bit} << (56 - 8 * byte);
        variable_key.cases.push_back({key, 0, variable_key_cipher[i]});
    }

    KatSet permutation_operation{"PermutationOperation", {
        {0x1046913489980131, 0, 0x88D55E54F54C97B4},
        {0x1007103489988020, 0, 0x0C0CC00C83EA48FD},
        {0x10071034C8980120, 0, 0x83BC8EF3A6570183},
        {0x1046103489988020, 0, 0xDF725DCAD94EA2E9},
        {0x1086911519190101, 0, 0xE652B53B550BE8B0},
        {0x1086911519580101, 0, 0xAF527120C485CBB0},
        {0x5107B01519580101, 0, 0x0F04CE393DB926D5},
        {0x1007B01519190101, 0, 0xC9F00FFC74079067},
        {0x3107915498080101, 0, 0x7CFD82A593252B4E},
        {0x3107919498080101, 0, 0xCB49A2F9E91363E3},
        {0x10079115B9080140, 0, 0x00B588BE70D23F56},
        {0x3107911598080140, 0, 0x406A9A6AB43399AE},
        {0x1007D01589980101, 0, 0x6CB773611DCA9ADA},
        {0x9107911589980101, 0, 0x67FD21C17DBB5D70},
        {0x9107D01589190101, 0, 0x9592CB4110430787},
        {0x1007D01598980120, 0, 0xA6B7FF68A318DDD3},
        {0x1007940498190101, 0, 0x4D102196C914CA16},
        {0x0107910491190401, 0, 0x2DFA9F4573594965},
        {0x0107910491190101, 0, 0xB46604816C0E0774},
        {0x0107940491190401, 0, 0x6E7E6221A4F34E87},
        {0x19079210981A0101, 0, 0xAA85E74643233199},
        {0x1007911998190801, 0, 0x2E5A19DB4D1962D6},
        {0x10079119981A0801, 0, 0x23A866A809D30894},
        {0x1007921098190101, 0, 0xD812D961F017D320},
        {0x100791159819010B, 0, 0x055605816E58608F},
        {0x1004801598190101, 0, 0xABD88E8B1B7716F1},
        {0x1004801598190102, 0, 0x537AC95BE69DA1E1},
        {0x1004801598190108, 0, 0xAED0F6AE3C25CDD8},
        {0x1002911598100104, 0, 0xB3E35A5EE53E7B8D},
        {0x1002911598190104, 0, 0x61C79C71921A2EF8},
        {0x1002911598100201, 0, 0xE2F5728F0995013C},
        {0x1002911698100101, 0, 0x1AEAC39A61F0A464},
    }};

    // The one set here whose key and plaintext both change from row to row; the four others hold
    // one of them fixed.
    KatSet substitution_table{"SubstitutionTable", {
        {0x7CA110454A1A6E57, 0x01A1D6D039776742, 0x690F5B0D9A26939B},
        {0x0131D9619DC1376E, 0x5CD54CA83DEF57DA, 0x7A389D10354BD271},
        {0x07A1133E4A0B2686, 0x0248D43806F67172, 0x868EBB51CAB4599A},
        {0x3849674C2602319E, 0x51454B582DDF440A, 0x7178876E01F19B2A},
        {0x04B915BA43FEB5B6, 0x42FD443059577FA2, 0xAF37FB421F8C4095},
        {0x0113B970FD34F2CE, 0x059B5E0851CF143A, 0x86A560F10EC6D85B},
        {0x0170F175468FB5E6, 0x0756D8E0774761D2, 0x0CD3DA020021DC09},
        {0x43297FAD38E373FE, 0x762514B829BF486A, 0xEA676B2CB7DB2B7A},
        {0x07A7137045DA2A16, 0x3BDD119049372802, 0xDFD64A815CAF1A0F},
        {0x04689104C2FD3B2F, 0x26955F6835AF609A, 0x5C513C9C4886C088},
        {0x37D06BB516CB7546, 0x164D5E404F275232, 0x0A2AEEAE3FF4AB77},
        {0x1F08260D1AC2465E, 0x6B056E18759F5CCA, 0xEF1BF03E5DFA575A},
        {0x584023641ABA6176, 0x004BD6EF09176062, 0x88BF0DB6D70DEE56},
        {0x025816164629B007, 0x480D39006EE762F2, 0xA1F9915541020B56},
        {0x49793EBC79B3258F, 0x437540C8698F3CFA, 0x6FBF1CAFCFFD0556},
        {0x4FB05E1515AB73A7, 0x072D43A077075292, 0x2F22E49BAB7CA1AC},
        {0x49E95D6D4CA229BF, 0x02FE55778117F12A, 0x5A6B612CC26CCE4A},
        {0x018310DC409B26D6, 0x1D9D5C5018F728C2, 0x5F4C038ED12B2E41},
        {0x1C587F1C13924FEF, 0x305532286D6F295A, 0x63FAC0D034D9F793},
    }};

    return {variable_plaintext, inverse_permutation, variable_key, permutation_operation,
            substitution_table};
}

// No state of its own: the parameter is a whole set, so gtest runs and reports one test for each
// set, not for each case.
class FragmentDesKnownAnswer : public ::testing::TestWithParam<KatSet> {};

// Every case of the set: the published ciphertext, nettle's result, and
// decryption back to the plaintext, both ways.
TEST_P(FragmentDesKnownAnswer, MatchesPublishedAndNettle)
{
    for (auto const &c : GetParam().cases) {
        Bytes const key = bytes_of(c.key), plain = bytes_of(c.plain), cipher = bytes_of(c.cipher);
        // One test covers many cases, and this names the failing one. The checks are EXPECT, so a
        // bad case does not hide those after it.
        SCOPED_TRACE("key " + hex(key) + ", plaintext " + hex(plain));
        auto const schedule = fragment_des::make_schedule(key);
        NettleDes const nettle(key);

        Bytes const ours = fragment_des::encrypt(schedule, plain);
        EXPECT_EQ(hex(ours), hex(cipher));
        EXPECT_EQ(hex(ours), hex(nettle.encrypt(plain)));
        // Starts from the published ciphertext rather than from ours, so an error in encrypt
        // cannot carry over into this check.
        EXPECT_EQ(hex(fragment_des::decrypt(schedule, cipher)), hex(plain));
        // Uses only nettle and the table, so a failure here points to a mistyped row or to how
        // nettle is called, not to the fragments.
        EXPECT_EQ(hex(nettle.decrypt(cipher)), hex(plain));
    }
}

// The lambda gives each test its set's name in place of an index, as in
// Sp800_17/FragmentDesKnownAnswer.MatchesPublishedAndNettle/VariableKey.
INSTANTIATE_TEST_SUITE_P(Sp800_17, FragmentDesKnownAnswer, ::testing::ValuesIn(kat_sets()),
                         [](auto const &info) { return info.param.name; });

// ---------------------------------------------------------------------------

Bytes random_bytes(std::mt19937_64 &rng)
{
    // One draw fills all eight bytes. Going through bytes_of keeps the result the same on machines
    // of either byte order.
    return bytes_of(rng());
}

TEST(FragmentDes, AgreesWithNettleOnRandomKeysAndBlocks)
{
    // The C++ standard fixes the output of mt19937_64 for a given seed, so a failing key and block
    // turn up again in the next run. Each round draws the key first, then the block.
    std::mt19937_64 rng(20240607);
    for (int n = 0; n < 100000; ++n) {
        // Parity bits left random: DES ignores them.
        Bytes const key = random_bytes(rng), block = random_bytes(rng);
        auto const schedule = fragment_des::make_schedule(key);
        NettleDes const nettle(key);

        // Compared as bytes, written in hex only for a failure's message.
        Bytes const cipher = fragment_des::encrypt(schedule, block);
        Bytes const nettle_cipher = nettle.encrypt(block);
        // ASSERT ends the test at the first mismatch; a wrong table could otherwise report up to
        // 100000 of them.
        ASSERT_EQ(cipher, nettle_cipher) << "encrypting " << hex(block) << " with key " << hex(key)
                                         << ": " << hex(cipher) << ", nettle " << hex(nettle_cipher);
        Bytes const back = fragment_des::decrypt(schedule, cipher);
        ASSERT_EQ(back, block) << "decrypting " << hex(cipher) << " with key " << hex(key) << ": "
                               << hex(back) << ", expected " << hex(block);
        // Here the random block stands as ciphertext. The round trip above feeds decrypt only what
        // encrypt made, so this check gives it an input of its own, with nettle's answer to
        // compare.
        Bytes const plain = fragment_des::decrypt(schedule, block);
        Bytes const nettle_plain = nettle.decrypt(block);
        ASSERT_EQ(plain, nettle_plain) << "decrypting " << hex(block) << " with key " << hex(key)
                                       << ": " << hex(plain) << ", nettle " << hex(nettle_plain);
    }
}

TEST(FragmentDes, OddParityMatchesNettle)
{
    // Covers every byte value. The counter is an int because a std::uint8_t never reaches 256 and
    // the loop would not end.
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE("byte " + std::to_string(b));
        std::uint8_t const byte = static_cast<std::uint8_t>(b);
        std::uint8_t const ours = fragment_des::odd_parity_of(byte);
        std::uint8_t fixed = 0;
        des_fix_parity(1, &fixed, &byte);
        EXPECT_EQ(ours, fixed);
        EXPECT_EQ(des_check_parity(1, &ours), 1);
        // A byte has odd parity already just when fixing leaves it alone: 0x01 stays and checks as
        // 1, 0x00 becomes 0x01 and checks as 0.
        EXPECT_EQ(des_check_parity(1, &byte), ours == byte ? 1 : 0);
    }
}

// Whole keys: the fixed key is nettle's, and it encrypts as the key it came
// from, since no subkey bit is taken from a parity bit.
TEST(FragmentDes, FixedParityKeysEncryptAlike)
{
    std::mt19937_64 rng(7);
    for (int n = 0; n < 1000; ++n) {
        Bytes const key = random_bytes(rng), block = random_bytes(rng);
        Bytes const fixed = fragment_des::fix_parity(key);
        Bytes nettle_fixed{};
        des_fix_parity(key.size(), nettle_fixed.data(), key.data());
        ASSERT_EQ(hex(fixed), hex(nettle_fixed));
        ASSERT_EQ(des_check_parity(fixed.size(), fixed.data()), 1) << hex(fixed);
        // The two keys can differ only in the lowest bit of each byte; a subkey that took one of
        // those bits would make the ciphertexts part.
        ASSERT_EQ(hex(fragment_des::encrypt(fragment_des::make_schedule(fixed), block)),
                  hex(fragment_des::encrypt(fragment_des::make_schedule(key), block)))
            << "key " << hex(key);
    }
}

}  // namespace
