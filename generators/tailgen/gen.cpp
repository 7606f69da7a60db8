// The final permutation: from L1 and R1 in the working-word numbering back
// into L2 and R2 in the implementation numbering.  Output bit i is input bit
// FP[i]; only the set bit is converted, by reversing it within its byte.
#include "cipher_tables.h"
#include "misc.h"

extern char const gen_name[] = "tailgen";

namespace {

// Two empty lines stand before the second heading, one before the others.
char const *const heading[4] = {
    "/* FP operations */\n/* first left to left */\n",
    "\n\n/* now from right to left */\n",
    "\n/* now from left to right */\n",
    "\n/* last from right to right */\n",
};

} // namespace

void gen(std::FILE *stream)
{
    std::fputs("    L2 = 0; R2 = 0;\n", stream);
    // Sections in the order left to left, right to left, left to right,
    // right to right: `d` picks the destination half, `s` the source half.
    for (std::int16_t d = 0; d < 2; ++d) {
        for (std::int16_t s = 0; s < 2; ++s) {
            std::fputs(heading[2 * d + s], stream);
            for (std::int16_t i = static_cast<std::int16_t>(32 * d); i < 32 * d + 32; ++i) {
                if ((FP[i] >= 32) != (s == 1))
                    continue;
                // The reversal keeps a bit in its byte, so for the right
                // half 32 can come off after it.
                std::int16_t const c = static_cast<std::int16_t>(
                    swap_bit_pos_0_to_ansi(static_cast<std::uint32_t>(i)));
                std::int16_t const n = swap_long_bytes_bit_number(
                    static_cast<std::uint32_t>(static_cast<std::int16_t>(c - 32 * d)));
                test_set(stream, s ? "R1" : "L1", static_cast<std::int16_t>(FP[i] - 32 * s),
                         d ? "R2" : "L2", n);
            }
        }
    }
}
