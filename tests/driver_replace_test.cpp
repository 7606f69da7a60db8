// What replacing the output keeps, run as a process: the text goes into a
// new file beside the output, which takes the output's name once complete.
// The new file's name, the modes of new and old files, their owner, group
// and extended attributes, symbolic links and long paths.
#include "device_nodes.h"
#include "driver_output.h"
#include "driver_test.h"
#include "run_program.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <climits>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace desgen_test;
using namespace driver_output;

namespace {

// The name of each new file is drawn afresh in each run: two runs killed in
// two folders leave new files of different names, and a leftover beside the
// output does not keep the next run from replacing it (nor does that run
// remove it).
TEST(DriverNewFile, NamesDifferFromRunToRun)
{
    DESGEN_NEED_TOOL(strace, "strace", "strace");
    TempDir one, two;
    std::string const first = killed_run_leftover(strace, one.path(), old_output(one));
    std::string const second = killed_run_leftover(strace, two.path(), old_output(two));
    EXPECT_TRUE(is_leftover(first)) << first;
    EXPECT_TRUE(is_leftover(second)) << second;
    EXPECT_NE(first, second);

    std::string const file = one.file("out.h");
    std::string const before = identity(file);
    RunResult const run = run_program(DESGEN_PARITYGEN, {"paritygen", file});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(read_file(file), paritygen_text());
    EXPECT_NE(identity(file), before);
    EXPECT_EQ(tree(one.path()), (std::vector<std::string>{first, "out.h"}));
}

// Names already taken, one after another (the failure shim makes the
// exclusive create fail with EEXIST): the run draws again each time and
// replaces the output.  Open 3 is the first create; see FailedCalls.
TEST(DriverNewFile, DrawsAgainWhileTheNameIsTaken)
{
    std::string const unusable = failure_shim_unusable();
    if (!unusable.empty())
        GTEST_SKIP() << unusable;
    for (int const taken : {1, 2, 3, 10}) {
        SCOPED_TRACE(std::to_string(taken) + " names taken");
        std::vector<Failure> failures;
        for (int n = 0; n < taken; ++n)
            failures.push_back({"open", 3 + n, EEXIST});
        TempDir dir;
        std::string const file = old_output(dir);
        std::string const before = describe(file);
        RunResult const run = run_program(DESGEN_PARITYGEN, {DESGEN_PARITYGEN, file}, failing(failures));
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        expect_outcome(Outcome::replaced, dir.path(), before, paritygen_text());
    }
}

// Output names up to the 255 bytes a file system allows are replaced: the
// new file's name repeats at most 243 bytes of them, so that it is at most
// 255 bytes long too (a dot, 243 bytes, a dot, six letters and digits,
// ".tmp").  A killed run shows the name it used.
TEST(DriverNewFile, LongOutputNamesAreReplaced)
{
    DESGEN_NEED_TOOL(strace, "strace", "strace");
    std::string const text = paritygen_text();
    for (std::size_t const length : {1U, 242U, 243U, 244U, 250U, 254U, 255U}) {
        SCOPED_TRACE("a name of " + std::to_string(length) + " bytes");
        TempDir dir;
        std::string const name(length, 'n');
        std::string const file = dir.file(name);
        write_file(file, old_text);
        std::string const before = identity(file);
        std::string const leftover = killed_run_leftover(strace, dir.path(), file);
        std::size_t const part = std::min<std::size_t>(length, 243);
        EXPECT_EQ(leftover.size(), 1 + part + 1 + 6 + 4) << leftover;
        EXPECT_EQ(leftover.substr(0, 1 + part + 1), "." + name.substr(0, part) + ".");
        std::filesystem::remove(dir.file(leftover));

        RunResult const run = run_program(DESGEN_PARITYGEN, {"paritygen", file});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(read_file(file), text);
        EXPECT_NE(identity(file), before) << "written in place, not replaced";
        EXPECT_EQ(tree(dir.path()), std::vector<std::string>{name});
    }
}

// The folder of `dir` whose path, its final '/' included, is `length` bytes
// long, made of names of at most 255 bytes.
std::string folder_of_length(TempDir const &dir, std::size_t length)
{
    std::string path = dir.path();
    while (length - 1 - path.size() > 255)
        path += "/" + std::string(200, 'd');
    path += "/" + std::string(length - 1 - path.size() - 1, 'e');
    std::filesystem::create_directories(path);
    EXPECT_EQ(path.size() + 1, length);
    return path + "/";
}

// A path near PATH_MAX, where the new file's path would not fit beside it,
// is replaced all the same: the new file is made and renamed relative to
// its folder.  A folder of 3,841 bytes and a name of 243 is the path of
// exactly 4,084 bytes; the others end just short of PATH_MAX.
TEST(DriverNewFile, LongPathsAreReplaced)
{
    std::string const text = paritygen_text();
    struct Case {
        std::size_t folder, name;
    };
    Case const cases[] = {{3841, 243}, {PATH_MAX - 1 - 255, 255}, {PATH_MAX - 1 - 1, 1}, {PATH_MAX - 1 - 243, 243}};
    for (auto const &c : cases) {
        SCOPED_TRACE("folder " + std::to_string(c.folder) + ", name " + std::to_string(c.name));
        TempDir dir;
        std::string const folder = folder_of_length(dir, c.folder);
        std::string const file = folder + std::string(c.name, 'n');
        write_file(file, old_text);
        std::string const before = identity(file);
        RunResult const run = run_program(DESGEN_PARITYGEN, {"paritygen", file});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(read_file(file), text);
        EXPECT_NE(identity(file), before) << "written in place, not replaced";
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
    }
}

// A new output gets the bits that creating a file gives (0666 less the
// umask), an old one keeps its own, execute bits included, whatever the
// umask; either way the old file is replaced, not written in place.
TEST(DriverOutput, Modes)
{
    std::string const text = paritygen_text();
    struct Case {
        int umask;
        int existing;  // the old output's bits, or -1 for none
        mode_t expected;
    };
    std::vector<Case> cases = {
        {022, -1, 0644},   {077, -1, 0600},   {0, -1, 0666},     {027, -1, 0640},
        {022, 0640, 0640}, {077, 0666, 0666}, {0, 0600, 0600},   {0, 0604, 0604},
        {022, 0755, 0755}, {077, 0711, 0711}, {022, 0777, 0777}, {0, 0670, 0670},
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

// Sets `value` as the extended attribute `name` of `path`.
void set_attribute(std::string const &path, char const *name, std::string const &value)
{
    ASSERT_EQ(setxattr(path.c_str(), name, value.data(), value.size(), 0), 0) << path << " " << name;
}

// Runs setfacl with `args`, which must succeed.
void setfacl(std::string const &tool, std::vector<std::string> const &args)
{
    RunResult const run = run_program(tool, concat({"setfacl"}, args));
    ASSERT_EQ(run.status, 0) << run.err;
}

// A replaced output keeps its owner and group, its extended attributes and
// its access ACL, run by root, who may give them all, and by the output's
// owner (nobody, in a folder of its own): the new file carries exactly what
// the old one did, and where the folder has a default ACL that the new file
// would inherit, an old output without an access ACL gets none.
TEST(DriverOutput, ReplacingKeepsOwnerGroupAndAttributes)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to give the output another owner and group";
    DESGEN_NEED_TOOL(tool, "setfacl", "acl");
    DESGEN_NEED_TOOL(setpriv, "setpriv", "util-linux");
    uid_t const nobody = 65534;
    std::string const text = paritygen_text();
    struct Case {
        char const *label;
        mode_t mode;
        uid_t owner;
        gid_t group;
        bool attributes;   // user.* attributes on the old output
        char const *acl;   // an access ACL for setfacl -m, or ""
        bool default_acl;  // a default ACL on the folder, set after the old output
        bool as_owner;     // run by the owner, nobody, of the output and its folder
    };
    Case const cases[] = {
        {"another owner and group", 0640, 1234, 5678, false, "", false, false},
        {"another group, execute bits", 0750, 0, 5678, false, "", false, false},
        {"extended attributes", 0644, 0, 0, true, "", false, false},
        {"an access ACL", 0660, 0, 0, false, "u:nobody:rw-,g::r--", false, false},
        {"an access ACL with execute bits", 0750, 0, 0, false, "u:nobody:r-x", false, false},
        {"all of them", 0604, 1234, 5678, true, "u:nobody:rw-,g:5678:r--", false, false},
        {"a folder's default ACL, no access ACL", 0640, 0, 0, false, "", true, false},
        {"a folder's default ACL, an access ACL", 0640, 0, 0, true, "u:nobody:r--", true, false},
        {"the owner's, an access ACL", 0640, nobody, nobody, false, "u:1234:rw-,g::r--", false, true},
        {"the owner's, attributes and execute bits", 0755, nobody, nobody, true, "", false, true},
        {"the owner's, a folder's default ACL", 0600, nobody, nobody, false, "", true, true},
    };
    for (auto const &c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        std::string const file = old_output(dir, c.mode);
        ASSERT_EQ(chown(file.c_str(), c.owner, c.group), 0);
        ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
        if (c.attributes) {
            set_attribute(file, "user.origin", "kept");
            set_attribute(file, "user.empty", "");
        }
        if (*c.acl != '\0')
            setfacl(tool, {"-m", c.acl, file});
        if (c.default_acl)
            setfacl(tool, {"-d", "-m", "u:nobody:rwx,g::rwx,o::rwx", dir.path()});
        if (c.as_owner) {
            ASSERT_EQ(chown(dir.path().c_str(), nobody, nobody), 0);
        }
        make_old(file);
        std::string const before = describe(file);
        RunResult const run =
            c.as_owner ? run_program(setpriv, {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--",
                                               DESGEN_PARITYGEN, file})
                       : run_program(DESGEN_PARITYGEN, {"paritygen", file});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        expect_outcome(Outcome::replaced, dir.path(), before, text);
        // All but the inode, the time and the contents.
        auto const kept_part = [](std::string const &d) {
            auto const from = d.find(" mode ");
            auto const mtime = d.find(" mtime ");
            return d.substr(from, mtime - from) + d.substr(d.find(" attributes"), d.find(" contents ") - d.find(" attributes"));
        };
        EXPECT_EQ(kept_part(describe(file)), kept_part(before));
    }
}

// Where the new file cannot be given what the old output carries, the
// complete text is copied over the old output in place, which keeps it all:
// an owner or group that may not be set (EPERM), an attribute that cannot
// be set (EPERM, EACCES, ENOTSUP).  An attribute that is gone by the time
// it is read is no failure.  Any other failure, a full disk above all,
// leaves the old output as it was, reported as an output that cannot be
// created.
TEST(DriverOutput, WhatCannotBeKeptIsWrittenInPlace)
{
    DESGEN_NEED_TOOL(strace, "strace", "strace");
    std::string const text = paritygen_text();
    struct Case {
        char const *call;
        char const *error;
        int status;
        char const *message;
        Outcome outcome;
    };
    Case const cases[] = {
        {"fchown", "EPERM", 0, "", Outcome::in_place},
        {"fchown", "EIO", 1, "Input/output error", Outcome::kept},
        {"fsetxattr", "EPERM", 0, "", Outcome::in_place},
        {"fsetxattr", "EACCES", 0, "", Outcome::in_place},
        {"fsetxattr", "EOPNOTSUPP", 0, "", Outcome::in_place},
        {"fsetxattr", "ENOSPC", 1, "No space left on device", Outcome::kept},
        {"fsetxattr", "EDQUOT", 1, "Disk quota exceeded", Outcome::kept},
        {"fgetxattr", "EACCES", 0, "", Outcome::in_place},
        {"flistxattr", "EOPNOTSUPP", 0, "", Outcome::replaced},
        // An attribute removed by another process between the list and the read.
        {"fgetxattr", "ENODATA", 0, "", Outcome::replaced},
        {"flistxattr", "EIO", 1, "Input/output error", Outcome::kept},
    };
    for (auto const &c : cases) {
        SCOPED_TRACE(std::string(c.call) + " fails with " + c.error);
        TempDir dir;
        std::string const file = old_output(dir);
        if (std::string(c.call) != "flistxattr" || std::string(c.error) != "EOPNOTSUPP")
            set_attribute(file, "user.origin", "kept");
        make_old(file);
        std::string const before = describe(file);
        RunResult const run = run_failing_syscall(strace, DESGEN_PARITYGEN, c.call, c.error, 1, file);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, report(file, c.message, c.status != 0));
        expect_outcome(c.outcome, dir.path(), before, text);
    }
}

// An output that is a symbolic link, or a chain of them, is replaced where
// the last link points (a file made there when there is none yet): every
// link stays as it was, the file there keeps its bits, and nothing is left
// beside it.  A chain as long as the system follows (40 links on Linux) is
// replaced too; one link more is refused as opening it would be.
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
    std::vector<std::vector<std::string>> chain = {{"out.h", "l1"}};
    for (int i = 1; i < 39; ++i)
        chain.push_back({"l" + std::to_string(i), "l" + std::to_string(i + 1)});
    chain.push_back({"l39", "sub/real.h"});
    std::vector<Case> const cases = {
        {"beside it", {{"out.h", "real.h"}}, "out.h", "real.h", true},
        {"into a subfolder", {{"out.h", "sub/real.h"}}, "out.h", "sub/real.h", true},
        {"from a subfolder", {{"sub/out.h", "../real.h"}}, "sub/out.h", "real.h", true},
        {"absolute", {{"out.h", "@/sub/real.h"}}, "out.h", "sub/real.h", true},
        {"a chain", {{"out.h", "one.h"}, {"one.h", "sub/two.h"}, {"sub/two.h", "../real.h"}}, "out.h", "real.h", true},
        {"to no file yet", {{"out.h", "sub/new.h"}}, "out.h", "sub/new.h", false},
        {"a chain of 40", chain, "out.h", "sub/real.h", true},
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

    // 41 links: refused with the system's own error, nothing changed.
    TempDir dir;
    std::filesystem::create_directory(dir.file("sub"));
    write_file(dir.file("sub/real.h"), old_text);
    for (auto const &link : chain)
        std::filesystem::create_symlink(link[1], dir.file(link[0] == "out.h" ? "l0" : link[0]));
    std::filesystem::create_symlink("l0", dir.file("out.h"));
    std::vector<std::string> const before = listing(dir.path());
    std::string const file = dir.file("out.h");
    RunResult const run = run_program(DESGEN_PARITYGEN, {DESGEN_PARITYGEN, file});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, report(file, "Too many levels of symbolic links", true));
    EXPECT_EQ(listing(dir.path()), before);
}

// A link in a folder that is sticky and writable by others (as /tmp) is
// followed only where it belongs to the runner or to the folder's owner,
// wherever it stands on the way, whatever fs.protected_symlinks says: any
// other is refused as the system refuses it, "Permission denied" with the
// usage line, and nothing changes, the file it points at (root's, mode
// 0600, for a runner that is root) least of all.  A link in a folder that
// is not both is followed whoever owns it.  Run by root and by nobody.
TEST(DriverOutput, LinksInSharedFolders)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to give links and folders other owners";
    DESGEN_NEED_TOOL(setpriv, "setpriv", "util-linux");
    uid_t const nobody = 65534;
    uid_t const other = 1234;
    struct Case {
        char const *label;
        mode_t mode;       // the shared folder's bits
        uid_t folder;      // and its owner
        uid_t link;        // the link's owner
        bool as_nobody;    // run by nobody, whose own file real.h then is; else by root
        char const *given; // the output's name in the shared folder: out.h, a link to
                           // real.h; or through gen, a link to the folder of real.h
        bool followed;
    };
    Case const cases[] = {
        {"another user's link, run by root", 01777, 0, nobody, false, "out.h", false},
        {"the runner's own link", 01777, 0, 0, false, "out.h", true},
        {"another user's link in a folder that is not sticky", 0777, 0, nobody, false, "out.h", true},
        {"another user's link in a sticky folder only its owner writes", 01755, nobody, other, false, "out.h", true},
        {"the folder owner's link", 01777, nobody, nobody, false, "out.h", true},
        {"another user's link, run by nobody", 01777, 0, other, true, "out.h", false},
        {"root's link in root's folder, run by nobody", 01777, 0, 0, true, "out.h", true},
        {"nobody's own link, run by nobody", 01777, 0, nobody, true, "out.h", true},
        {"another user's link to a folder, on the way", 01777, 0, nobody, false, "gen/real.h", false},
        {"the runner's own link to a folder, on the way", 01777, 0, 0, false, "gen/real.h", true},
        {"another user's link to a folder, on the way, run by nobody", 01777, 0, other, true, "gen/real.h", false},
    };
    std::string const text = paritygen_text();
    for (auto const &c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
        std::string const target = dir.file("target");
        ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
        std::string const real = target + "/real.h";
        write_file(real, old_text);
        ASSERT_EQ(chmod(real.c_str(), c.as_nobody ? 0644 : 0600), 0);
        ASSERT_EQ(chown(real.c_str(), c.as_nobody ? nobody : 0, c.as_nobody ? nobody : 0), 0);
        make_old(real);
        std::string const shared = dir.file("shared");
        ASSERT_EQ(mkdir(shared.c_str(), 0755), 0);
        bool const on_the_way = std::string(c.given) != "out.h";
        std::string const link = shared + (on_the_way ? "/gen" : "/out.h");
        std::filesystem::create_symlink(on_the_way ? target : real, link);
        ASSERT_EQ(lchown(link.c_str(), c.link, c.link), 0);
        ASSERT_EQ(chown(shared.c_str(), c.folder, c.folder), 0);
        ASSERT_EQ(chmod(shared.c_str(), c.mode), 0);
        std::vector<std::string> const before = listing(dir.path());
        std::string const link_before = describe(link);
        std::string const file = shared + "/" + c.given;
        RunResult const run =
            c.as_nobody ? run_program(setpriv, {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--",
                                                DESGEN_PARITYGEN, file})
                        : run_program(DESGEN_PARITYGEN, {DESGEN_PARITYGEN, file});
        if (c.followed) {
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(run.err, "");
            EXPECT_EQ(read_file(real), text);
            EXPECT_EQ(describe(link), link_before);
        } else {
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err, report(file, "Permission denied", true));
            EXPECT_EQ(listing(dir.path()), before);
        }
    }
}

} // namespace
