// A generator's answer to a run without arguments: status 1 and, on its
// standard error, its usage line "usage: NAME [-debug] filename".
#ifndef DESGEN_FRAGMENTS_USAGE_LINE_H
#define DESGEN_FRAGMENTS_USAGE_LINE_H

#include <cstddef>

// Whether the `size` bytes of `text` hold a usage line: one that starts
// the text or follows a line end, with a name of at least one byte, ended
// by LF, CR LF or the text's end.
bool has_usage_line(char const *text, std::size_t size);

#endif
