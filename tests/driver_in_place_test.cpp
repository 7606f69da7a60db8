// Outputs written in place, run as a process: what is no regular file or
// stands for an open descriptor, devices of the test's own, a bind-mounted
// file, and folders or outputs of another user.
#include "device_nodes.h"
#include "driver_output.h"
#include "driver_test.h"
#include "run_program.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace desgen_test;
using namespace driver_test;
using namespace driver_output;

namespace {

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
    DeviceNodes const &devices = device_nodes();
    struct Case {
        std::string label;
        std::string given;  // the output's name; "FIFO" for the FIFO's path
        int fd;             // the descriptor that is the FIFO or the file, or -1
        bool fifo;          // a FIFO, which this test reads; else the regular file out.h
    };
    Case const cases[] = {
        {"a link to /proc/self/fd/1 as a regular file", devices.stdout_link, 1, false},
        {"a link to /proc/self/fd, then 5, as a regular file", devices.fd_link + "/5", 5, false},
        {"/proc/self/fd/5 as a regular file", "/proc/self/fd/5", 5, false},
        {"a link to /proc/self/fd/1 as a pipe", devices.stdout_link, 1, true},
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
        std::vector<std::string> const devices_before = listing(devices.folder);
        RunOptions options;
        if (c.fd >= 0)
            options.redirects.push_back({c.fd, node});
        std::string const given = c.given == "FIFO" ? node : c.given;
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
        EXPECT_EQ(listing(devices.folder), devices_before);
    }

    // Devices of the test's own: each stays the same node, and nothing is
    // made beside it.
    for (std::string const &device : {devices.null, devices.full}) {
        SCOPED_TRACE(device);
        struct stat const before = status_of(device);
        std::vector<std::string> const folder_before = listing(devices.folder);
        RunResult const run = run_program(DESGEN_PARITYGEN, {"paritygen", device});
        EXPECT_EQ(run.status, device == devices.null ? 0 : 1);
        EXPECT_EQ(run.err, device == devices.null ? "" : device + ": No space left on device\n");
        struct stat const after = status_of(device);
        EXPECT_TRUE(S_ISCHR(after.st_mode));
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_rdev, before.st_rdev);
        EXPECT_EQ(listing(devices.folder), folder_before);
    }
}

// A bind-mounted output file, as a container mounts one (as root, in the
// test's own mount namespace): the system refuses to rename over it (EBUSY),
// so the complete text is copied over it in place, into the file mounted
// there; nothing is left beside it.
TEST(DriverOutput, BindMountedOutputIsWrittenInPlace)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to bind-mount a file";
    device_nodes();  // the test's own mount namespace
    TempDir dir;
    std::string const source = dir.file("source.h");
    std::string const file = old_output(dir);
    write_file(source, old_text);
    ASSERT_EQ(mount(source.c_str(), file.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
    std::string const before = identity(file);
    RunResult const run = run_program(DESGEN_PARITYGEN, {"paritygen", file});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(read_file(file), paritygen_text());
    EXPECT_EQ(identity(file), before);
    EXPECT_EQ(tree(dir.path()), (std::vector<std::string>{"out.h", "source.h"}));
    ASSERT_EQ(umount2(file.c_str(), 0), 0);
    EXPECT_EQ(read_file(source), paritygen_text());
    EXPECT_EQ(read_file(file), old_text);
}

// Run as another user (nobody), in folders and with outputs of root: a
// folder that takes no new file, a sticky one where the output may be
// written but not replaced, or an output whose owner or group the new file
// cannot be given, has a writable output written in place, one that may not
// be read too; an output this user may not write is refused with "Permission denied" and the
// usage line, even where the folder would let it be replaced.
TEST(DriverOutput, AsAnotherUser)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to run the programs as another user with setpriv (Debian package util-linux)";
    DESGEN_NEED_TOOL(setpriv, "setpriv", "util-linux");
    std::string const text = paritygen_text();
    uid_t const nobody = 65534;
    struct Case {
        char const *label;
        mode_t folder;  // the folder's bits; it belongs to root
        int output;     // the old output's bits, or -1 for none
        uid_t owner;    // the old output's owner
        gid_t group;    // and group
        int status;
        Outcome outcome;
        std::vector<Failure> failures = {};  // calls that the failure shim makes fail
    };
    Case const cases[] = {
        {"sticky folder, root's writable output", 01777, 0666, 0, 0, 0, Outcome::in_place},
        {"sticky folder, the user's own output", 01777, 0644, nobody, nobody, 0, Outcome::replaced},
        {"folder that takes no new file, writable output", 0555, 0666, 0, 0, 0, Outcome::in_place},
        {"folder that takes no new file, no output", 0555, -1, 0, 0, 1, Outcome::none},
        {"read-only output of the user's own", 0777, 0444, nobody, nobody, 1, Outcome::kept},
        {"root's output, not writable, in a folder open to all", 0777, 0644, 0, 0, 1, Outcome::kept},
        // The new file cannot be given a group the user is not in, nor
        // another owner: the text is copied in place, which keeps them.
        {"the user's own output of root's group", 0777, 0664, nobody, 0, 0, Outcome::in_place},
        {"root's writable output in a folder open to all", 0777, 0666, 0, 0, 0, Outcome::in_place},
        // Outputs that may be written but not read, as a drop box is: the
        // output is opened for writing only, and a new file given its bits
        // is still read where it is copied over the output.
        {"write-only output of the user's own", 0777, 0200, nobody, nobody, 0, Outcome::replaced},
        {"sticky folder, root's write-only output", 01777, 0222, 0, 0, 0, Outcome::in_place},
        {"write-only output of the user's own, not to be renamed over", 0777, 0200, nobody, nobody, 0,
         Outcome::in_place, {{"rename", 1, EACCES}}},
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
            ASSERT_EQ(chown(file.c_str(), c.owner, c.group), 0);
            make_old(file);
        }
        ASSERT_EQ(chmod(folder.c_str(), c.folder), 0);
        std::string const before = describe(file);

        if (!c.failures.empty()) {
            ASSERT_EQ(failure_shim_unusable(), "");
        }
        RunResult const run =
            run_program(setpriv, {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--", DESGEN_PARITYGEN, file},
                        c.failures.empty() ? RunOptions() : failing(c.failures, dir.path()));
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.status == 0 ? "" : file + ": Permission denied\n" + usage(DESGEN_PARITYGEN));
        expect_outcome(c.outcome, folder, before, text);
        if (c.outcome == Outcome::in_place || c.outcome == Outcome::replaced) {
            struct stat const st = status_of(file);
            EXPECT_EQ(st.st_uid, c.owner);
            EXPECT_EQ(st.st_gid, c.group);
            EXPECT_EQ(st.st_mode & 07777, static_cast<mode_t>(c.output));
        }
    }
}

} // namespace
