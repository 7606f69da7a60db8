/* A DES built from the six generated fragments, used as an implementation
 * uses them: key_perm.h for the key schedule, odd_parity.h for the key's
 * parity, s_adj.h in the rounds, ip.inc and fp.inc around them and p.inc in
 * the cipher function.  It prints the standard's worked examples and two
 * digests that a wrong entry or statement in any fragment changes; the
 * test suite computes the same lines with an independent DES.
 *
 * Written for clarity, not speed: every permutation runs through its
 * fragment, every subkey bit is picked through key_perm. */
#include <stdint.h>
#include <stdio.h>

#include "key_perm.h"
#include "odd_parity.h"
#include "s_adj.h"

/* Bit n of a key or block is bit n mod 8, from the least significant end,
 * of byte n div 8: the first four bytes are the left half, loaded
 * little-endian whatever the host's byte order. */
static uint32_t load_half(unsigned char const *b)
{
    return (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
}

static void store_half(uint32_t w, unsigned char *b)
{
    for (int i = 0; i < 4; ++i)
        b[i] = (unsigned char)(w >> 8 * i);
}

/* Keys and blocks are written as 64-bit numbers, first byte most
 * significant. */
static void from_number(uint64_t value, unsigned char bytes[8])
{
    for (int i = 0; i < 8; ++i)
        bytes[i] = (unsigned char)(value >> (56 - 8 * i));
}

static uint64_t to_number(unsigned char const bytes[8])
{
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value = value << 8 | bytes[i];
    return value;
}

/* Subkey bit b + 1 of iteration r + 1 goes into bit b of subkey[r].  The
 * key's parity is set first, as a user's key would be; key_perm never
 * names a parity bit, so that changes no subkey. */
static void key_schedule(unsigned char const key[8], uint64_t subkey[16])
{
    unsigned char odd[8];
    for (int i = 0; i < 8; ++i)
        odd[i] = odd_parity[key[i]];
    for (int r = 0; r < 16; ++r) {
        subkey[r] = 0;
        for (int b = 0; b < 48; ++b) {
            /* Kept inside the key whatever the table holds. */
            unsigned const n = (unsigned)key_perm[r][b] % 64;
            subkey[r] |= (uint64_t)((odd[n / 8] >> (n % 8)) & 1) << b;
        }
    }
}

/* The working words from IP on: bit i of a word is the standard's 0-based
 * bit i of that half.  L2 and R2 start with every bit set, so that a
 * fragment that failed to clear them would show. */
static void initial_permutation(uint32_t L1, uint32_t R1, uint32_t *l, uint32_t *r)
{
    uint32_t L2 = UINT32_MAX, R2 = UINT32_MAX;
#include "ip.inc"
    *l = L2;
    *r = R2;
}

static void final_permutation(uint32_t L1, uint32_t R1, uint32_t *l, uint32_t *r)
{
    uint32_t L2 = UINT32_MAX, R2 = UINT32_MAX;
#include "fp.inc"
    *l = L2;
    *r = R2;
}

/* p.inc clears L2 too, though P only reads R1 and writes R2. */
static uint32_t permutation_p(uint32_t R1)
{
    uint32_t L2 = UINT32_MAX, R2 = UINT32_MAX;
#include "p.inc"
    (void)L2;
    return R2;
}

/* E in the working words' numbering: bit i of the expanded half is bit
 * E[i] of the half (the standard's table less one). */
static unsigned char const E[48] = {
    31,  0,  1,  2,  3,  4,   3,  4,  5,  6,  7,  8,
     7,  8,  9, 10, 11, 12,  11, 12, 13, 14, 15, 16,
    15, 16, 17, 18, 19, 20,  19, 20, 21, 22, 23, 24,
    23, 24, 25, 26, 27, 28,  27, 28, 29, 30, 31,  0,
};

/* Group g of the expanded half (bits 6g to 6g + 5) indexes S_adj[g] as it
 * stands, first bit in bit 0; the entry's four bits, first in bit 0, are
 * bits 4g to 4g + 3 of P's input. */
static uint32_t cipher_function(uint32_t half, uint64_t subkey)
{
    uint64_t expanded = 0;
    uint32_t boxed = 0;
    for (int i = 0; i < 48; ++i)
        expanded |= (uint64_t)((half >> E[i]) & 1) << i;
    expanded ^= subkey;
    for (int g = 0; g < 8; ++g)
        boxed |= (uint32_t)S_adj[g][(expanded >> (6 * g)) & 63] << (4 * g);
    return permutation_p(boxed);
}

static void des(uint64_t const subkey[16], int decrypting, unsigned char const in[8],
                unsigned char out[8])
{
    uint32_t left, right, out_left, out_right;
    initial_permutation(load_half(in), load_half(in + 4), &left, &right);
    for (int i = 0; i < 16; ++i) {
        uint32_t const next = left ^ cipher_function(right, subkey[decrypting ? 15 - i : i]);
        left = right;
        right = next;
    }
    /* The preoutput is R16 L16. */
    final_permutation(right, left, &out_left, &out_right);
    store_half(out_left, out);
    store_half(out_right, out + 4);
}

static uint64_t crypt_number(uint64_t key, int decrypting, uint64_t block)
{
    unsigned char k[8], in[8], out[8];
    uint64_t subkey[16];
    from_number(key, k);
    from_number(block, in);
    key_schedule(k, subkey);
    des(subkey, decrypting, in, out);
    return to_number(out);
}

static void print_crypt(char const *name, uint64_t key, int decrypting, uint64_t block)
{
    printf("%s: key %016llX %s %016llX to %016llX\n", name, (unsigned long long)key,
           decrypting ? "decrypts" : "encrypts", (unsigned long long)block,
           (unsigned long long)crypt_number(key, decrypting, block));
}

/* Each value of the chain is the key for the next step, which encrypts it
 * (even steps) or decrypts it (odd steps): every step has a key of its own,
 * so every subkey position meets both values of every key bit many times
 * over, and every S_adj entry is looked up. */
static int const chain_steps = 1000;
static uint64_t const chain_start = UINT64_C(0x9474B8E8C73BCA7D);

static uint64_t chain(void)
{
    uint64_t x = chain_start;
    for (int i = 0; i < chain_steps; ++i)
        x = crypt_number(x, i % 2, x);
    return x;
}

/* FNV-1a, which any one changed byte changes. */
static uint32_t parity_digest(void)
{
    uint32_t h = UINT32_C(2166136261);
    for (int b = 0; b < 256; ++b)
        h = (h ^ odd_parity[b]) * UINT32_C(16777619);
    return h;
}

int main(void)
{
    print_crypt("textbook", UINT64_C(0x133457799BBCDFF1), 0, UINT64_C(0x0123456789ABCDEF));
    print_crypt("textbook", UINT64_C(0x133457799BBCDFF1), 1, UINT64_C(0x85E813540F0AB405));
    print_crypt("FIPS 81", UINT64_C(0x0123456789ABCDEF), 0, UINT64_C(0x4E6F772069732074));
    printf("chain: %d steps from %016llX end at %016llX\n", chain_steps,
           (unsigned long long)chain_start, (unsigned long long)chain());
    printf("odd parity of 00 to FF: FNV-1a %08lX\n", (unsigned long)parity_digest());
    return 0;
}
