// Writes that fail outside the generated file, and writes of the generated
// file that fail because it is a pipe nobody reads.  A debug trace is a
// by-product: when it cannot be written (its reader has gone, the device is
// full, the descriptor does not take writes) the run still completes, the
// file is whole and the status is 0.  When the generated file itself cannot
// be written out, the close step reports it by name with the error of that
// write, whatever error a trace write left behind, and the status is 1.
#include "device_nodes.h"
#include "run_program.h"

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace desgen_test;

namespace {

struct Program {
    char const *name;
    char const *path;
    char const *file;  // the build's own fragment of this program
    int trace_fd;      // where -d sends the trace: 1, 2, or -1 for none
};

// Where -d sends each program's trace; a program of the table with none
// here does not compile.
constexpr int trace_fd_schedgen = 1, trace_fd_boxgen = 2, trace_fd_paritygen = -1, trace_fd_entrygen = -1,
              trace_fd_tailgen = -1, trace_fd_mixgen = -1;

// The six, from the table that desgen-fragments compiles in.
Program const programs[] = {
#define DESGEN_GENERATOR(program, variable, fragment) {#program, DESGEN_##variable, #fragment, trace_fd_##program},
#include "../support/generators.def"
#undef DESGEN_GENERATOR
};

Program const &program(std::string const &name)
{
    return *std::find_if(std::begin(programs), std::end(programs),
                         [&](Program const &p) { return p.name == name; });
}

void PrintTo(Program const &p, std::ostream *os)
{
    *os << p.name;
}

bool has(std::vector<int> const &fds, int fd)
{
    return std::find(fds.begin(), fds.end(), fd) != fds.end();
}

// The trace a good run of `p` with -d writes, on its own descriptor.
std::string trace_of(Program const &p)
{
    Generated const good = run_generator(p.path, p.name, p.file, {"-d"});
    EXPECT_EQ(good.result.status, 0);
    return p.trace_fd == 1 ? good.result.out : good.result.err;
}

// The ways a standard stream can refuse writes, and what a write then fails with.
enum class Refusal { broken_pipe, full_device, read_only, closed_at_start };

struct Sink {
    char const *label;
    Refusal refusal;
};

Sink const sinks[] = {
    {"a pipe whose reader has gone (EPIPE)", Refusal::broken_pipe},
    {"a full device (ENOSPC)", Refusal::full_device},
    {"a null device open for reading only (EBADF)", Refusal::read_only},
    // Given /dev/null by the driver, so the trace is lost without a failure.
    {"closed at start", Refusal::closed_at_start},
};

void refuse(RunOptions &options, Refusal refusal, int fd)
{
    switch (refusal) {
    case Refusal::broken_pipe:
        options.redirects.push_back({fd, ""});
        break;
    case Refusal::full_device:
        options.redirects.push_back({fd, device_nodes().full});
        break;
    case Refusal::read_only:
        options.redirects.push_back({fd, device_nodes().null, true});
        break;
    case Refusal::closed_at_start:
        options.close_fds.push_back(fd);
        break;
    }
}

class TraceFailure : public testing::TestWithParam<Program> {};

// With -d and standard output, standard error or both refusing writes, every
// program writes its whole file and ends with status 0, saying nothing on a
// stream that still works beyond its usual trace.
TEST_P(TraceFailure, CostsNothing)
{
    Program const &p = GetParam();
    std::string const expected = read_generated(p.file);
    ASSERT_EQ(expected.rfind(banner + "\n", 0), 0u);
    std::string const trace = trace_of(p);
    if (p.trace_fd != -1) {
        ASSERT_FALSE(trace.empty());
    }

    std::vector<std::vector<int>> const refusing = {{1}, {2}, {1, 2}};
    for (Sink const &sink : sinks) {
        for (auto const &fds : refusing) {
            SCOPED_TRACE(std::string(sink.label) + " as " +
                         (fds.size() == 2 ? "both streams" : fds[0] == 1 ? "standard output" : "standard error"));
            RunOptions options;
            for (int fd : fds)
                refuse(options, sink.refusal, fd);
            Generated const run = run_generator(p.path, p.name, p.file, {"-d"}, {}, options);
            EXPECT_EQ(run.result.signal, 0);
            EXPECT_EQ(run.result.status, 0);
            EXPECT_EQ(run.file, expected);
            if (!has(fds, 1)) {
                EXPECT_EQ(run.result.out, p.trace_fd == 1 ? trace : "");
            }
            if (!has(fds, 2)) {
                EXPECT_EQ(run.result.err, p.trace_fd == 2 ? trace : "");
            }
        }
    }
}

class BrokenPipeOutput : public testing::TestWithParam<Program> {};

// The generated file is a pipe whose reader has gone, named as standard
// output or as a descriptor of its own: the close step reports "NAME: Broken
// pipe" (after the trace, where that goes to standard error) and the status
// is 1; the program is not killed.
TEST_P(BrokenPipeOutput, IsReportedByName)
{
    Program const &p = GetParam();
    std::string const trace = trace_of(p);
    struct Case {
        std::string name;  // the file name given
        int fd;            // the descriptor that is the broken pipe
    };
    std::vector<Case> const cases = {{"/dev/stdout", 1}, {"/proc/self/fd/5", 5}};
    std::vector<std::vector<std::string>> const switch_sets = {{}, {"-d"}};
    for (auto const &c : cases) {
        for (auto const &switches : switch_sets) {
            bool const traced = !switches.empty();
            SCOPED_TRACE(c.name + (traced ? " with -d" : ""));
            RunOptions options;
            options.redirects.push_back({c.fd, ""});
            std::vector<std::string> argv = {p.name};
            argv.insert(argv.end(), switches.begin(), switches.end());
            argv.push_back(c.name);
            RunResult const run = run_program(p.path, argv, options);
            EXPECT_EQ(run.signal, 0);
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err, (traced && p.trace_fd == 2 ? trace : "") + c.name + ": Broken pipe\n");
            if (c.fd != 1) {
                EXPECT_EQ(run.out, traced && p.trace_fd == 1 ? trace : "");
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, TraceFailure, testing::ValuesIn(programs),
                         [](testing::TestParamInfo<Program> const &info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(Programs, BrokenPipeOutput, testing::ValuesIn(programs),
                         [](testing::TestParamInfo<Program> const &info) { return info.param.name; });

// A trace write fails with one error and the generated file with another:
// the report names the file's own error, not the one the trace left behind.
TEST(TraceFailureThenFileFailure, ReportsTheFilesOwnError)
{
    Program const &schedgen = program("schedgen");
    struct Case {
        char const *label;
        Refusal trace;       // how standard output, the trace, refuses
        char const *file;    // the file name given; "" for a file in a fresh directory, "FULL" for a full device
        int file_pipe_fd;    // a descriptor made a broken pipe, or -1
        long size_limit;     // RLIMIT_FSIZE, or -1
        char const *message;
    };
    std::vector<Case> const cases = {
        {"trace EPIPE, file ENOSPC", Refusal::broken_pipe, "FULL", -1, -1, "No space left on device"},
        {"trace EBADF, file ENOSPC", Refusal::read_only, "FULL", -1, -1, "No space left on device"},
        {"trace ENOSPC, file EPIPE", Refusal::full_device, "/proc/self/fd/5", 5, -1, "Broken pipe"},
        {"trace EBADF, file EPIPE", Refusal::read_only, "/proc/self/fd/5", 5, -1, "Broken pipe"},
        {"trace EPIPE, file EFBIG", Refusal::broken_pipe, "", -1, 1000, "File too large"},
        {"trace ENOSPC, file EFBIG", Refusal::full_device, "", -1, 1000, "File too large"},
    };
    for (auto const &c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        std::string const file = *c.file == '\0'           ? dir.file("key_perm.h")
                                : std::string(c.file) == "FULL" ? device_nodes().full
                                                                : c.file;
        RunOptions options;
        refuse(options, c.trace, 1);
        if (c.file_pipe_fd != -1)
            options.redirects.push_back({c.file_pipe_fd, ""});
        options.file_size_limit = c.size_limit;
        RunResult const run = run_program(schedgen.path, {"schedgen", "-d", file}, options);
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, file + ": " + c.message + "\n");
        if (c.size_limit >= 0) {
            EXPECT_FALSE(file_exists(file)) << "a partial file under the output's name";
        }
    }
}

// boxgen's trace and the driver's report share standard error: with both
// refusing writes and the file failing too, the program still ends with
// status 1 rather than being killed, and writes nothing else anywhere.
TEST(TraceFailureThenFileFailure, EndsWithStatusOneWhenTheReportIsLostToo)
{
    Program const &boxgen = program("boxgen");
    for (Sink const &sink : sinks) {
        if (sink.refusal == Refusal::closed_at_start)
            continue;
        SCOPED_TRACE(sink.label);
        RunOptions options;
        refuse(options, sink.refusal, 2);
        RunResult const run = run_program(boxgen.path, {"boxgen", "-d", device_nodes().full}, options);
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
    }
}

} // namespace
