// The command line and the defaults of desgen-fragments (settings.h).
#include "settings.h"

#include <cstdio>
#include <cstring>

generator const generators[] = {
#define DESGEN_GENERATOR(program, variable, fragment) {#program, #variable, "--" #program "=", #fragment},
#include "generators.def"
#undef DESGEN_GENERATOR
};
static_assert(sizeof generators / sizeof generators[0] == generator_count, "the six");

namespace {

bool starts_with(char const *arg, char const *prefix)
{
    return std::strncmp(arg, prefix, std::strlen(prefix)) == 0;
}

bool copy_path(char *to, char const *from)
{
    return std::snprintf(to, path_max, "%s", from) < int(path_max);
}

request misuse(char *why, std::size_t size, char const *format, char const *arg)
{
    std::snprintf(why, size, format, arg);
    return request::misuse;
}

} // namespace

request read_arguments(char *const *argv, settings *s, char *why, std::size_t size)
{
    bool probe_only = false;
    bool options = true;
    char const *dir = nullptr;
    for (char *const *p = argv + 1; *p != nullptr; ++p) {
        char const *arg = *p;
        if (!options || arg[0] != '-' || arg[1] == '\0') {
            if (dir != nullptr)
                return misuse(why, size, "a second folder, %s", arg);
            dir = arg;
        } else if (std::strcmp(arg, "--") == 0) {
            options = false;
        } else if (std::strcmp(arg, "--help") == 0) {
            return request::help;
        } else if (std::strcmp(arg, "--version") == 0) {
            return request::version;
        } else if (std::strcmp(arg, "--probe") == 0) {
            probe_only = true;
        } else if (starts_with(arg, "--digests=")) {
            char const *file = arg + std::strlen("--digests=");
            if (*file == '\0' || !copy_path(s->digests, file))
                return misuse(why, size, "no usable file in %s", arg);
            s->digests_origin = origin::option;
        } else if (starts_with(arg, "--stamp=")) {
            s->stamp = arg + std::strlen("--stamp=");
            if (*s->stamp == '\0')
                return misuse(why, size, "no file in %s", arg);
        } else if (starts_with(arg, "--staging-in=")) {
            s->staging_in = arg + std::strlen("--staging-in=");
            if (*s->staging_in == '\0')
                return misuse(why, size, "no folder in %s", arg);
        } else if (starts_with(arg, "--emulator=")) {
            if (s->emulator_words == emulator_words_max)
                return misuse(why, size, "too many words for the emulator at %s", arg);
            s->emulator[s->emulator_words++] = arg + std::strlen("--emulator=");
        } else {
            int i = 0;
            while (i < generator_count && !starts_with(arg, generators[i].option))
                ++i;
            if (i == generator_count)
                return misuse(why, size, "unknown option %s", arg);
            char const *file = arg + std::strlen(generators[i].option);
            if (*file == '\0' || !copy_path(s->programs[i], file))
                return misuse(why, size, "no usable file in %s", arg);
            s->program_origin[i] = origin::option;
        }
    }
    if (probe_only && dir != nullptr)
        return misuse(why, size, "--probe takes no folder, and %s is one", dir);
    if (probe_only)
        return request::probe;
    if (dir == nullptr)
        return misuse(why, size, "%s", "no folder named");
    if (dir[0] == '\0')
        return misuse(why, size, "%s", "an empty folder name");
    if (std::snprintf(s->dir_path, path_max, "%s%s", dir[0] == '-' ? "./" : "", dir) >= int(path_max))
        return misuse(why, size, "too long a folder name, %s", dir);
    s->dir = s->dir_path;
    return request::run;
}

bool fill_defaults(settings *s, char const *own, char const *(*variable)(char const *name), char *why,
                   std::size_t size)
{
    std::size_t const folder = folder_length(own);
    for (int i = 0; i < generator_count; ++i) {
        if (s->program_origin[i] == origin::option)
            continue;
        char const *value = variable(generators[i].variable);
        if (value != nullptr && value[0] != '\0') {
            s->program_origin[i] = origin::variable;
            if (!copy_path(s->programs[i], value)) {
                std::snprintf(why, size, "%s is too long a path", generators[i].variable);
                return false;
            }
        } else if (std::snprintf(s->programs[i], path_max, "%.*s%s%s", int(folder), own, generators[i].program,
                                 program_suffix) >= int(path_max)) {
            std::snprintf(why, size, "the path of %s beside %s is too long", generators[i].program, own);
            return false;
        }
    }
    if (std::snprintf(s->installed_digests, path_max, "%.*s%s", DESGEN_DIGESTS_IS_ABSOLUTE ? 0 : int(folder), own,
                      DESGEN_DIGESTS_FROM_BIN) >= int(path_max)) {
        std::snprintf(why, size, "the path of the digests beside %s is too long", own);
        return false;
    }
    if (s->digests_origin == origin::option)
        return true;
    char const *value = variable("DIGESTS");
    if (value != nullptr && value[0] != '\0') {
        s->digests_origin = origin::variable;
        if (!copy_path(s->digests, value)) {
            std::snprintf(why, size, "%s", "DIGESTS is too long a path");
            return false;
        }
    } else {
        std::memcpy(s->digests, s->installed_digests, sizeof s->digests);
    }
    return true;
}

bool digests_installed(settings const *s)
{
    return s->digests_origin == origin::beside || same_file(s->digests, s->installed_digests);
}
