#include "temporary_name.h"
#include "processes.h"

#include <cerrno>

#include <cstring>

namespace {

char const drawn_letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";

} // namespace

char temporary_letter(std::uint32_t draw)
{
    return drawn_letters[draw % (sizeof drawn_letters - 1)];
}

namespace {

char const tail[] = ".tmp";

// How much of the output's name the new file's name repeats; false where
// that name does not fit in `size` bytes.
bool fits(std::size_t size, char const *output, std::size_t folder, std::size_t *part)
{
    *part = std::strlen(output + folder);
    if (*part > temporary_name_part_max)
        *part = temporary_name_part_max;
    // The two dots, the letters and the tail with its terminator.
    return size >= folder && size - folder >= 1 + *part + 1 + temporary_letters + sizeof tail;
}

void write_name(char *buffer, char const *output, std::size_t folder, std::size_t part, char const *letters)
{
    char *p = buffer;
    std::memcpy(p, output, folder);
    p += folder;
    *p++ = '.';
    std::memcpy(p, output + folder, part);
    p += part;
    *p++ = '.';
    std::memcpy(p, letters, temporary_letters);
    p += temporary_letters;
    std::memcpy(p, tail, sizeof tail);
}

} // namespace

bool temporary_name_with(char *buffer, std::size_t size, char const *output, std::size_t folder,
                         char const *letters)
{
    std::size_t part = 0;
    if (!fits(size, output, folder, &part))
        return false;
    write_name(buffer, output, folder, part, letters);
    return true;
}

bool temporary_name(char *buffer, std::size_t size, char const *output, std::size_t folder,
                    std::uint64_t &seed)
{
    std::size_t part = 0;
    if (!fits(size, output, folder, &part))
        return false;
    char letters[temporary_letters];
    for (char &c : letters) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        c = temporary_letter(static_cast<std::uint32_t>(seed >> 33));
    }
    write_name(buffer, output, folder, part, letters);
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

bool is_temporary_name(char const *name, char const *part, char *letters)
{
    std::size_t part_length = std::strlen(part);
    if (part_length > temporary_name_part_max)
        part_length = temporary_name_part_max;
    if (name[0] != '.' || std::strncmp(name + 1, part, part_length) != 0 || name[1 + part_length] != '.')
        return false;
    char const *const drawn = name + 1 + part_length + 1;
    for (std::size_t i = 0; i < temporary_letters; ++i) {
        if (drawn[i] == '\0' || std::strchr(drawn_letters, drawn[i]) == nullptr)
            return false;
    }
    if (std::strcmp(drawn + temporary_letters, tail) != 0)
        return false;
    if (letters != nullptr) {
        std::memcpy(letters, drawn, temporary_letters);
        letters[temporary_letters] = '\0';
    }
    return true;
}
