// The DES key schedule done plainly on bits, from whichever copy of PC-1,
// the shifts and PC-2 it is handed: the tests use it with the printed tables
// (printed_tables.h) and with the stored ones (support/key_schedule_tables.h).
#ifndef DESGEN_TESTS_PLAIN_KEY_SCHEDULE_H
#define DESGEN_TESTS_PLAIN_KEY_SCHEDULE_H

#include <array>
#include <cstddef>
#include <cstdint>

namespace desgen_test {

// The 16 subkeys, 48-bit values with subkey bit 1 most significant.
using Subkeys = std::array<std::uint64_t, 16>;

// `key` is a 64-bit value with key bit 1 most significant.  The tables are
// read from their first entry on, in the 1-based numbering they are printed
// in: pc1[0 .. 55] (C from the first 28), shifts[0 .. 15] (iterations 1 to
// 16) and pc2[0 .. 47] (places of C followed by D).
template <typename T>
Subkeys plain_key_schedule(std::uint64_t key, T const *pc1, T const *shifts, T const *pc2)
{
    std::uint32_t c = 0, d = 0;
    for (int i = 0; i < 28; ++i) {
        c = (c << 1) | static_cast<std::uint32_t>((key >> (64 - pc1[i])) & 1U);
        d = (d << 1) | static_cast<std::uint32_t>((key >> (64 - pc1[i + 28])) & 1U);
    }
    Subkeys subkeys{};
    for (int n = 0; n < 16; ++n) {
        for (int s = 0; s < shifts[n]; ++s) {
            c = ((c << 1) | (c >> 27)) & 0xFFFFFFFU;
            d = ((d << 1) | (d >> 27)) & 0xFFFFFFFU;
        }
        std::uint64_t const cd = (static_cast<std::uint64_t>(c) << 28) | d;   // place 1 most significant
        std::uint64_t k = 0;
        for (int b = 0; b < 48; ++b)
            k = (k << 1) | ((cd >> (56 - pc2[b])) & 1U);
        subkeys[static_cast<std::size_t>(n)] = k;
    }
    return subkeys;
}

}  // namespace desgen_test

#endif
