// key_perm[16][48]: entry [r][b] is the 0-based implementation number of the
// key bit that the key schedule places at bit b + 1 of the subkey of
// iteration r + 1.  The schedule is run on bit numbers instead of bits.
#include "key_schedule_tables.h"
#include "misc.h"

extern char const gen_name[] = "schedgen";

namespace {

// Like the standard's tables every array is 1-based; element 0 is unused.

// key_position[i] is the implementation's 1-based number of standard key bit i.
std::int16_t key_position[65];
// The halves C and D: each element is the key bit now standing at that place.
std::int16_t C[29];
std::int16_t D[29];
std::int16_t C_temp;
std::int16_t D_temp;
// ks_perm[iter][i] is the key bit, 1-based, that feeds subkey bit i of iter.
std::int16_t ks_perm[17][49];

void dump_half(char const *name, std::int16_t const *half)
{
    std::printf("\n%s array", name);
    for (std::int16_t i = 1; i <= 4; ++i) {
        std::printf("\n");
        for (std::int16_t j = 1; j <= 7; ++j)
            std::printf("%d, ", half[7 * (i - 1) + j]);
    }
}

// The body of a dump ends in " */" without a line break, so the next dump
// starts right after it on the same line.
void dump_body()
{
    dump_half("C", C);
    std::printf("\n");
    dump_half("D", D);
    std::printf("\n */");
    std::fflush(stdout);
}

void rotate_left_once()
{
    C_temp = C[1];
    D_temp = D[1];
    for (std::int16_t j = 1; j <= 27; ++j) {
        C[j] = C[j + 1];
        D[j] = D[j + 1];
    }
    C[28] = C_temp;
    D[28] = D_temp;
}

} // namespace

void gen(std::FILE *stream)
{
    for (std::int16_t i = 0; i <= 64; ++i)
        key_position[i] = static_cast<std::int16_t>(swap_bit_pos_1(static_cast<std::uint32_t>(i)));

    std::fputs("static int const key_perm[16][48] = {\n", stream);

    for (std::int16_t i = 1; i <= 28; ++i) {
        C[i] = key_position[pc_1[i]];
        D[i] = key_position[pc_1[i + 28]];
    }

    for (std::int16_t iter = 1; iter <= 16; ++iter) {
        if (des_debug != 0) {
            std::printf("/* DEBUG-- start iteration = %d  shifts = %d", iter, shift[iter]);
            dump_body();
        }

        // The halves are never reloaded, so the rotations add up: iteration
        // n selects from halves rotated by shift[1] + ... + shift[n] places.
        for (std::int16_t i = 1; i <= shift[iter]; ++i)
            rotate_left_once();

        if (des_debug != 0) {
            std::printf("/* DEBUG:\n * after shifts, iteration = %d  shifts = %d", iter, shift[iter]);
            dump_body();
        }

        for (std::int16_t i = 1; i <= 48; ++i) {
            std::int16_t const p = pc_2[i];
            ks_perm[iter][i] = p <= 28 ? C[p] : D[p - 28];
        }

        // Each comment lands after the trailing ", " of the iteration before.
        std::fprintf(stream, "    /* ks permutation iteration = %2d */", iter);
        for (std::int16_t i = 1; i <= 6; ++i) {
            std::fputs("\n    ", stream);
            for (std::int16_t j = 1; j <= 8; ++j) {
                std::fprintf(stream, "%d", ks_perm[iter][8 * (i - 1) + j] - 1);
                if (!(iter == 16 && i == 6 && j == 8))
                    std::fputs(", ", stream);
            }
        }
    }
    std::fputs("\n};\n", stream);
}
