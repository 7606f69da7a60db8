// odd_parity[256]: entry i is i with bit 0 chosen so that the byte holds an
// odd number of one bits.
#include "misc.h"

extern char const gen_name[] = "paritygen";

void gen(std::FILE *stream)
{
    std::fputs("static unsigned char const odd_parity[256] = {\n", stream);
    for (std::int16_t i = 0; i <= 255; ++i) {
        std::int16_t odd = 0;
        std::int16_t k = static_cast<std::int16_t>(i >> 1);
        for (std::int16_t j = 0; j < 7; ++j) {
            odd = static_cast<std::int16_t>(odd ^ (k & 1));
            k = static_cast<std::int16_t>(k >> 1);
        }
        k = static_cast<std::int16_t>(i & ~1);
        if (odd == 0)
            k = static_cast<std::int16_t>(k | 1);

        std::fprintf(stream, "%3d", k);
        if (i != 255)
            std::fputs(", ", stream);
        // The break follows entries 0, 8, ..., 248, so entry 0 stands alone
        // and the last line carries entries 249 to 255 and the closing brace.
        if (i % 8 == 0)
            std::fputs("\n", stream);
    }
    std::fputs("};\n", stream);
}
