// What becomes of the output file, run as a process.  The text is written
// into a new file beside the output and takes the output's name only when it
// is complete: a run that is killed or fails leaves the old output as it was.
// What callers rely on stays: the modes of new and old files, symbolic links,
// outputs that are no regular file and folders that refuse the new file,
// which are written in place.
#include "driver_test.h"
#include "run_program.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace desgen_test;
using namespace driver_test;

namespace {

std::string const old_text = "previous contents\n";

// What paritygen writes, the program of the cases that are about files.
std::string paritygen_text()
{
    return read_generated("odd_parity.h");
}

// The path of a program on PATH, or "" when there is none.
std::string find_tool(std::string const &name)
{
    char const *path = std::getenv("PATH");
    std::string const dirs = path != nullptr ? path : "/usr/bin:/bin";
    std::string::size_type start = 0;
    for (;;) {
        auto const end = dirs.find(':', start);
        std::string const dir = dirs.substr(start, end == std::string::npos ? end : end - start);
        std::string const candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (end == std::string::npos)
            return "";
        start = end + 1;
    }
}

// The ASAN_OPTIONS entry of this process's environment with `option` added,
// for the programs where they carry AddressSanitizer.
std::string asan_options_with(std::string const &option)
{
    char const *asan = std::getenv("ASAN_OPTIONS");
    return "ASAN_OPTIONS=" + (asan != nullptr ? std::string(asan) + ":" : "") + option;
}

// The options of a run under strace: LeakSanitizer, where the programs carry
// it, cannot work in a traced process, and is turned off there.
RunOptions traced()
{
    RunOptions options;
    options.env = {asan_options_with("detect_leaks=0")};
    return options;
}

// A run of `program` on `file` under strace, whose `when`th system call of
// `calls` (as strace names them) fails with `error` instead of being made.
RunResult run_failing_syscall(std::string const &strace, std::string const &program, std::string const &calls,
                              std::string const &error, int when, std::string const &file)
{
    return run_program(strace,
                       {"strace", "-qq", "-o", "/dev/null", "-e", "trace=" + calls, "-e",
                        "inject=" + calls + ":error=" + error + ":when=" + std::to_string(when), program, file},
                       traced());
}

// One call of the driver that the failure shim makes fail: the `nth` call
// of `call` fails with `error`.
struct Failure {
    char const *call;
    int nth;
    int error;
};

// Why the failure shim cannot be used here, or "" when it can: the loader,
// asked what it would load into a program with the shim preloaded (as ldd
// asks it), must list the shim.
std::string failure_shim_unusable()
{
#ifndef DESGEN_FAIL_CALLS
    return "the failure shim, preloaded into the programs, is built on Linux only";
#else
    RunOptions options;
    options.env = {"LD_TRACE_LOADED_OBJECTS=1", std::string("LD_PRELOAD=") + DESGEN_FAIL_CALLS};
    RunResult const run = run_program(DESGEN_PARITYGEN, {"paritygen"}, options);
    if (run.status != 0 || run.out.find(DESGEN_FAIL_CALLS) == std::string::npos)
        return "the programs take no preloaded library (a static or non-glibc build?), so the failure shim "
               "cannot reach their calls";
    return "";
#endif
}

// The options of a run with the failure shim preloaded, failing `failures`.
// AddressSanitizer, where the programs carry it, refuses to start with a
// library loaded ahead of its runtime unless told not to check the order.
RunOptions failing(std::vector<Failure> const &failures)
{
    std::string plan;
    for (Failure const &f : failures)
        plan += (plan.empty() ? "" : ",") + std::string(f.call) + ":" + std::to_string(f.nth) + ":" +
                std::to_string(f.error);
    RunOptions options;
#ifdef DESGEN_FAIL_CALLS
    options.env = {std::string("LD_PRELOAD=") + DESGEN_FAIL_CALLS, "DESGEN_FAIL=" + plan,
                   asan_options_with("verify_asan_link_order=0")};
#endif
    return options;
}

// Everything about one directory entry that a run may change, as text:
// kind, inode, mode, owner, modification time, and the contents of a file or
// the target of a link; "absent" when there is none.
std::string describe(std::string const &path)
{
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0)
        return "absent";
    std::string text = S_ISREG(st.st_mode) ? "file" : S_ISLNK(st.st_mode) ? "link" : S_ISFIFO(st.st_mode) ? "fifo" : "other";
    text += " inode " + std::to_string(st.st_ino) + " mode " + std::to_string(st.st_mode & 07777) +
            " owner " + std::to_string(st.st_uid) + " mtime " + std::to_string(st.st_mtim.tv_sec) + "." +
            std::to_string(st.st_mtim.tv_nsec);
    if (S_ISREG(st.st_mode))
        text += " contents \"" + read_file(path) + "\"";
    if (S_ISLNK(st.st_mode))
        text += " to \"" + std::filesystem::read_symlink(path).string() + "\"";
    return text;
}

struct stat status_of(std::string const &path)
{
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st;
}

// The paths below `root`, relative to it and sorted.
std::vector<std::string> tree(std::string const &root)
{
    std::vector<std::string> paths;
    for (auto const &entry : std::filesystem::recursive_directory_iterator(root))
        paths.push_back(entry.path().lexically_relative(root).string());
    std::sort(paths.begin(), paths.end());
    return paths;
}

// An old output out.h in `dir`, holding old_text with permission bits
// `mode`, made long ago so that any rewrite shows; returns its path.
std::string old_output(TempDir const &dir, mode_t mode = 0644)
{
    std::string const file = dir.file("out.h");
    write_file(file, old_text);
    EXPECT_EQ(chmod(file.c_str(), mode), 0);
    make_old(file);
    return file;
}

// What a run left of out.h.
enum class Outcome {
    kept,      // the old output as it was, and nothing beside it
    replaced,  // the new text in a new file under the name, nothing beside it
    in_place,  // the new text in the old file (same inode, mode and owner)
    emptied,   // the old file (same inode) emptied: writing it in place failed at once
    none,      // no output, as before the run, and nothing beside it
};

// The kind and inode of a directory entry: what writing in place keeps.
std::string identity(std::string const &path)
{
    std::string const text = describe(path);
    return text.substr(0, text.find(" mode "));
}

// Checks what a run left in `folder` of its out.h, described as `before`
// the run, and that nothing else is there.
void expect_outcome(Outcome outcome, std::string const &folder, std::string const &before, std::string const &text)
{
    std::string const file = folder + "/out.h";
    std::vector<std::string> const only_output = {"out.h"};
    if (outcome == Outcome::none) {
        EXPECT_EQ(tree(folder), std::vector<std::string>());
        return;
    }
    EXPECT_EQ(tree(folder), only_output);
    if (outcome == Outcome::kept) {
        EXPECT_EQ(describe(file), before);
        return;
    }
    EXPECT_EQ(read_file(file), outcome == Outcome::emptied ? "" : text);
    bool const same_node = before.rfind(identity(file) + " ", 0) == 0;
    EXPECT_EQ(same_node, outcome == Outcome::in_place || outcome == Outcome::emptied) << before;
}

// What a failed run of paritygen on `file` writes to standard error: the
// file's name and `message`, the usage line after it where the output could
// not be created; nothing for a message "".
std::string report(std::string const &file, std::string const &message, bool with_usage)
{
    std::string text = message.empty() ? "" : file + ": " + message + "\n";
    if (with_usage)
        text += usage(DESGEN_PARITYGEN);
    return text;
}

// A leftover of a killed run beside out.h: a dot, the output's name, six
// letters or digits, ".tmp", which no glob for *.h or *.inc takes.
bool is_leftover(std::string const &name)
{
    return std::regex_match(name, std::regex(R"(\.out\.h\.[a-z0-9]{6}\.tmp)"));
}

// ---------------------------------------------------------------------------

// A run killed (SIGKILL, as a cancelled job or the OOM killer does it) as it
// writes the text, or later, as it would put the new file in place, leaves
// the old output as it was, or none where there was none.  Beside it at most
// the new file is left, under its own name: empty when killed at the write,
// the whole text when killed at the rename.
TEST(DriverOutput, KilledRunLeavesTheOldOutput)
{
    std::string const strace = find_tool("strace");
    if (strace.empty())
        GTEST_SKIP() << "needs strace (Debian package strace)";
    std::string const text = paritygen_text();
    struct Case {
        char const *calls;     // the system calls, as strace names them
        std::string leftover;  // what the new file holds
    };
    Case const cases[] = {{"write", ""}, {"/^rename", text}};
    for (auto const &c : cases) {
        for (bool const existing : {true, false}) {
            SCOPED_TRACE(std::string("killed at ") + c.calls + (existing ? ", old output" : ", no output"));
            TempDir dir;
            std::string const file = existing ? old_output(dir) : dir.file("out.h");
            std::string const before = describe(file);
            RunResult const run = run_program(
                strace, {"strace", "-qq", "-o", "/dev/null", "-e", std::string("trace=") + c.calls, "-e",
                         std::string("inject=") + c.calls + ":signal=KILL:when=1", DESGEN_PARITYGEN, file},
                traced());
            EXPECT_EQ(run.signal, SIGKILL);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, "");
            EXPECT_EQ(describe(file), before);
            std::vector<std::string> const names = tree(dir.path());
            ASSERT_EQ(names.size(), existing ? 2U : 1U) << testing::PrintToString(names);
            std::string const leftover = names[0] == "out.h" ? names[1] : names[0];
            EXPECT_TRUE(is_leftover(leftover)) << leftover;
            EXPECT_EQ(read_file(dir.file(leftover)), c.leftover);
        }
    }
}

// A write of the text that fails, wherever it fails: a file that may not
// grow past `limit` bytes takes a short write, then fails with EFBIG.  The
// run reports it by name without the usage line and leaves the old output
// as it was, or none, and nothing beside it.  A limit of the text's own
// size lets the run succeed.
TEST_P(DriverProgram, FailedWriteLeavesTheOldOutput)
{
    Program const &p = GetParam();
    std::string const text = generate(p, {}).file;
    long const size = static_cast<long>(text.size());
    ASSERT_GT(size, static_cast<long>(banner.size()) + 2);
    // Every offset in and just past the banner, then every 97th, and the last.
    std::vector<long> limits;
    for (long n = 0; n <= static_cast<long>(banner.size()) + 1; ++n)
        limits.push_back(n);
    for (long n = static_cast<long>(banner.size()) + 2; n < size - 1; n += 97)
        limits.push_back(n);
    limits.push_back(size - 1);
    for (long const limit : limits) {
        // Without an old output, at the first, the first after the banner
        // and the last byte.
        bool const also_new = limit == 0 || limit == static_cast<long>(banner.size()) + 1 || limit == size - 1;
        for (bool const existing : {true, false}) {
            if (!existing && !also_new)
                continue;
            SCOPED_TRACE("limit " + std::to_string(limit) + (existing ? ", old output" : ", no output"));
            TempDir dir;
            std::string const file = existing ? old_output(dir) : dir.file("out.h");
            std::string const before = describe(file);
            RunOptions options;
            options.file_size_limit = limit;
            RunResult const run = run_program(p.path, {p.name, file}, options);
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err, file + ": File too large\n");
            expect_outcome(existing ? Outcome::kept : Outcome::none, dir.path(), before, text);
        }
    }
    TempDir dir;
    std::string const file = old_output(dir);
    std::string const before = describe(file);
    RunOptions options;
    options.file_size_limit = size;
    RunResult const run = run_program(p.path, {p.name, file}, options);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    expect_outcome(Outcome::replaced, dir.path(), before, text);
}

// Only the first write of the text fails (ENOSPC: a disk full for a moment);
// the writes after it would succeed.  The run reports that error, and the
// old output stays whole, or none is made: the text goes out in one write,
// never in pieces of which the first is lost.
TEST_P(DriverProgram, FirstWriteFailingAloneLeavesTheOldOutput)
{
    std::string const strace = find_tool("strace");
    if (strace.empty())
        GTEST_SKIP() << "needs strace (Debian package strace)";
    Program const &p = GetParam();
    std::string const text = generate(p, {}).file;
    for (bool const existing : {true, false}) {
        SCOPED_TRACE(existing ? "old output" : "no output");
        TempDir dir;
        std::string const file = existing ? old_output(dir) : dir.file("out.h");
        std::string const before = describe(file);
        RunResult const run = run_failing_syscall(strace, p.path, "write", "ENOSPC", 1, file);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, file + ": No space left on device\n");
        expect_outcome(existing ? Outcome::kept : Outcome::none, dir.path(), before, text);
    }
}

// The position among a run's openat calls of the one that creates the new
// file (O_EXCL), as strace counts them, in a folder with an old output or
// none.
int creating_open(std::string const &strace, bool existing)
{
    TempDir dir;
    std::string const file = existing ? old_output(dir) : dir.file("out.h");
    TempDir logs;
    RunResult const run =
        run_program(strace, {"strace", "-qq", "-o", logs.file("log"), "-e", "trace=openat", DESGEN_PARITYGEN, file},
                    traced());
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> const lines = lines_of(read_file(logs.file("log")));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].find("O_EXCL") != std::string::npos)
            return static_cast<int>(i) + 1;
    }
    ADD_FAILURE() << "no openat with O_EXCL:\n" << testing::PrintToString(lines);
    return 0;
}

// A system call of the run fails with an injected error.  Where the folder
// refuses the new file or the rename for permission reasons (EACCES, EPERM)
// an old output that takes writes is written in place; on any other error
// the old output stays as it was.  A failed write or rename is reported
// like a failed write-out (no usage line), a new file that cannot be made
// like an output that cannot be created (with the usage line).
TEST(DriverOutput, InjectedFailures)
{
    std::string const strace = find_tool("strace");
    if (strace.empty())
        GTEST_SKIP() << "needs strace (Debian package strace)";
    std::string const text = paritygen_text();
    struct Case {
        char const *calls;  // as strace names them; "create": the openat that makes the new file
        char const *error;
        bool existing;      // whether there is an old output
        int status;
        char const *message;  // after "FILE: "; "" for none
        bool usage;
        Outcome outcome;
    };
    Case const cases[] = {
        {"write", "ENOSPC", true, 1, "No space left on device", false, Outcome::kept},
        {"write", "EDQUOT", true, 1, "Disk quota exceeded", false, Outcome::kept},
        {"write", "EIO", false, 1, "Input/output error", false, Outcome::none},
        {"/^rename", "ENOSPC", true, 1, "No space left on device", false, Outcome::kept},
        {"/^rename", "EDQUOT", true, 1, "Disk quota exceeded", false, Outcome::kept},
        {"/^rename", "EACCES", true, 0, "", false, Outcome::in_place},
        {"/^rename", "EPERM", true, 0, "", false, Outcome::in_place},
        {"/^rename", "EACCES", false, 1, "Permission denied", false, Outcome::none},
        {"create", "ENOSPC", true, 1, "No space left on device", true, Outcome::kept},
        {"create", "EDQUOT", true, 1, "Disk quota exceeded", true, Outcome::kept},
        {"create", "EMFILE", true, 1, "Too many open files", true, Outcome::kept},
        {"create", "EACCES", true, 0, "", false, Outcome::in_place},
        {"create", "EPERM", true, 0, "", false, Outcome::in_place},
        {"create", "EACCES", false, 1, "Permission denied", true, Outcome::none},
        {"create", "ENOSPC", false, 1, "No space left on device", true, Outcome::none},
        // The new file cannot be given the old output's mode.
        {"fchmod", "EPERM", true, 0, "", false, Outcome::in_place},
    };
    int const create_existing = creating_open(strace, true);
    int const create_new = creating_open(strace, false);
    ASSERT_GT(create_existing, 0);
    ASSERT_GT(create_new, 0);
    for (auto const &c : cases) {
        SCOPED_TRACE(std::string(c.calls) + " fails with " + c.error + (c.existing ? ", old output" : ", no output"));
        TempDir dir;
        std::string const file = c.existing ? old_output(dir) : dir.file("out.h");
        std::string const before = describe(file);
        bool const create = std::string(c.calls) == "create";
        std::string const calls = create ? "openat" : c.calls;
        int const when = create ? (c.existing ? create_existing : create_new) : 1;
        RunResult const run = run_failing_syscall(strace, DESGEN_PARITYGEN, calls, c.error, when, file);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, report(file, c.message, c.usage));
        expect_outcome(c.outcome, dir.path(), before, text);
    }
}

// Calls that the driver makes fail, through the failure shim, alone or one
// after another.  The first failure is the one reported: a close that fails
// after a failed write-out, in the stream's close or in the copy in place,
// does not hide the write's error.  A stream that cannot be opened on the
// old output leaves it whole.  Numbering: the driver opens the output's
// folder (open 1) and the old output (open 2), makes the new file (open 3)
// and closes the old output once the new file has its attributes (close 1);
// writing in place after a refused rename opens the new file (open 4) and
// the old output (open 5), and closes them (close 2, close 3).
TEST(DriverOutput, FailedCalls)
{
    std::string const unusable = failure_shim_unusable();
    if (!unusable.empty())
        GTEST_SKIP() << unusable;
    std::string const text = paritygen_text();
    struct Case {
        char const *label;
        std::vector<Failure> failures;
        bool existing;  // whether there is an old output
        int status;
        char const *message;  // after "FILE: "; "" for none
        bool usage;
        Outcome outcome;
    };
    std::vector<Case> const cases = {
        {"the stream's close", {{"fclose", 1, EIO}}, true, 1, "Input/output error", false, Outcome::kept},
        {"the write-out, then the close", {{"fflush", 1, ENOSPC}, {"fclose", 1, EIO}}, true,
         1, "No space left on device", false, Outcome::kept},
        {"the write-out, then the close", {{"fflush", 1, ENOSPC}, {"fclose", 1, EIO}}, false,
         1, "No space left on device", false, Outcome::none},
        {"opening the old output", {{"open", 2, EMFILE}}, true, 1, "Too many open files", true, Outcome::kept},
        {"a new file's name is taken once", {{"open", 3, EEXIST}}, true, 0, "", false, Outcome::replaced},
        {"the old mode on the new file", {{"fchmod", 1, EIO}}, true, 1, "Input/output error", true, Outcome::kept},
        {"the stream on the new file", {{"fdopen", 1, ENOMEM}}, true, 1, "Cannot allocate memory", true,
         Outcome::kept},
        // No new file in this folder: the old output is written in place.
        {"no new file, then emptying the old output", {{"open", 3, EACCES}, {"ftruncate", 1, EIO}}, true,
         1, "Input/output error", true, Outcome::kept},
        {"no new file, then the stream on the old output", {{"open", 3, EACCES}, {"fdopen", 1, ENOMEM}}, true,
         1, "Cannot allocate memory", true, Outcome::kept},
        // No rename in this folder: the new file is copied over the old output.
        {"no rename, then reopening the new file", {{"rename", 1, EACCES}, {"open", 4, EMFILE}}, true,
         1, "Too many open files", false, Outcome::kept},
        {"no rename, then reading the new file", {{"rename", 1, EACCES}, {"read", 1, EIO}}, true,
         1, "Input/output error", false, Outcome::emptied},
        {"no rename, then a write in place interrupted", {{"rename", 1, EACCES}, {"write", 1, EINTR}}, true,
         0, "", false, Outcome::in_place},
        {"no rename, then the write in place, then its close",
         {{"rename", 1, EACCES}, {"write", 1, ENOSPC}, {"close", 3, EIO}}, true,
         1, "No space left on device", false, Outcome::emptied},
        {"no rename, then the close in place", {{"rename", 1, EACCES}, {"close", 3, EIO}}, true,
         1, "Input/output error", false, Outcome::in_place},
    };
    for (auto const &c : cases) {
        SCOPED_TRACE(std::string(c.label) + (c.existing ? ", old output" : ", no output"));
        TempDir dir;
        std::string const file = c.existing ? old_output(dir) : dir.file("out.h");
        std::string const before = describe(file);
        RunResult const run = run_program(DESGEN_PARITYGEN, {DESGEN_PARITYGEN, file}, failing(c.failures));
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, report(file, c.message, c.usage));
        expect_outcome(c.outcome, dir.path(), before, text);
    }
}

// A new output gets the bits that creating a file gives (0666 less the
// umask), an old one keeps its own, whatever the umask; either way the old
// file is replaced, not written in place.
TEST(DriverOutput, Modes)
{
    std::string const text = paritygen_text();
    struct Case {
        int umask;
        int existing;  // the old output's bits, or -1 for none
        mode_t expected;
    };
    std::vector<Case> cases = {
        {022, -1, 0644}, {077, -1, 0600}, {0, -1, 0666}, {027, -1, 0640},
        {022, 0640, 0640}, {077, 0666, 0666}, {0, 0600, 0600}, {0, 0604, 0604},
    };
    // Only root may write a file without write bits, and so replace it.
    if (geteuid() == 0)
        cases.push_back({022, 0444, 0444});
    for (auto const &c : cases) {
        SCOPED_TRACE("umask " + std::to_string(c.umask) + ", old output's bits " + std::to_string(c.existing));
        TempDir dir;
        std::string const file = c.existing >= 0 ? old_output(dir, static_cast<mode_t>(c.existing)) : dir.file("out.h");
        std::string const before = describe(file);
        RunOptions options;
        options.umask = c.umask;
        RunResult const run = run_program(DESGEN_PARITYGEN, {"paritygen", file}, options);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        expect_outcome(Outcome::replaced, dir.path(), before, text);
        EXPECT_EQ(status_of(file).st_mode & 07777, c.expected);
    }
}

// An output that is a symbolic link, or a chain of them, is replaced where
// the last link points (a file made there when there is none yet): every
// link stays as it was, the file there keeps its bits, and nothing is left
// beside it.
TEST(DriverOutput, SymbolicLinks)
{
    std::string const text = paritygen_text();
    struct Case {
        char const *label;
        std::vector<std::vector<std::string>> links;  // {link, target}; "@" in a target: the folder's path
        char const *given;                            // the output's name, in the folder
        char const *file;                             // where the text goes
        bool exists;                                  // whether the file there exists already
    };
    std::vector<Case> const cases = {
        {"beside it", {{"out.h", "real.h"}}, "out.h", "real.h", true},
        {"into a subfolder", {{"out.h", "sub/real.h"}}, "out.h", "sub/real.h", true},
        {"from a subfolder", {{"sub/out.h", "../real.h"}}, "sub/out.h", "real.h", true},
        {"absolute", {{"out.h", "@/sub/real.h"}}, "out.h", "sub/real.h", true},
        {"a chain", {{"out.h", "one.h"}, {"one.h", "sub/two.h"}, {"sub/two.h", "../real.h"}}, "out.h", "real.h", true},
        {"to no file yet", {{"out.h", "sub/new.h"}}, "out.h", "sub/new.h", false},
    };
    for (auto const &c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        std::filesystem::create_directory(dir.file("sub"));
        std::string const file = dir.file(c.file);
        if (c.exists) {
            write_file(file, old_text);
            ASSERT_EQ(chmod(file.c_str(), 0640), 0);
        }
        std::vector<std::string> expected_tree = {"sub", c.file};
        std::vector<std::string> link_states;
        for (auto const &link : c.links) {
            std::string target = link[1];
            if (target[0] == '@')
                target = dir.path() + target.substr(1);
            std::filesystem::create_symlink(target, dir.file(link[0]));
            make_old(dir.file(link[0]));
            link_states.push_back(describe(dir.file(link[0])));
            expected_tree.push_back(link[0]);
        }
        std::sort(expected_tree.begin(), expected_tree.end());
        std::string const before = identity(file);

        RunResult const run = run_program(DESGEN_PARITYGEN, {"paritygen", dir.file(c.given)}, {dir.path(), {}});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(read_file(file), text);
        EXPECT_EQ(status_of(file).st_mode & 07777, c.exists ? 0640U : 0644U);
        if (c.exists) {
            EXPECT_NE(identity(file), before) << "written in place, not replaced";
        }
        for (std::size_t i = 0; i < c.links.size(); ++i)
            EXPECT_EQ(describe(dir.file(c.links[i][0])), link_states[i]);
        EXPECT_EQ(tree(dir.path()), expected_tree);
    }
}

// Everything that can be read from `fd` without waiting.
std::string drain(int fd)
{
    std::string text;
    char buffer[4096];
    for (;;) {
        ssize_t const n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return text;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

// An output that is no regular file, or a name that stands for an open
// descriptor, is written in place as named, even where the descriptor is a
// regular file: the pipe or file behind it gets the text, stays the same
// node, and nothing is made beside it.
TEST(DriverOutput, WritesOtherThanRegularFilesInPlace)
{
    std::string const text = paritygen_text();
    struct Case {
        char const *label;
        char const *given;  // the output's name; "FIFO" for the FIFO's path
        int fd;             // the descriptor that is the FIFO or the file, or -1
        bool fifo;          // a FIFO, which this test reads; else the regular file out.h
    };
    Case const cases[] = {
        {"/dev/stdout as a regular file", "/dev/stdout", 1, false},
        {"/dev/fd/5 as a regular file", "/dev/fd/5", 5, false},
        {"/proc/self/fd/5 as a regular file", "/proc/self/fd/5", 5, false},
        {"/dev/stdout as a pipe", "/dev/stdout", 1, true},
        {"a FIFO by its name", "FIFO", -1, true},
    };
    for (auto const &c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        std::string const node = c.fifo ? dir.file("fifo") : old_output(dir);
        if (c.fifo) {
            ASSERT_EQ(mkfifo(node.c_str(), 0644), 0);
        }
        // The FIFO's reader, held open through the run so that opening it
        // for writing does not wait.
        int const reader = c.fifo ? open(node.c_str(), O_RDWR | O_NONBLOCK) : -1;
        std::string const before = identity(node);
        std::vector<std::string> const names = tree(dir.path());
        RunOptions options;
        if (c.fd >= 0)
            options.redirects.push_back({c.fd, node});
        std::string const given = std::string(c.given) == "FIFO" ? node : c.given;
        RunResult const run = run_program(DESGEN_PARITYGEN, {"paritygen", given}, options);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        if (c.fifo) {
            EXPECT_EQ(drain(reader), text);
            close(reader);
        } else {
            EXPECT_EQ(read_file(node), text);
        }
        EXPECT_EQ(identity(node), before);
        EXPECT_EQ(tree(dir.path()), names);
    }

    // A device: it stays one, and nothing is made beside it in /dev.
    RunResult const run = run_program(DESGEN_PARITYGEN, {"paritygen", "/dev/null"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(S_ISCHR(status_of("/dev/null").st_mode));
    for (auto const &entry : std::filesystem::directory_iterator("/dev"))
        EXPECT_EQ(entry.path().filename().string().find(".null."), std::string::npos) << entry.path();
}

// Run as another user (nobody), in folders and with outputs of root: a
// folder that takes no new file, or a sticky one where the output may be
// written but not replaced, has a writable output written in place; an
// output this user may not write is refused with "Permission denied" and the
// usage line, even where the folder would let it be replaced.
TEST(DriverOutput, AsAnotherUser)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to run the programs as another user with setpriv (Debian package util-linux)";
    std::string const setpriv = find_tool("setpriv");
    if (setpriv.empty())
        GTEST_SKIP() << "needs setpriv (Debian package util-linux)";
    std::string const text = paritygen_text();
    uid_t const nobody = 65534;
    struct Case {
        char const *label;
        mode_t folder;  // the folder's bits; it belongs to root
        int output;     // the old output's bits, or -1 for none
        uid_t owner;    // the old output's owner
        int status;
        Outcome outcome;
    };
    Case const cases[] = {
        {"sticky folder, root's writable output", 01777, 0666, 0, 0, Outcome::in_place},
        {"sticky folder, the user's own output", 01777, 0644, nobody, 0, Outcome::replaced},
        {"folder that takes no new file, writable output", 0555, 0666, 0, 0, Outcome::in_place},
        {"folder that takes no new file, no output", 0555, -1, 0, 1, Outcome::none},
        {"read-only output of the user's own", 0777, 0444, nobody, 1, Outcome::kept},
        {"root's output, not writable, in a folder open to all", 0777, 0644, 0, 1, Outcome::kept},
    };
    for (auto const &c : cases) {
        SCOPED_TRACE(c.label);
        // The folder f of a fresh directory that every user may pass.
        TempDir dir;
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
        std::string const folder = dir.file("f");
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        std::string const file = folder + "/out.h";
        if (c.output >= 0) {
            write_file(file, old_text);
            ASSERT_EQ(chmod(file.c_str(), static_cast<mode_t>(c.output)), 0);
            ASSERT_EQ(chown(file.c_str(), c.owner, c.owner), 0);
            make_old(file);
        }
        ASSERT_EQ(chmod(folder.c_str(), c.folder), 0);
        std::string const before = describe(file);

        RunResult const run = run_program(
            setpriv, {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--", DESGEN_PARITYGEN, file});
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.status == 0 ? "" : file + ": Permission denied\n" + usage(DESGEN_PARITYGEN));
        expect_outcome(c.outcome, folder, before, text);
        if (c.outcome == Outcome::in_place || c.outcome == Outcome::replaced) {
            struct stat const st = status_of(file);
            EXPECT_EQ(st.st_uid, c.outcome == Outcome::in_place ? c.owner : nobody);
            EXPECT_EQ(st.st_mode & 07777, static_cast<mode_t>(c.output));
        }
    }
}

} // namespace
