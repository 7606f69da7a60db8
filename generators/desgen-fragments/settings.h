// What a run of desgen-fragments is asked to do, as one value: the command
// line read (read_arguments), then the generators and digests that no
// option named found from the variables or where the command's build put
// them (fill_defaults).  The steps of main.cpp take it from there.
#ifndef DESGEN_FRAGMENTS_SETTINGS_H
#define DESGEN_FRAGMENTS_SETTINGS_H

#include "files.h"

#include <cstddef>

// One of the six: its program, the variable and the option that name
// another file for it, and the fragment it writes.
struct generator {
    char const *program;
    char const *variable;
    char const *option;     // "--schedgen="
    char const *fragment;
};
extern generator const generators[];
constexpr int generator_count = 6;

// Where a generator or the digests come from: the place that the
// command's layout gives them, a variable or an option.
enum class origin { layout, variable, option };

// Where the command finds the six and the digests that nothing else
// names, each a path from the command's own folder ("" for the folder
// itself, else one that ends in a separator: "../libexec/desgen/"), or,
// where it is absolute, the path itself.  The build tree's desgen-fragments
// has its six beside it; an installed one those installed with it, never
// programs beside it.
struct layout {
    char const *programs;
    bool programs_absolute;
    char const *digests;     // the file: "../share/desgen/fragments.sha256"
    bool digests_absolute;
};
// This command's, which its build compiles in (layout.cpp).
extern layout const own_layout;

// The most words an emulator's command takes.
constexpr int emulator_words_max = 64;

struct settings {
    char programs[generator_count][path_max];
    origin program_origin[generator_count];
    char digests[path_max];
    origin digests_origin;
    // The digests of the command's layout, for the advice of a message.
    char installed_digests[path_max];
    char const *emulator[emulator_words_max];
    int emulator_words;
    char const *stamp;        // or nullptr
    char const *depfile;      // or nullptr; only with a stamp
    char const *staging_in;   // or nullptr
    // DIR as the generators are given it ("./" before a name that starts
    // with '-', which they would take for an option); nullptr with --probe.
    char const *dir;
    char dir_path[path_max];
};

// What the command line asks for.
enum class request { run, probe, help, version, misuse };

// Reads the command line into `s` (which starts as a settings{} value).
// For misuse, `why` says what is wrong in a phrase ("unknown option
// --fast").
request read_arguments(char *const *argv, settings *s, char *why, std::size_t size);

// The generators and digests that no option named: from their variables
// (`variable` looks one up, nullptr for none), else where `where` puts
// them from `own`, the path of this command ("" where it has none).  False,
// with `why` filled, where a path does not fit.
bool fill_defaults(settings *s, layout const &where, char const *own, char const *(*variable)(char const *name),
                   char *why, std::size_t size);

// Whether the digests are those of the command's layout.
bool digests_installed(settings const *s);

#endif
