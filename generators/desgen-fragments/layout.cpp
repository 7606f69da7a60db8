// Where this desgen-fragments finds the six and the digests (settings.h):
// its build compiles this file for each place the command goes, the build
// tree's bin/ and the install, with that place's paths.
#include "settings.h"

layout const own_layout = {DESGEN_PROGRAMS_FROM_BIN, DESGEN_PROGRAMS_IS_ABSOLUTE != 0, DESGEN_DIGESTS_FROM_BIN,
                           DESGEN_DIGESTS_IS_ABSOLUTE != 0};
