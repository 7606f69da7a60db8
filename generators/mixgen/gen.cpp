// The P permutation of the cipher function on working words: bit i of R2
// receives bit P[i] of R1, so no bit number is converted.
#include "cipher_tables.h"
#include "misc.h"

extern char const gen_name[] = "mixgen";

void gen(std::FILE *stream)
{
    std::fputs("    L2 = 0;\n", stream);
    std::fputs("    R2 = 0;\n", stream);
    std::fputs("/* P operations */\n/* from right to right */\n", stream);
    for (std::int16_t i = 0; i < 32; ++i)
        std::fprintf(stream, "    if (R1 & (1UL<<%d)) R2 |= 1UL<<%d;\n", P[i], i);
}
