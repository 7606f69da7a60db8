// The command-line driver that every generator shares, run as a process:
// the command lines it rejects, with their diagnostics and exit status, and
// the program name those diagnostics begin with.
#include "driver_test.h"
#include "run_program.h"

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace desgen_test;
using namespace driver_test;

namespace {

// ---------------------------------------------------------------------------
// Rejected command lines, run as paritygen in a directory that holds an
// existing file keep.h and an empty subdirectory sub.  Nothing in the
// directory may change: no file created, keep.h not emptied or rewritten.

struct Rejection {
    char const *label;
    std::vector<char const *> args;  // after the program name
    char const *diagnostic;          // standard error before the usage line
};

Rejection const rejections[] = {
    // Unknown control arguments: repeated unchanged.
    {"dash_alone", {"-", "keep.h"}, "paritygen: unknown control argument -\n"},
    {"upper_case_d", {"-D", "keep.h"}, "paritygen: unknown control argument -D\n"},
    {"upper_case_long", {"keep.h", "-DEBUG"}, "paritygen: unknown control argument -DEBUG\n"},
    {"double_dash", {"--debug", "keep.h"}, "paritygen: unknown control argument --debug\n"},
    {"abbreviated", {"-deb", "keep.h"}, "paritygen: unknown control argument -deb\n"},
    {"letter_appended", {"-debugx", "keep.h"}, "paritygen: unknown control argument -debugx\n"},
    {"name_with_dash", {"-keep.h"}, "paritygen: unknown control argument -keep.h\n"},
    {"unknown_without_name", {"-x"}, "paritygen: unknown control argument -x\n"},
    // Multiple file names: the first two are named.
    {"two_names", {"keep.h", "other.h"}, "paritygen: multiple file names provided: keep.h, other.h\n"},
    {"three_names", {"keep.h", "a.h", "b.h"}, "paritygen: multiple file names provided: keep.h, a.h\n"},
    {"empty_then_name", {"", "keep.h"}, "paritygen: multiple file names provided: , keep.h\n"},
    {"name_then_empty", {"keep.h", ""}, "paritygen: multiple file names provided: keep.h, \n"},
    {"same_name_twice", {"-d", "keep.h", "-debug", "keep.h"},
     "paritygen: multiple file names provided: keep.h, keep.h\n"},
    // No file name.
    {"no_arguments", {}, "paritygen: no file name provided\n"},
    {"only_short_switch", {"-d"}, "paritygen: no file name provided\n"},
    {"only_switches", {"-debug", "-d", "-debug"}, "paritygen: no file name provided\n"},
    // The scan stops at the first error.
    {"name_unknown_name", {"keep.h", "-x", "other.h"}, "paritygen: unknown control argument -x\n"},
    {"names_then_unknown", {"keep.h", "other.h", "-x"},
     "paritygen: multiple file names provided: keep.h, other.h\n"},
    {"unknown_then_names", {"-x", "keep.h", "other.h"}, "paritygen: unknown control argument -x\n"},
    {"two_unknown", {"-d", "-x", "-"}, "paritygen: unknown control argument -x\n"},
    // The file cannot be opened: the system's report, then the usage line.
    {"missing_directory", {"missing/keep.h"}, "missing/keep.h: No such file or directory\n"},
    {"directory_as_name", {"-d", "sub"}, "sub: Is a directory\n"},
    {"empty_name", {""}, "No such file or directory\n"},
    {"empty_name_with_switches", {"-d", "", "-debug"}, "No such file or directory\n"},
};

// The arguments as a list of quoted strings, { "-d", "keep.h" } ({} for none).
void PrintTo(Rejection const &r, std::ostream *os)
{
    if (r.args.empty()) {
        *os << "{}";
        return;
    }
    char const *separator = "{ ";
    for (char const *arg : r.args) {
        *os << separator << '"' << arg << '"';
        separator = ", ";
    }
    *os << " }";
}

class DriverRejects : public testing::TestWithParam<Rejection> {};

TEST_P(DriverRejects, DiagnosesAndLeavesFilesAlone)
{
    Rejection const &c = GetParam();
    TempDir dir;
    write_file(dir.file("keep.h"), "previous contents\n");
    std::filesystem::create_directory(dir.file("sub"));
    make_old(dir.file("keep.h"));
    make_old(dir.file("sub"));
    make_old(dir.path());
    auto const before = snapshot(dir.path());

    std::vector<std::string> argv = {"paritygen"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    RunResult const run = run_program(DESGEN_PARITYGEN, argv, {dir.path(), {}});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.diagnostic + usage("paritygen"));
    EXPECT_EQ(snapshot(dir.path()), before);
}

INSTANTIATE_TEST_SUITE_P(CommandLine, DriverRejects, testing::ValuesIn(rejections),
                         [](testing::TestParamInfo<Rejection> const &info) { return info.param.label; });

// ---------------------------------------------------------------------------
// Per program (instantiated in driver_test.cpp).

// Diagnostics begin with argv[0] as given; with an empty or missing program
// name they use the program's own name.
TEST_P(DriverProgram, DiagnosticsNameTheProgram)
{
    Program const &p = GetParam();
    std::string const name = p.name;
    std::vector<std::string> const argv0s = {name, "/opt/tools/bin/" + name, "renamed tool", ""};
    for (auto const &argv0 : argv0s) {
        SCOPED_TRACE("argv[0] = \"" + argv0 + "\"");
        std::string const who = argv0.empty() ? name : argv0;
        TempDir dir;
        struct Case {
            std::vector<std::string> args;
            std::string diagnostic;
        } const cases[] = {
            {{}, who + ": no file name provided\n"},
            {{"-q"}, who + ": unknown control argument -q\n"},
            {{"a.h", "b.h"}, who + ": multiple file names provided: a.h, b.h\n"},
            {{dir.file("missing/x.h")}, dir.file("missing/x.h") + ": No such file or directory\n"},
        };
        for (auto const &c : cases) {
            RunResult const run = run_program(p.path, concat({argv0}, c.args), {dir.path(), {}});
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, c.diagnostic + usage(who));
        }
        EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    }

    // No argument vector at all (which newer kernels hand over as {""}).
    RunResult const none = run_program(p.path, {});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, name + ": no file name provided\n" + usage(name));

    // An empty program name does not stop a good run.
    Generated const run = run_generator(p.path, "", "out.h", {});
    EXPECT_EQ(run.result.status, 0);
    EXPECT_EQ(run.result.err, "");
    EXPECT_EQ(run.file, generate(p, {}).file);
}

} // namespace
