// The command-line driver that every generator shares, run as a process:
// what it accepts, its diagnostics and exit status, and what becomes of the
// output file.
#include "run_program.h"

#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace desgen_test;

namespace {

std::string usage(std::string const &who)
{
    return "usage: " + who + " [-debug] filename\n";
}

bool contains(std::string const &text, std::string const &part)
{
    return text.find(part) != std::string::npos;
}

std::vector<std::string> concat(std::vector<std::string> a, std::vector<std::string> const &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Gives a file or directory a modification time long past, so that any
// rewrite shows even within the clock's granularity.
void make_old(std::string const &path)
{
    timespec const old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), old, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Everything observable about a directory tree: for each entry (the root
// included, as ".") its kind, inode, modification time and, for a file, its
// contents.
std::map<std::string, std::string> snapshot(std::string const &root)
{
    namespace fs = std::filesystem;
    std::map<std::string, std::string> entries;
    auto record = [&](fs::path const &path) {
        struct stat st {};
        EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
        std::string desc = S_ISDIR(st.st_mode) ? "directory" : "file";
        desc += " inode " + std::to_string(st.st_ino);
        desc += " mtime " + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
        if (S_ISREG(st.st_mode))
            desc += " contents \"" + read_file(path.string()) + "\"";
        entries[fs::relative(path, root).string()] = desc;
    };
    record(root);
    for (auto const &entry : fs::recursive_directory_iterator(root))
        record(entry.path());
    return entries;
}

struct Program {
    char const *name;
    char const *path;
    // Where a debug switch makes it write a trace: "" (nowhere), "out" or "err".
    char const *trace;
};

Program const programs[] = {
    {"schedgen", DESGEN_SCHEDGEN, "out"},  {"boxgen", DESGEN_BOXGEN, "err"},
    {"paritygen", DESGEN_PARITYGEN, ""}, {"entrygen", DESGEN_ENTRYGEN, ""},
    {"tailgen", DESGEN_TAILGEN, ""},       {"mixgen", DESGEN_MIXGEN, ""},
};

void PrintTo(Program const &p, std::ostream *os)
{
    *os << p.name;
}

std::string program_label(testing::TestParamInfo<Program> const &info)
{
    return info.param.name;
}

// A run of `program` with `switches` before the output file name that must
// succeed: returns the run and the file.
Generated generate(Program const &program, std::vector<std::string> const &switches)
{
    Generated const generated = run_generator(program.path, program.name, "out.h", switches);
    EXPECT_EQ(generated.result.status, 0);
    return generated;
}

// ---------------------------------------------------------------------------
// Rejected command lines, run as paritygen in a directory that holds an
// existing file keep.h and an empty subdirectory sub.  Nothing in the
// directory may change: no file created, keep.h not emptied or rewritten.

struct Rejection {
    char const *label;
    std::vector<std::string> args;  // after the program name
    std::string diagnostic;         // standard error before the usage line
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

void PrintTo(Rejection const &r, std::ostream *os)
{
    *os << testing::PrintToString(r.args);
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

    RunResult const run = run_program(DESGEN_PARITYGEN, concat({"paritygen"}, c.args), {dir.path(), {}});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.diagnostic + usage("paritygen"));
    EXPECT_EQ(snapshot(dir.path()), before);
}

INSTANTIATE_TEST_SUITE_P(CommandLine, DriverRejects, testing::ValuesIn(rejections),
                         [](testing::TestParamInfo<Rejection> const &info) { return info.param.label; });

// ---------------------------------------------------------------------------
// Per program.

class DriverProgram : public testing::TestWithParam<Program> {};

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
// with its own message (never "Success"), and without the usage line.
TEST_P(DriverProgram, ReportsAFullDevice)
{
    Program const &p = GetParam();
    if (!file_exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    std::vector<std::vector<std::string>> const switch_sets = {{}, {"-d"}, {"-debug", "-d"}};
    for (auto const &switches : switch_sets) {
        SCOPED_TRACE(testing::PrintToString(switches));
        Generated const good = generate(p, switches);
        RunResult const run = run_program(p.path, concat(concat({p.name}, switches), {"/dev/full"}));
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, good.result.out);
        EXPECT_EQ(run.err, good.result.err + "/dev/full: No space left on device\n");
    }
}

// The report names the error that happened: a file that may not grow past
// 1000 bytes (the diagnostic's own capture fits, every fragment is longer)
// fails with its own message, and what fit is left in place.
TEST_P(DriverProgram, ReportsAFileSizeLimit)
{
    Program const &p = GetParam();
    Generated const good = generate(p, {});
    ASSERT_GT(good.file.size(), 1000U);

    TempDir dir;
    std::string const file = dir.file("out.h");
    RunOptions options;
    options.file_size_limit = 1000;
    RunResult const run = run_program(p.path, {p.name, file}, options);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, file + ": File too large\n");
    EXPECT_EQ(read_file(file), good.file.substr(0, 1000));
}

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

// The programs need only the C library: the loader's list of what it would
// load (as ldd asks for it) names no C++ runtime.
TEST_P(DriverProgram, LoadsNoCppRuntime)
{
#ifdef DESGEN_SANITIZED
    GTEST_SKIP() << "the sanitizer runtimes bring in the C++ runtime";
#endif
    Program const &p = GetParam();
    RunOptions options;
    options.env = {"LD_TRACE_LOADED_OBJECTS=1"};
    RunResult const run = run_program(p.path, {p.name}, options);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(contains(run.out, "libc.so")) << "not a list of loaded objects:\n" << run.out;
    EXPECT_FALSE(contains(run.out, "libstdc++")) << run.out;
}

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
