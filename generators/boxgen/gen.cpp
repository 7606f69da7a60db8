// S_adj[8][64]: entry [i][j] is S-box i + 1 indexed by six input bits with
// the group's first bit in bit 0, its four output bits likewise reversed.
#include "cipher_tables.h"
#include "misc.h"

extern char const gen_name[] = "boxgen";

namespace {

std::int8_t temp[8][64];

} // namespace

void gen(std::FILE *stream)
{
    std::fputs("static unsigned char const S_adj[8][64] = {", stream);
    std::fputs("    /* adjusted */\n", stream);

    std::uint32_t i, j, k, l, m, n;
    for (i = 0; i < 8; ++i) {
        for (j = 0; j < 64; ++j) {
            k = swap_six_bits_to_ansi(j);
            // Row from bits 5 and 0 of the standard-order group, column from bits 4 to 1.
            l = 16U * (k & 1U) + 32U * ((k >> 5) & 1U) + ((k >> 1) & 15U);
            m = static_cast<std::uint32_t>(S[i][l]);
            n = swap_four_bits_to_ansi(m);
            if (des_debug != 0)
                std::fprintf(stderr, "i = %d, j = %d, k = %d, l = %d, m = %d, n = %d\n",
                             static_cast<int>(i), static_cast<int>(j), static_cast<int>(k),
                             static_cast<int>(l), static_cast<int>(m), static_cast<int>(n));
            temp[i][j] = static_cast<std::int8_t>(n);
        }
    }

    for (i = 0; i < 8; ++i) {
        std::fputs("\n", stream);
        for (std::uint32_t r = 0; r < 4; ++r) {
            std::fputs("\n", stream);
            for (std::uint32_t c = 0; c < 16; ++c) {
                j = 16U * r + c;
                std::fprintf(stream, "%2d", temp[i][j]);
                if (!(i == 7 && j == 63))
                    std::fputs(", ", stream);
            }
        }
    }
    std::fputs("\n};\n", stream);
}
