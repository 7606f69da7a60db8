// The command-line driver that every generator shares, run as a process:
// the debug switches, a rewritten and a full output, and the runtime the
// programs load.  The rejected command lines are in driver_command_line_test.cpp,
// what replacing the output keeps in driver_replace_test.cpp, its failures
// in driver_failure_test.cpp, outputs written in place in
// driver_in_place_test.cpp.
#include "device_nodes.h"
#include "driver_test.h"
#include "run_program.h"

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace desgen_test;
using namespace driver_test;

namespace {

std::string program_label(testing::TestParamInfo<Program> const &info)
{
    return info.param.name;
}

// ---------------------------------------------------------------------------
// Per program.

// Debug switches anywhere, in either form and repeated, give the file of a
// run without them; the trace (where the program has one) is the same for
// every placement.
TEST_P(DriverProgram, SwitchesAnywhereGiveTheSameFile)
{
    Program const &p = GetParam();
    Generated const plain = generate(p, {});
    EXPECT_EQ(plain.result.out, "");
    EXPECT_EQ(plain.result.err, "");
    EXPECT_EQ(plain.file.rfind(banner + "\n", 0), 0u) << "the banner opens the file";
    EXPECT_GT(plain.file.size(), banner.size() + 1);

    Generated const traced = generate(p, {"-d"});
    std::string const trace = std::string(p.trace) == "out" ? traced.result.out : traced.result.err;
    EXPECT_EQ(std::string(p.trace) == "out" ? traced.result.err : traced.result.out, "");
    if (std::string(p.trace) == "out")
        EXPECT_EQ(trace.rfind("/* DEBUG-- start iteration = 1  shifts = 1\nC array\n", 0), 0u) << trace;
    else if (std::string(p.trace) == "err")
        EXPECT_EQ(trace.rfind("i = 0, j = 0, ", 0), 0u) << trace;
    else
        EXPECT_EQ(trace, "");

    // The switches before and after the file name.
    struct Placement {
        std::vector<std::string> before, after;
    };
    std::vector<Placement> const placements = {
        {{"-d"}, {}}, {{}, {"-d"}}, {{"-debug"}, {}}, {{}, {"-debug"}},
        {{"-d", "-debug"}, {"-d"}}, {{"-debug", "-debug"}, {"-debug"}},
    };
    for (auto const &placement : placements) {
        SCOPED_TRACE(testing::PrintToString(placement.before) + " NAME " +
                     testing::PrintToString(placement.after));
        Generated const run = run_generator(p.path, p.name, "out.h", placement.before, placement.after);
        EXPECT_EQ(run.result.status, 0);
        EXPECT_EQ(run.file, plain.file);
        EXPECT_EQ(run.result.out, traced.result.out);
        EXPECT_EQ(run.result.err, traced.result.err);
    }
}

// An existing file, longer than the output, is emptied and written anew.
TEST_P(DriverProgram, RewritesAnExistingFile)
{
    Program const &p = GetParam();
    std::string const expected = generate(p, {}).file;
    TempDir dir;
    std::string const file = dir.file("out.h");
    write_file(file, std::string(200000, 'x') + "\n");
    make_old(file);

    RunResult const run = run_program(p.path, {p.name, file});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(read_file(file), expected);
}

// A failure that shows only when the file is written out is reported once,
// with its own message (never "Success"), and without the usage line: a
// full device of the test's own.  With
// standard output and error in one file or pipe (as `>log 2>&1` makes them)
// the report follows the whole trace, whichever stream the trace is on.
TEST_P(DriverProgram, ReportsAFullDevice)
{
    Program const &p = GetParam();
    std::string const full = device_nodes().full;
    std::string const report = full + ": No space left on device\n";
    std::vector<std::vector<std::string>> const switch_sets = {{}, {"-d"}, {"-debug", "-d"}};
    for (auto const &switches : switch_sets) {
        SCOPED_TRACE(testing::PrintToString(switches));
        Generated const good = generate(p, switches);
        std::vector<std::string> const argv = concat(concat({p.name}, switches), {full});
        RunResult const run = run_program(p.path, argv);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, good.result.out);
        EXPECT_EQ(run.err, good.result.err + report);
        for (bool const pipes : {false, true}) {
            SCOPED_TRACE(pipes ? "both streams into one pipe" : "both streams into one file");
            RunOptions merged;
            merged.pipes = pipes;
            merged.merged = true;
            RunResult const both = run_program(p.path, argv, merged);
            EXPECT_EQ(both.status, 1);
            EXPECT_EQ(both.out, good.result.out + good.result.err + report);
            EXPECT_EQ(both.err, "");
        }
    }
}

// The programs need only the C library: the loader's list of what it would
// load (as ldd asks for it) names no C++ runtime.  Not in a sanitized build,
// whose runtimes bring in the C++ runtime.
#ifndef DESGEN_SANITIZED
TEST_P(DriverProgram, LoadsNoCppRuntime)
{
    Program const &p = GetParam();
    RunOptions options;
    options.env = {"LD_TRACE_LOADED_OBJECTS=1"};
    RunResult const run = run_program(p.path, {p.name}, options);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("libc.so"), std::string::npos) << "not a list of loaded objects:\n" << run.out;
    EXPECT_EQ(run.out.find("libstdc++"), std::string::npos) << run.out;
}
#endif

INSTANTIATE_TEST_SUITE_P(Programs, DriverProgram, testing::ValuesIn(programs), program_label);

// ---------------------------------------------------------------------------

// The debug level counts switches but stops at its largest value: 65536
// switches, which would bring a wrapping 16-bit counter back to 0, still
// turn the trace on.
TEST(DriverDebugCounter, SaturatesInsteadOfWrapping)
{
    for (Program const &p : programs) {
        if (std::string(p.trace).empty())
            continue;
        SCOPED_TRACE(p.name);
        Generated const once = generate(p, {"-d"});
        Generated const many = generate(p, std::vector<std::string>(65536, "-d"));
        EXPECT_FALSE(once.result.out.empty() && once.result.err.empty()) << "no trace with one switch";
        EXPECT_EQ(many.result.out, once.result.out);
        EXPECT_EQ(many.result.err, once.result.err);
        EXPECT_EQ(many.file, once.file);
    }
}

} // namespace
