/*
 * Checks that mixgen writes 37 lines to the named file and complains on standard error without
 * arguments.
 */
#include "run_program.h"
#include <gtest/gtest.h>
using namespace desgen_test;
TEST(Smoke, Runs) {
  TempDir d;
  RunResult r = run_program(DESGEN_MIXGEN, {"mixgen", d.file("p.inc")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(lines_of(read_file(d.file("p.inc"))).size(), 37u);
  r = run_program(DESGEN_MIXGEN, {});
  EXPECT_EQ(r.err, "mixgen: no file name provided\nusage: mixgen [-debug] filename\n");
}
