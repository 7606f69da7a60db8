// The known digests: a file of "<64 hex digits>  <file>" lines, as
// sha256sum writes them (" *<file>" with -b), CR LF line ends taken as LF.
#ifndef DESGEN_FRAGMENTS_DIGESTS_H
#define DESGEN_FRAGMENTS_DIGESTS_H

#include "settings.h"

#include <cstddef>

// The digest of each fragment, in lower-case hex, "" for none found.
struct known_digests {
    char of[generator_count][65];
};

// What reading the digests found.
struct digests_reading {
    enum { read, bad_line, missing } how;
    int line;       // bad_line: the line (from 1) that is no digest line
    int fragment;   // missing: the generator whose fragment has no digest
};

// Reads the `size` bytes of `text` into *known.  A line that is not empty
// must be a digest line; a NUL anywhere is refused as no such line holds
// one.  A later line for a fragment wins over an earlier one.
digests_reading read_digests(char const *text, std::size_t size, known_digests *known);

#endif
