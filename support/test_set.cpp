/*
 * Prints a C statement that sets one bit where another is set.
 */
#include "misc.h"

void test_set(std::FILE *stream, char const *src, std::int16_t testbit,
              char const *dest, std::int16_t setbit)
{
    std::fprintf(stream, "    if (%s & (1UL<<%2d))  %s |= 1UL<<%2d;\n",
                 src, testbit, dest, setbit);
}
