// The six as support/generators.def lists them, the table that
// desgen-fragments compiles in, in its order: each program's name, the path
// of the one this build made (DESGEN_<variable>) and the fragment it writes.
#ifndef DESGEN_TEST_GENERATOR_TABLE_H
#define DESGEN_TEST_GENERATOR_TABLE_H

namespace desgen_test {

struct GeneratorRow {
    char const *program;
    char const *path;
    char const *fragment;
};

inline GeneratorRow const generator_table[] = {
#define DESGEN_GENERATOR(program, variable, fragment) {#program, DESGEN_##variable, #fragment},
#include "../support/generators.def"
#undef DESGEN_GENERATOR
};

} // namespace desgen_test

#endif
