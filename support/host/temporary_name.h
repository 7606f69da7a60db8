// The name of the new file that a run writes beside its output before it
// renames it over the output: ".NAME.XXXXXX.tmp" in the output's own folder,
// NAME being the output's name, six letters and digits drawn at random, so
// that no build or glob for fragments takes a leftover for one.
#ifndef DESGEN_TEMPORARY_NAME_H
#define DESGEN_TEMPORARY_NAME_H

#include <cstddef>
#include <cstdint>

// The longest part of the output's name that the new file's name repeats:
// with the dot before it and ".XXXXXX.tmp" after it, that name stays within
// the 255 bytes or characters that common file systems allow.
constexpr std::size_t temporary_name_part_max = 243;

// The letter or digit, among the 36, that a draw of 31 bits gives.
char temporary_letter(std::uint32_t draw);

// How many letters and digits a name holds.
constexpr std::size_t temporary_letters = 6;

// Writes into `buffer`, which holds `size` bytes, the first `folder` bytes
// of `output` (its folder, separator included), a dot, the rest of `output`
// cut at temporary_name_part_max bytes, a dot, six letters and digits drawn
// from `seed` (temporary_letter of its top 31 bits at each step), which advances, ".tmp" and a terminator.  Returns false, and
// writes nothing, where that does not fit.
bool temporary_name(char *buffer, std::size_t size, char const *output, std::size_t folder,
                    std::uint64_t &seed);

// temporary_name with the six `letters` given rather than drawn: a run's
// own, its staging folder's, that a later run can tell it by.
bool temporary_name_with(char *buffer, std::size_t size, char const *output, std::size_t folder,
                         char const *letters);

// The one loop that draws a fresh name: names as temporary_name gives them,
// from a seed of this run's, each handed to `make` with `context`, until
// `make` returns anything but EEXIST.  Returns what it returned last (0
// once a name was made), EEXIST after 100 names taken, ENAMETOOLONG where
// a name does not fit; `buffer` holds the last name.
int make_fresh(char *buffer, std::size_t size, char const *output, std::size_t folder,
               int (*make)(char const *name, void *context), void *context);

// Whether `name`, a name in a folder, is one that temporary_name gives for
// an output named `part`: a dot, `part` (cut as temporary_name cuts it), a
// dot, six letters and digits as temporary_letter gives them, ".tmp".
// Where it is and `letters` is given, the six go there, terminated (7
// bytes).  Leftovers are told from a user's own files by this alone.
bool is_temporary_name(char const *name, char const *part, char *letters = nullptr);

#endif
