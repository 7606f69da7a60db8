#include "fragment_des.h"
#include "permutation_fragments.h"

#include "cipher_tables.h"  // E only: the expansion is the one step no fragment does

// The generated tables initialise their rows from one flat list of values,
// without inner braces, which clang's -Wmissing-braces reports.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-braces"
#include "key_perm.h"
#include "odd_parity.h"
#include "s_adj.h"
#pragma GCC diagnostic pop

namespace fragment_des {

namespace {

// A block in implementation numbering as two words: bit n of a word is bit
// n % 8 (from the least significant end) of byte n / 8 of that half, so the
// bytes of each half go in little-endian.
std::uint32_t pack_half(Bytes const &bytes, int first)
{
    std::uint32_t word = 0;
    for (int i = 0; i < 4; ++i)
        word |= std::uint32_t{bytes[first + i]} << (8 * i);
    return word;
}

void unpack_half(std::uint32_t word, Bytes &bytes, int first)
{
    for (int i = 0; i < 4; ++i)
        bytes[first + i] = static_cast<std::uint8_t>(word >> (8 * i));
}

std::uint32_t p_permutation(std::uint32_t R1)
{
    [[maybe_unused]] std::uint32_t L2 = 0xFFFFFFFFu;  // cleared, never used
    std::uint32_t R2 = 0xFFFFFFFFu;
#include "p.inc"
    return R2;
}

// The cipher function on a working word: bit i of the expansion is bit E[i]
// of the half, and six-bit group g (bits 6g to 6g + 5) indexes S_adj[g] with
// its first bit in bit 0, just as it stands; the four output bits come back
// first bit in bit 0, which is where bit 4g of the working word wants them.
std::uint32_t cipher_function(std::uint32_t half, std::uint64_t subkey)
{
    std::uint64_t expanded = 0;
    for (int i = 0; i < 48; ++i)
        expanded |= std::uint64_t{(half >> E[i]) & 1u} << i;
    expanded ^= subkey;

    std::uint32_t boxed = 0;
    for (int g = 0; g < 8; ++g)
        boxed |= std::uint32_t{S_adj[g][(expanded >> (6 * g)) & 63u]} << (4 * g);
    return p_permutation(boxed);
}

Bytes crypt(Schedule const &schedule, Bytes const &block, bool decrypting)
{
    std::uint32_t left, right;
    permutation_fragments::ip(pack_half(block, 0), pack_half(block, 4), left, right);
    for (int r = 0; r < 16; ++r) {
        std::uint32_t const next = left ^ cipher_function(right, schedule.subkey[decrypting ? 15 - r : r]);
        left = right;
        right = next;
    }
    // The preoutput is R16 L16.
    std::uint32_t out_left, out_right;
    permutation_fragments::fp(right, left, out_left, out_right);
    Bytes out{};
    unpack_half(out_left, out, 0);
    unpack_half(out_right, out, 4);
    return out;
}

}  // namespace

Schedule make_schedule(Bytes const &key)
{
    Schedule schedule;
    for (int r = 0; r < 16; ++r)
        for (int b = 0; b < 48; ++b) {
            int const n = key_perm[r][b];
            std::uint64_t const bit = (key[n / 8] >> (n % 8)) & 1u;
            schedule.subkey[r] |= bit << b;
        }
    return schedule;
}

Bytes encrypt(Schedule const &schedule, Bytes const &block)
{
    return crypt(schedule, block, false);
}

Bytes decrypt(Schedule const &schedule, Bytes const &block)
{
    return crypt(schedule, block, true);
}

Bytes fix_parity(Bytes const &key)
{
    Bytes fixed{};
    for (int i = 0; i < 8; ++i)
        fixed[i] = odd_parity[key[i]];
    return fixed;
}

std::uint8_t odd_parity_of(std::uint8_t b)
{
    return odd_parity[b];
}

}  // namespace fragment_des
