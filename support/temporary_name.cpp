#include "temporary_name.h"

#include <cstring>

void temporary_name(char *buffer, char const *output, std::size_t folder, std::size_t part,
                    std::uint64_t &seed)
{
    static char const letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    char *p = buffer;
    std::memcpy(p, output, folder);
    p += folder;
    *p++ = '.';
    std::memcpy(p, output + folder, part);
    p += part;
    *p++ = '.';
    for (int i = 0; i < 6; ++i) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        *p++ = letters[(seed >> 33) % (sizeof letters - 1)];
    }
    std::memcpy(p, ".tmp", 5);
}
