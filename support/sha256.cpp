// SHA-256 as FIPS 180-4 defines it: section 4.2.2 (the constants), 5.1.1
// (the padding), 5.3.3 (the initial value) and 6.2.2 (the computation).
#include "sha256.h"

#include <cstring>

namespace {

std::uint32_t const k[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

std::uint32_t rotr(std::uint32_t x, int n)
{
    return (x >> n) | (x << (32 - n));
}

// One 64-byte block, its words big-endian.
void compress(std::uint32_t h[8], unsigned char const *block)
{
    std::uint32_t w[64];
    for (int t = 0; t < 16; ++t) {
        w[t] = std::uint32_t(block[4 * t]) << 24 | std::uint32_t(block[4 * t + 1]) << 16 |
               std::uint32_t(block[4 * t + 2]) << 8 | std::uint32_t(block[4 * t + 3]);
    }
    for (int t = 16; t < 64; ++t) {
        std::uint32_t const s0 = rotr(w[t - 15], 7) ^ rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
        std::uint32_t const s1 = rotr(w[t - 2], 17) ^ rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
        w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
    for (int t = 0; t < 64; ++t) {
        std::uint32_t const t1 =
            hh + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[t] + w[t];
        std::uint32_t const t2 =
            (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        hh = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
    h[5] += f;
    h[6] += g;
    h[7] += hh;
}

} // namespace

void sha256_start(sha256_state *state)
{
    static std::uint32_t const initial[8] = {
        0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
    };
    std::memcpy(state->h, initial, sizeof initial);
    state->length = 0;
    state->used = 0;
}

void sha256_add(sha256_state *state, void const *bytes, std::size_t size)
{
    auto const *p = static_cast<unsigned char const *>(bytes);
    state->length += size;
    while (size > 0) {
        std::size_t n = sizeof state->block - state->used;
        if (n > size)
            n = size;
        std::memcpy(state->block + state->used, p, n);
        state->used += n;
        p += n;
        size -= n;
        if (state->used == sizeof state->block) {
            compress(state->h, state->block);
            state->used = 0;
        }
    }
}

void sha256_finish(sha256_state *state, char hex[65])
{
    // A one bit, zeros up to 56 bytes of the last block, the length in bits.
    std::uint64_t const bits = state->length * 8;
    unsigned char pad[72] = {0x80};
    std::size_t const zeros = (state->used < 56 ? 56 : 120) - state->used;
    for (int i = 0; i < 8; ++i)
        pad[zeros + i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
    sha256_add(state, pad, zeros + 8);
    static char const digits[] = "0123456789abcdef";
    for (int i = 0; i < 32; ++i) {
        std::uint32_t const byte = (state->h[i / 4] >> (24 - 8 * (i % 4))) & 0xff;
        hex[2 * i] = digits[byte >> 4];
        hex[2 * i + 1] = digits[byte & 0xf];
    }
    hex[64] = '\0';
}

void sha256_of(void const *bytes, std::size_t size, char hex[65])
{
    sha256_state state;
    sha256_start(&state);
    sha256_add(&state, bytes, size);
    sha256_finish(&state, hex);
}
