// The --depfile text: the stamp as the target of one rule whose
// prerequisites are the files a run read, then an empty rule for each of
// them, as `gcc -MP` writes them, so that a file that went away reruns the
// step instead of stopping make.  Each name is written as GNU make and
// Ninja both read it back.
#ifndef DESGEN_FRAGMENTS_DEPFILE_H
#define DESGEN_FRAGMENTS_DEPFILE_H

#include <cstddef>

// The text for `target` and the `count` `prerequisites` (a name given
// twice is written once) in `text`, of `size` bytes: its length, or 0 with
// `why` filled where a name cannot be written so that both read it back
// (a line end or a tab in it, a backslash before '#', ':' or '%' or at its
// end, a '%' in the target) or the text does not fit.
std::size_t format_depfile(char const *target, char const *const *prerequisites, int count, char *text,
                           std::size_t size, char *why, std::size_t why_size);

#endif
