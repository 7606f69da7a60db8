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

bool copy_path(char *to, char const *from)
{
    return std::snprintf(to, path_max, "%s", from) < int(path_max);
}

request misuse(char *why, std::size_t size, char const *format, char const *arg)
{
    std::snprintf(why, size, format, arg);
    return request::misuse;
}

// The options that take a value, as --NAME=VALUE or as --NAME VALUE, where
// the value is the next argument whatever it looks like: what a value must
// name, for the message that refuses none.
struct value_option {
    char const *name;   // "--digests"
    char const *what;   // "file"
};
value_option const value_options[] = {
    {"--digests", "file"}, {"--stamp", "file"}, {"--depfile", "file"}, {"--staging-in", "folder"}, {"--emulator", "word"},
#define DESGEN_GENERATOR(program, variable, fragment) {"--" #program, "file"},
#include "generators.def"
#undef DESGEN_GENERATOR
};

// Where `arg` is one of the value options: that option, its value in
// *value (the next argument, which *p then moves to, for --NAME VALUE;
// nullptr where there is none), and `arg` as the message shows it, with
// its value, in `shown`.
value_option const *option_with_value(char *const *&p, char const **value, char *shown, std::size_t size)
{
    char const *arg = *p;
    for (value_option const &o : value_options) {
        std::size_t const n = std::strlen(o.name);
        if (std::strncmp(arg, o.name, n) != 0 || (arg[n] != '=' && arg[n] != '\0'))
            continue;
        if (arg[n] == '=') {
            *value = arg + n + 1;
            std::snprintf(shown, size, "%s", arg);
        } else {
            *value = p[1];
            if (p[1] != nullptr)
                ++p;
            std::snprintf(shown, size, "%s %s", arg, *value != nullptr ? *value : "");
        }
        return &o;
    }
    return nullptr;
}

} // namespace

request read_arguments(char *const *argv, settings *s, char *why, std::size_t size)
{
    static char shown[path_max + 64];
    bool probe_only = false;
    bool options = true;
    char const *dir = nullptr;
    for (char *const *p = argv + 1; *p != nullptr; ++p) {
        char const *arg = *p;
        char const *value = nullptr;
        value_option const *o = nullptr;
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
        } else if ((o = option_with_value(p, &value, shown, sizeof shown)) == nullptr) {
            return misuse(why, size, "unknown option %s", arg);
        } else if (value == nullptr) {
            std::snprintf(why, size, "no %s after %s", o->what, arg);
            return request::misuse;
        } else if (std::strcmp(o->name, "--stamp") == 0) {
            if (*value == '\0')
                return misuse(why, size, "no file in %s", shown);
            s->stamp = value;
        } else if (std::strcmp(o->name, "--depfile") == 0) {
            if (*value == '\0')
                return misuse(why, size, "no file in %s", shown);
            s->depfile = value;
        } else if (std::strcmp(o->name, "--staging-in") == 0) {
            if (*value == '\0')
                return misuse(why, size, "no folder in %s", shown);
            s->staging_in = value;
        } else if (std::strcmp(o->name, "--emulator") == 0) {
            if (s->emulator_words == emulator_words_max)
                return misuse(why, size, "too many words for the emulator at %s", shown);
            s->emulator[s->emulator_words++] = value;
        } else {
            // The digests or one of the six.
            int i = 0;
            while (i < generator_count && std::strcmp(o->name + 2, generators[i].program) != 0)
                ++i;
            char *const to = i < generator_count ? s->programs[i] : s->digests;
            if (*value == '\0' || !copy_path(to, value))
                return misuse(why, size, "no usable file in %s", shown);
            (i < generator_count ? s->program_origin[i] : s->digests_origin) = origin::option;
        }
    }
    if (s->depfile != nullptr && s->stamp == nullptr)
        return misuse(why, size, "%s", "--depfile without a --stamp for its target");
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

bool fill_defaults(settings *s, layout const &where, char const *own, char const *(*variable)(char const *name),
                   char *why, std::size_t size)
{
    std::size_t const folder = folder_length(own);
    int const programs_from = where.programs_absolute ? 0 : int(folder);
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
        } else if (std::snprintf(s->programs[i], path_max, "%.*s%s%s%s", programs_from, own, where.programs,
                                 generators[i].program, program_suffix) >= int(path_max)) {
            std::snprintf(why, size, "the path of %s found from %s is too long", generators[i].program, own);
            return false;
        }
    }
    if (std::snprintf(s->installed_digests, path_max, "%.*s%s", where.digests_absolute ? 0 : int(folder), own,
                      where.digests) >= int(path_max)) {
        std::snprintf(why, size, "the path of the digests found from %s is too long", own);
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
    return s->digests_origin == origin::layout || same_file(s->digests, s->installed_digests);
}
