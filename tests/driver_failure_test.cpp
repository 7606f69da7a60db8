// What becomes of the output when a run fails or is ended, run as a
// process: a run that is killed, ended by a signal or fails leaves the old
// output as it was, or none, and at most (when killed) its new file beside
// it; where the system refuses the replacement, the complete text is copied
// over the old output in place.
#include "driver_output.h"
#include "driver_test.h"
#include "run_program.h"

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <cstring>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace desgen_test;
using namespace driver_test;
using namespace driver_output;

namespace {

// A run killed (SIGKILL, as a cancelled job or the OOM killer does it) as it
// writes the text, or later, as it would put the new file in place, leaves
// the old output as it was, or none where there was none.  Beside it at most
// the new file is left, under its own name: empty when killed at the write,
// the whole text when killed at the rename.
TEST(DriverOutput, KilledRunLeavesTheOldOutput)
{
    DESGEN_NEED_TOOL(strace, "strace", "strace");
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
            RunResult const run = run_failing_syscall(strace, DESGEN_PARITYGEN, c.calls, "signal=KILL", 1, file);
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
    DESGEN_NEED_TOOL(strace, "strace", "strace");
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
    DESGEN_NEED_TOOL(strace, "strace", "strace");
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
        // A rename over a mount point: a bind-mounted output.
        {"/^rename", "EBUSY", true, 0, "", false, Outcome::in_place},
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
// does not hide the write's error.  Writing in place changes nothing until
// the whole text is held and room for it set aside: a failure before its
// first write leaves the old output whole.  Numbering: the driver opens the
// output's folder (open 1) and the old output (open 2), makes the new file
// (open 3), closes the old output once the new file has its attributes
// (close 1), writes the text into the new file from its stream (write 1)
// and closes that (close 2); writing in place after a refused rename reads
// the new file back through a second descriptor, closed once read (close
// 3), and opens the old output (open 4), writes it (write 2) and closes it
// (close 4).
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
        {"the stream on the new file", {{"fopencookie", 1, ENOMEM}}, true, 1, "Cannot allocate memory", true,
         Outcome::kept},
        // No new file in this folder: the text is held, then written in place.
        {"no new file, then holding the text", {{"open", 3, EACCES}, {"fmemopen", 1, ENOMEM}}, true,
         1, "Cannot allocate memory", true, Outcome::kept},
        {"no new file, then setting room aside", {{"open", 3, EACCES}, {"fallocate", 1, ENOSPC}}, true,
         1, "No space left on device", false, Outcome::kept},
        {"no new file, on a file system that sets no room aside", {{"open", 3, EACCES}, {"fallocate", 1, EOPNOTSUPP}},
         true, 0, "", false, Outcome::in_place},
        {"no new file, then setting room aside interrupted", {{"open", 3, EACCES}, {"fallocate", 1, EINTR}}, true,
         0, "", false, Outcome::in_place},
        {"no new file, then the first write in place", {{"open", 3, EACCES}, {"write", 1, ENOSPC}}, true,
         1, "No space left on device", false, Outcome::untorn},
        {"no new file, then the cut to the text's length", {{"open", 3, EACCES}, {"ftruncate", 1, EIO}}, true,
         1, "Input/output error", false, Outcome::in_place},
        // No rename in this folder: the new file is copied over the old output.
        {"no rename, then opening the old output in place", {{"rename", 1, EACCES}, {"open", 4, EMFILE}}, true,
         1, "Too many open files", false, Outcome::kept},
        {"no rename, then reading the new file", {{"rename", 1, EACCES}, {"read", 1, EIO}}, true,
         1, "Input/output error", false, Outcome::kept},
        {"no rename, then a read of the new file interrupted", {{"rename", 1, EACCES}, {"read", 1, EINTR}}, true,
         0, "", false, Outcome::in_place},
        {"no rename, then a write in place interrupted", {{"rename", 1, EACCES}, {"write", 2, EINTR}}, true,
         0, "", false, Outcome::in_place},
        {"no rename, then a write in place that writes nothing", {{"rename", 1, EACCES}, {"write", 2, 0}}, true,
         1, "Input/output error", false, Outcome::untorn},
        {"no rename, then setting room aside", {{"rename", 1, EACCES}, {"fallocate", 1, EDQUOT}}, true,
         1, "Disk quota exceeded", false, Outcome::kept},
        {"no rename, then the write in place, then its close",
         {{"rename", 1, EACCES}, {"write", 2, ENOSPC}, {"close", 4, EIO}}, true,
         1, "No space left on device", false, Outcome::untorn},
        {"no rename, then the close in place", {{"rename", 1, EACCES}, {"close", 4, EIO}}, true,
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

// SIGINT, SIGTERM or SIGHUP during the write (as a terminal, a job control
// or a service manager sends them) remove the new file, then end the run by
// the same signal (status 130, 143, 129 from a shell): the old output, or
// none, and nothing beside it.  A signal ignored at start (as under nohup)
// stays ignored, and the run completes.
TEST(DriverOutput, EndingSignalsRemoveTheNewFile)
{
    DESGEN_NEED_TOOL(strace, "strace", "strace");
    std::string const text = paritygen_text();
    struct Case {
        char const *name;  // as strace names it
        int signal;
    };
    Case const cases[] = {{"INT", SIGINT}, {"TERM", SIGTERM}, {"HUP", SIGHUP}};
    for (auto const &c : cases) {
        for (bool const ignored : {false, true}) {
            for (bool const existing : {true, false}) {
                SCOPED_TRACE(std::string("SIG") + c.name + (ignored ? " ignored" : "") +
                             (existing ? ", old output" : ", no output"));
                TempDir dir;
                std::string const file = existing ? old_output(dir) : dir.file("out.h");
                std::string const before = describe(file);
                RunOptions options = traced();
                if (ignored)
                    options.ignored_signals = {c.signal};
                RunResult const run = run_failing_syscall(strace, DESGEN_PARITYGEN, "write",
                                                          std::string("signal=") + c.name, 1, file, options);
                EXPECT_EQ(run.signal, ignored ? 0 : c.signal);
                EXPECT_EQ(run.status, ignored ? 0 : -1);
                EXPECT_EQ(run.err, "");
                expect_outcome(ignored ? Outcome::replaced : existing ? Outcome::kept : Outcome::none, dir.path(),
                               before, text);
            }
        }
    }
}

// SIGTERM at every moment of a run: the failure shim raises it inside each
// of the driver's calls in turn, once the call is made, as a signal that
// comes while the system makes it.  For each way the output is put in
// place, every run leaves the old output or the new one, whole, and nothing
// beside it: a file made is removed or renamed within a moment that no
// signal splits, and a write in place, of a complete text, is finished
// before the signal acts.  The run after the last call completes.
TEST(DriverOutput, SignalAtEveryCallLeavesOneWholeOutput)
{
    std::string const unusable = failure_shim_unusable();
    if (!unusable.empty())
        GTEST_SKIP() << unusable;
    std::string const text = paritygen_text();
    struct Path {
        char const *label;
        std::vector<Failure> failures;
        bool existing;  // whether there is an old output
        Outcome outcome;  // when no signal comes
    };
    // An old output longer than the text, which the cut to the text's length
    // shortens.
    std::string const long_old = std::string(2 * text.size(), 'o') + "\n";
    Path const paths[] = {
        {"a new output", {}, false, Outcome::replaced},
        {"a replacement", {}, true, Outcome::replaced},
        {"a copy over an output whose mode the new file cannot take", {{"fchmod", 1, EPERM}}, true,
         Outcome::in_place},
        {"a copy over an output that may not be renamed over", {{"rename", 1, EACCES}}, true, Outcome::in_place},
        {"in place, from a folder that takes no new file", {{"open", 3, EACCES}}, true, Outcome::in_place},
    };
    for (auto const &p : paths) {
        for (int n = 1;; ++n) {
            SCOPED_TRACE(std::string(p.label) + ", SIGTERM in call " + std::to_string(n));
            ASSERT_LT(n, 200) << "the run never completes";
            TempDir dir;
            std::string const file = dir.file("out.h");
            if (p.existing)
                write_file(file, long_old);
            std::string const before = describe(file);
            RunOptions options = failing(p.failures);
            options.env.push_back("DESGEN_SIGNAL=" + std::to_string(n) + ":" + std::to_string(SIGTERM));
            RunResult const run = run_program(DESGEN_PARITYGEN, {DESGEN_PARITYGEN, file}, options);
            EXPECT_EQ(run.err, "");
            if (run.signal == 0) {
                EXPECT_EQ(run.status, 0);
                EXPECT_GT(n, 5) << "too few calls: the shim reached none of the writer's";
                expect_outcome(p.outcome, dir.path(), before, text);
                break;
            }
            EXPECT_EQ(run.signal, SIGTERM);
            std::vector<std::string> const names = tree(dir.path());
            if (!p.existing && names.empty())
                continue;
            EXPECT_EQ(names, std::vector<std::string>{"out.h"});
            std::string const left = file_exists(file) ? read_file(file) : "";
            EXPECT_TRUE(left == text || (p.existing && left == long_old)) << left;
        }
    }
}

// A file size limit, with SIGXFSZ at its default as a shell leaves it (as
// `ulimit -f` sets it): the run ignores the signal, so the write fails with
// EFBIG, which is reported, and the new file is removed.
TEST_P(DriverProgram, FileSizeLimitIsReported)
{
    Program const &p = GetParam();
    std::string const text = generate(p, {}).file;
    long const size = static_cast<long>(text.size());
    for (long const limit : {0L, 1024L, size - 1, size}) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        TempDir dir;
        std::string const file = old_output(dir);
        std::string const before = describe(file);
        RunOptions options;
        options.file_size_limit = limit;
        options.file_size_signal = true;
        RunResult const run = run_program(p.path, {p.name, file}, options);
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.status, limit < size ? 1 : 0);
        EXPECT_EQ(run.err, limit < size ? file + ": File too large\n" : "");
        expect_outcome(limit < size ? Outcome::kept : Outcome::replaced, dir.path(), before, text);
    }
}

// A full disk of the test's own (as root): an output reached through a long
// chain of links, or by a path near PATH_MAX, is replaced like any other,
// so that a full disk leaves the old output whole, shorter than the new
// text as it is; with room again the same run replaces it.
TEST(DriverOutput, FullDiskLeavesTheOldOutputWhole)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to mount a small disk of the test's own";
    std::string const text = read_generated("key_perm.h");
    for (bool const long_path : {false, true}) {
        SCOPED_TRACE(long_path ? "a path near PATH_MAX" : "a chain of 40 links");
        OwnDisk const disk(16384);
        std::string given;
        std::string file;
        if (long_path) {
            std::string folder = disk.path();
            while (folder.size() < 3840 - 256)
                folder += "/" + std::string(200, 'd');
            folder += "/" + std::string(3840 - folder.size() - 1, 'e');
            ASSERT_TRUE(std::filesystem::create_directories(folder));
            file = given = folder + "/" + std::string(243, 'n');
        } else {
            file = disk.path() + "/real.h";
            std::string target = "real.h";
            for (int i = 1; i <= 40; ++i) {
                std::filesystem::create_symlink(target, disk.path() + "/l" + std::to_string(i));
                target = "l" + std::to_string(i);
            }
            given = disk.path() + "/l40";
        }
        write_file(file, "old\n");
        disk.fill();
        std::string const before = describe(file);
        RunResult const run = run_program(DESGEN_SCHEDGEN, {"schedgen", given});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, given + ": No space left on device\n");
        EXPECT_EQ(describe(file), before);
        std::filesystem::remove(disk.path() + "/fill");
        RunResult const again = run_program(DESGEN_SCHEDGEN, {"schedgen", given});
        EXPECT_EQ(again.status, 0);
        EXPECT_EQ(read_file(file), text);
        EXPECT_NE(identity(file), before.substr(0, before.find(" mode "))) << "written in place, not replaced";
    }
}

// Writing in place onto a full disk of the test's own (as root): a file
// bind-mounted from it (the folder has room, the mount's source none), and
// an output on it in a folder that takes no new file from its user
// (nobody).  Room for the text, which needs more blocks than the old file
// holds, cannot be set aside: the run fails and the old output stays
// whole; with room again the same run writes it in place.
TEST(DriverOutput, FullDiskWritingInPlaceLeavesTheOldOutputWhole)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to mount a small disk of the test's own";
    DESGEN_NEED_TOOL(setpriv, "setpriv", "util-linux");
    std::string const text = read_generated("key_perm.h");
    ASSERT_GT(text.size(), 4096U) << "the text must need a block more than the old output";
    for (bool const bind : {true, false}) {
        SCOPED_TRACE(bind ? "a file bind-mounted from a full disk" : "a folder of a full disk that takes no new file");
        OwnDisk const disk(16384);
        TempDir dir;
        std::string file;
        if (bind) {
            std::string const source = disk.path() + "/source.h";
            write_file(source, "old\n");
            file = dir.file("out.h");
            write_file(file, "old\n");
            ASSERT_EQ(mount(source.c_str(), file.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
        } else {
            std::string const folder = disk.path() + "/f";
            ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
            file = folder + "/out.h";
            write_file(file, "old\n");
            ASSERT_EQ(chmod(file.c_str(), 0666), 0);
            ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
        }
        disk.fill();
        std::string const before = identity(file);
        std::vector<std::string> const as_nobody = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                                    "--", DESGEN_SCHEDGEN, file};
        std::vector<std::string> const argv = bind ? std::vector<std::string>{"schedgen", file} : as_nobody;
        std::string const program = bind ? DESGEN_SCHEDGEN : setpriv;
        RunResult const run = run_program(program, argv);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, file + ": No space left on device\n");
        EXPECT_EQ(read_file(file), "old\n");
        EXPECT_EQ(identity(file), before);
        std::filesystem::remove(disk.path() + "/fill");
        RunResult const again = run_program(program, argv);
        EXPECT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(read_file(file), text);
        EXPECT_EQ(identity(file), before);
        if (bind)
            umount2(file.c_str(), 0);
    }
}

} // namespace
