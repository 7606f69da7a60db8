#include "temporary_name.h"
#include "processes.h"

#include <cerrno>

#include <cstring>

char temporary_letter(std::uint32_t draw)
{
    static char const letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    return letters[draw % (sizeof letters - 1)];
}

bool temporary_name(char *buffer, std::size_t size, char const *output, std::size_t folder,
                    std::uint64_t &seed)
{
    static char const tail[] = ".tmp";
    std::size_t const random = 6;
    std::size_t part = std::strlen(output + folder);
    if (part > temporary_name_part_max)
        part = temporary_name_part_max;
    // The two dots, the random letters and the tail with its terminator.
    if (size < folder || size - folder < 1 + part + 1 + random + sizeof tail)
        return false;
    char *p = buffer;
    std::memcpy(p, output, folder);
    p += folder;
    *p++ = '.';
    std::memcpy(p, output + folder, part);
    p += part;
    *p++ = '.';
    for (std::size_t i = 0; i < random; ++i) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        *p++ = temporary_letter(static_cast<std::uint32_t>(seed >> 33));
    }
    std::memcpy(p, tail, sizeof tail);
    return true;
}

int make_fresh(char *buffer, std::size_t size, char const *output, std::size_t folder,
               int (*make)(char const *name, void *context), void *context)
{
    std::uint64_t seed = seed_of_run();
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (!temporary_name(buffer, size, output, folder, seed))
            return ENAMETOOLONG;
        int const err = make(buffer, context);
        if (err != EEXIST)
            return err;
    }
    return EEXIST;
}
