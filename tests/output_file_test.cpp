// The writer as a program of its own uses it (output_file.h), in a child
// process: an ending signal removes the new file, then calls the program's
// own cleanup, then ends the process by that signal; the handlers may be
// installed more than once, and a signal ignored at start stays ignored;
// no signal that comes within a held moment is lost.
#include "device_nodes.h"
#include "output_file.h"
#include "signals.h"
#include "run_program.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// What the cleanup routine reads and where it tells what it found.
output_file replacement;
int report_fd = -1;

// Async-signal-safe: whether the new file is still there, and the signal.
void cleanup(int sig)
{
    bool const left = faccessat(replacement.target.folder, replacement.new_name, F_OK, 0) == 0;
    char const message[] = {left ? 'L' : 'G', static_cast<char>('0' + sig / 10), static_cast<char>('0' + sig % 10)};
    if (write(report_fd, message, sizeof message) < 0)
        _exit(5);
}

// The child: replaces `file` with "new\n", with SIGTERM raised once the text
// is written, before the commit.
[[noreturn]] void replace_then_signal(std::string const &file, bool ignored)
{
    if (ignored)
        std::signal(SIGTERM, SIG_IGN);
    catch_ending_signals();
    on_ending_signal(cleanup);
    catch_ending_signals();
    std::FILE *const stream = open_output(&replacement, file.c_str());
    if (stream == nullptr)
        _exit(2);
    std::fputs("new\n", stream);
    std::raise(SIGTERM);
    _exit(commit_output(&replacement) == 0 ? 0 : 3);
}

TEST(OutputFile, EndingSignalRemovesTheNewFileThenCallsTheCleanup)
{
    for (bool const ignored : {false, true}) {
        SCOPED_TRACE(ignored ? "SIGTERM ignored at start" : "SIGTERM at its default");
        desgen_test::TempDir dir;
        std::string const file = dir.file("out.h");
        desgen_test::write_file(file, "old\n");
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        std::fflush(nullptr);
        pid_t const pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(ends[0]);
            report_fd = ends[1];
            replace_then_signal(file, ignored);
        }
        close(ends[1]);
        char said[16] = {};
        ssize_t const n = read(ends[0], said, sizeof said);
        close(ends[0]);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        if (ignored) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            EXPECT_EQ(n, 0) << "the cleanup ran: " << said;
            EXPECT_EQ(desgen_test::read_file(file), "new\n");
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
            EXPECT_EQ(std::string(said, n > 0 ? static_cast<std::size_t>(n) : 0), "G" + std::to_string(SIGTERM))
                << "the cleanup did not run, or ran before the new file was removed";
            EXPECT_EQ(desgen_test::read_file(file), "old\n");
        }
        EXPECT_EQ(desgen_test::snapshot(dir.path()).find(".out.h."), std::string::npos) << "a new file was left";
    }
}

// Two ending signals within one held moment, the first of them ignored by
// the moment's end, as where catch_ending_signals catches one for an
// instant before it gives it back its SIG_IGN: the second still ends the
// process once the moment is over.
TEST(OutputFile, SecondSignalInAMomentActsWhenTheFirstIsIgnored)
{
    std::fflush(nullptr);
    pid_t const pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        catch_ending_signals();
        hold_signals();
        std::raise(SIGINT);
        std::raise(SIGTERM);
        std::signal(SIGINT, SIG_IGN);
        let_signals();
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
}

// A new file named by the run: ".NAME.<letters>.tmp" while it is written,
// whether it makes the output or replaces it; where that name is taken, a
// drawn one, and the file that holds it is left as it was.
TEST(OutputFile, NamesTheNewFileByTheLettersItIsGiven)
{
    struct {
        char const *what;
        bool existing;  // an old output to replace
        bool taken;     // the run's name is taken
    } const cases[] = {
        {"a new output", false, false},
        {"an output replaced", true, false},
        {"the run's name taken", true, true},
    };
    for (auto const &c : cases) {
        SCOPED_TRACE(c.what);
        desgen_test::TempDir dir;
        std::string const file = dir.file("out.h");
        std::string const own = dir.file(".out.h.abc123.tmp");
        if (c.existing)
            desgen_test::write_file(file, "old\n");
        if (c.taken)
            desgen_test::write_file(own, "someone's\n");
        output_file out {};
        std::FILE *const stream = open_output(&out, file.c_str(), "abc123");
        ASSERT_NE(stream, nullptr);
        std::string const named = out.new_name;
        if (c.taken)
            EXPECT_NE(named, ".out.h.abc123.tmp");
        else
            EXPECT_EQ(named, ".out.h.abc123.tmp");
        EXPECT_TRUE(desgen_test::file_exists(dir.file(named))) << named;
        std::fputs("new\n", stream);
        ASSERT_EQ(commit_output(&out), 0);
        EXPECT_EQ(desgen_test::read_file(file), "new\n");
        EXPECT_FALSE(desgen_test::file_exists(dir.file(named))) << "the new file was left";
        if (c.taken)
            EXPECT_EQ(desgen_test::read_file(own), "someone's\n");
        else
            EXPECT_FALSE(desgen_test::file_exists(own));
    }
}

// Runs `child` in a child process and returns its exit status, or -1 where
// it did not exit.
template <typename Child>
int in_child(Child child)
{
    std::fflush(nullptr);
    pid_t const pid = fork();
    if (pid == 0)
        _exit(child());
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// A caller that takes regular files only (output_kinds::regular_only, as
// desgen-fragments does): anything else is refused at once, a folder with
// EISDIR, the rest with ENOTSUP, and nothing is opened or changed, a FIFO
// that nobody reads, which an open would wait on, above all; a regular
// file is replaced and a missing one made as for any caller.
TEST(OutputFile, RegularOnlyRefusesAnythingElseAtOnce)
{
    struct Case {
        char const *label;
        char const *name;  // the output's name in the folder; "FD" for /proc/self/fd/N on file.h
        int error;         // 0: written
    };
    Case const cases[] = {
        {"a FIFO", "fifo", ENOTSUP},
        {"a link to a FIFO", "to-fifo", ENOTSUP},
        {"a folder", "folder", EISDIR},
        {"a name that ends in no file name", "folder/", EISDIR},
        {"a name for an open descriptor of a regular file", "FD", ENOTSUP},
        {"a regular file", "file.h", 0},
        {"no file yet", "new.h", 0},
    };
    for (auto const &c : cases) {
        SCOPED_TRACE(c.label);
        desgen_test::TempDir dir;
        ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0644), 0);
        std::filesystem::create_symlink("fifo", dir.file("to-fifo"));
        ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0755), 0);
        desgen_test::write_file(dir.file("file.h"), "old\n");
        desgen_test::make_old(dir.file("file.h"));
        std::string const before = desgen_test::snapshot(dir.path());
        bool const descriptor = std::string(c.name) == "FD";
        int const status = in_child([&] {
            alarm(10);
            int const fd = descriptor ? open(dir.file("file.h").c_str(), O_WRONLY) : -1;
            std::string const name = descriptor ? "/proc/self/fd/" + std::to_string(fd) : dir.file(c.name);
            output_file out;
            errno = 0;
            std::FILE *const stream = open_output(&out, name.c_str(), nullptr, output_kinds::regular_only);
            if (stream == nullptr)
                return errno == c.error ? 0 : 1;
            std::fputs("new\n", stream);
            return commit_output(&out) == 0 && c.error == 0 ? 0 : 2;
        });
        EXPECT_EQ(status, 0) << "1: another error; 2: written, or not; -1: waited";
        if (c.error != 0) {
            EXPECT_EQ(desgen_test::snapshot(dir.path()), before);
        } else {
            EXPECT_EQ(desgen_test::read_file(dir.file(c.name)), "new\n");
        }
    }
}

// A write of the text that fails with ENOSPC before the commit, as a write
// larger than the stream's buffer makes one, by a caller that does not
// look at each write's result: the stream keeps no error number, and
// whatever the caller did with errno since, commit_output reports the
// system's own, not EIO.  A full device of the test's own, written as
// named; and, as root, a new file on a full disk of the child's own.
TEST(OutputFile, FailedWriteBeforeTheCommitIsReportedByItsOwnError)
{
    std::string const text(1 << 16, 'x');
    for (bool const disk : {false, true}) {
        SCOPED_TRACE(disk ? "a new file on a full disk" : "a full device");
        if (disk && geteuid() != 0)
            continue;
        desgen_test::TempDir dir;
        std::string const full = desgen_test::device_nodes().full;
        int const status = in_child([&] {
            std::string name = full;
            if (disk) {
                // Nothing mounted here reaches the test's own namespace.
                if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                    mount("tmpfs", dir.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=16k") != 0)
                    return 10;
                std::FILE *const fill = std::fopen(dir.file("fill").c_str(), "w");
                while (fill != nullptr && std::fputs("fill\n", fill) >= 0 && std::fflush(fill) == 0) {
                }
                if (fill == nullptr)
                    return 11;
                std::fclose(fill);
                name = dir.file("out.h");
            }
            output_file out;
            std::FILE *const stream = open_output(&out, name.c_str());
            if (stream == nullptr)
                return 12;
            std::fwrite(text.data(), 1, text.size(), stream);
            errno = EINTR;
            int const err = commit_output(&out);
            return err == ENOSPC ? 0 : err == EIO ? 1 : 2;
        });
        EXPECT_EQ(status, 0) << "1: EIO; 2: another error; 10-12: the setting up failed";
    }
}

// What the output's owner puts in a sticky folder in the place of the
// output or of the new file beside it, while the run of another user
// (nobody, here by its effective ids) has the text under way, once the new
// file could not be given that owner: the complete text, to be copied over
// the output in place, is not written through a link into the file it
// points at (the runner's own), nor into a FIFO, nor read from one, which
// would wait for ever; the commit fails with ELOOP or ENOTSUP, within
// seconds, and leaves no new file of its own.
TEST(OutputFile, WhatIsPutInPlaceMeanwhileIsNotWrittenThrough)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to act as two other users";
    uid_t const nobody = 65534;
    uid_t const owner = 1234;
    struct Case {
        char const *label;
        bool link;        // a link to the runner's own file; else a FIFO
        bool new_file;    // put in the new file's place; else in the output's
        int error;
    };
    Case const cases[] = {
        {"a link in the output's place", true, false, ELOOP},
        {"a FIFO with a reader in the output's place", false, false, ENOTSUP},
        {"a FIFO in the new file's place", false, true, ENOTSUP},
    };
    for (auto const &c : cases) {
        SCOPED_TRACE(c.label);
        desgen_test::TempDir dir;
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
        std::string const shared = dir.file("shared");
        ASSERT_EQ(mkdir(shared.c_str(), 0755), 0);
        ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
        std::string const file = shared + "/out.h";
        desgen_test::write_file(file, "old\n");
        ASSERT_EQ(chmod(file.c_str(), 0666), 0);
        ASSERT_EQ(chown(file.c_str(), owner, owner), 0);
        std::string const own = dir.file("own.h");
        desgen_test::write_file(own, "own\n");
        ASSERT_EQ(chown(own.c_str(), nobody, nobody), 0);
        std::string const swap = shared + "/swap";
        if (c.link) {
            std::filesystem::create_symlink(own, swap);
        } else {
            ASSERT_EQ(mkfifo(swap.c_str(), 0666), 0);
            ASSERT_EQ(chmod(swap.c_str(), 0666), 0);
        }
        ASSERT_EQ(lchown(swap.c_str(), owner, owner), 0);

        int const status = in_child([&] {
            int const reader = c.link || c.new_file ? -1 : open(swap.c_str(), O_RDONLY | O_NONBLOCK);
            if (setgroups(0, nullptr) != 0 || setegid(nobody) != 0 || seteuid(nobody) != 0)
                return 10;
            output_file out;
            std::FILE *const stream = open_output(&out, file.c_str());
            if (stream == nullptr)
                return 11;
            std::fputs("new\n", stream);
            // The output's owner (root, who may too), meanwhile.
            std::string const place = c.new_file ? shared + "/" + out.new_name : file;
            if (seteuid(0) != 0 || rename(swap.c_str(), place.c_str()) != 0 || seteuid(nobody) != 0)
                return 12;
            alarm(10);
            int const err = commit_output(&out);
            char got = 0;
            if (reader >= 0 && read(reader, &got, 1) > 0)
                return 13;
            return err == c.error ? 0 : err == 0 ? 14 : 15;
        });
        EXPECT_EQ(status, 0) << "10-12: the setting up failed; 13: the FIFO got text; 14: committed; "
                                "15: another error; -1: waited";
        EXPECT_EQ(desgen_test::read_file(own), "own\n");
        // A FIFO in the new file's place is its owner's, not to be removed.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(shared), {}), c.new_file ? 2 : 1)
            << "a new file was left";
    }
}

} // namespace
