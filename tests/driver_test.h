// What the source files of driver_test share: the six programs, the usage
// line, a run that must succeed and the per-program suite.  They live in a
// named namespace so that every file adds its tests to one DriverProgram.
#ifndef DESGEN_TESTS_DRIVER_TEST_H
#define DESGEN_TESTS_DRIVER_TEST_H

#include "run_program.h"

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace driver_test {

inline std::string usage(std::string const &who)
{
    return "usage: " + who + " [-debug] filename\n";
}

struct Program {
    char const *name;
    char const *path;
    // Where a debug switch makes it write a trace: "" (nowhere), "out" or "err".
    char const *trace;
};

// Where each program's debug switch writes its trace; a program of the
// table with none here does not compile.
constexpr char const *trace_schedgen = "out", *trace_boxgen = "err", *trace_paritygen = "", *trace_entrygen = "",
                     *trace_tailgen = "", *trace_mixgen = "";

// The six, from the table that desgen-fragments compiles in.
inline Program const programs[] = {
#define DESGEN_GENERATOR(program, variable, fragment) {#program, DESGEN_##variable, trace_##program},
#include "../support/generators.def"
#undef DESGEN_GENERATOR
};

inline void PrintTo(Program const &p, std::ostream *os)
{
    *os << p.name;
}

// A run of `program` with `switches` before the output file name that must
// succeed: returns the run and the file.
inline desgen_test::Generated generate(Program const &program, std::vector<std::string> const &switches)
{
    desgen_test::Generated const generated = desgen_test::run_generator(program.path, program.name, "out.h", switches);
    EXPECT_EQ(generated.result.status, 0);
    return generated;
}

// Instantiated once for all six programs, in driver_test.cpp.
class DriverProgram : public testing::TestWithParam<Program> {};

} // namespace driver_test

#endif
