#include "driver_output.h"

#include "device_nodes.h"
#include "driver_test.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <sys/mount.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace desgen_test;

namespace driver_output {

namespace {

// The ASAN_OPTIONS entry of this process's environment with `option` added,
// for the programs where they carry AddressSanitizer.
std::string asan_options_with(std::string const &option)
{
    char const *asan = std::getenv("ASAN_OPTIONS");
    // The new option goes last, where it overrides an earlier setting of the same flag: "a=1"
    // becomes "ASAN_OPTIONS=a=1:detect_leaks=0". Without a variable to extend there is no leading
    // colon.
    return "ASAN_OPTIONS=" + (asan != nullptr ? std::string(asan) + ":" : "") + option;
}

// The extended attributes of `path` (not followed), names and values.
std::string attributes_of(std::string const &path)
{
    // Linux limits the name list and a single value to 64 KiB each, so buffers of this size are
    // enough.
    char names[65536];
    ssize_t const length = llistxattr(path.c_str(), names, sizeof names);
    // A file system without extended attributes ends here too, and reads the same as a file that
    // has none.
    if (length < 0)
        return "";
    std::vector<std::string> entries;
    // The names lie one after another, each ended by a NUL: "user.a" and "user.b" give length 14,
    // and each step moves 7 bytes.
    for (char const *a = names; a < names + length; a += std::strlen(a) + 1) {
        char value[65536];
        ssize_t const size = lgetxattr(path.c_str(), a, value, sizeof value);
        // The value is taken by its size because it may hold NUL bytes; one that cannot be read
        // shows as "?".
        entries.push_back(std::string(a) + "=" + (size < 0 ? "?" : std::string(value, static_cast<std::size_t>(size))));
    }
    // The system promises no order of names, so they are sorted to keep two descriptions of an
    // unchanged file equal.
    std::sort(entries.begin(), entries.end());
    std::string text;
    for (auto const &e : entries)
        text += " " + e;
    return text;
}

} // namespace

std::string paritygen_text()
{
    return read_generated("odd_parity.h");
}

std::string find_tool(std::string const &name)
{
    char const *path = std::getenv("PATH");
    std::string const dirs = path != nullptr ? path : "/usr/bin:/bin";
    std::string::size_type start = 0;
    for (;;) {
        auto const end = dirs.find(':', start);
        // With "/a::/b" the pieces are "/a", "" and "/b"; the empty one means the current folder,
        // as in a shell. For the last piece the count is npos, which takes the rest of the string.
        std::string const dir = dirs.substr(start, end == std::string::npos ? end : end - start);
        std::string const candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (end == std::string::npos)
            return "";
        start = end + 1;
    }
}

RunOptions traced()
{
    RunOptions options;
    options.env = {asan_options_with("detect_leaks=0")};
    return options;
}

RunResult run_failing_syscall(std::string const &strace, std::string const &program, std::string const &calls,
                              std::string const &error, int when, std::string const &file, RunOptions options)
{
    // "signal=KILL" is passed on as it is, while "ENOSPC" becomes "error=ENOSPC", giving for
    // example "inject=write:error=ENOSPC:when=1".
    std::string const what = error.rfind("signal=", 0) == 0 ? error : "error=" + error;
    // The trace itself goes to /dev/null, so that standard error holds what the program wrote and
    // can be compared exactly.
    return run_program(strace,
                       {"strace", "-qq", "-o", "/dev/null", "-e", "trace=" + calls, "-e",
                        "inject=" + calls + ":" + what + ":when=" + std::to_string(when), program, file},
                       options);
}

// The loader, asked what it would load into a program with the shim
// preloaded (as ldd asks it), must list the shim.
std::string failure_shim_unusable()
{
#ifndef DESGEN_FAIL_CALLS
    return "the failure shim, preloaded into the programs, is built on Linux only";
#else
    RunOptions options;
    // With this variable set, the glibc loader prints the libraries and exits without starting the
    // program, so no output file is needed.
    options.env = {"LD_TRACE_LOADED_OBJECTS=1", std::string("LD_PRELOAD=") + DESGEN_FAIL_CALLS};
    RunResult const run = run_program(DESGEN_PARITYGEN, {"paritygen"}, options);
    if (run.status != 0 || run.out.find(DESGEN_FAIL_CALLS) == std::string::npos)
        return "the programs take no preloaded library (a static or non-glibc build?), so the failure shim "
               "cannot reach their calls";
    return "";
#endif
}

// AddressSanitizer, where the programs carry it, refuses to start with a
// library loaded ahead of its runtime unless told not to check the order.
RunOptions failing(std::vector<Failure> const &failures, std::string const &folder)
{
    std::string plan;
    for (Failure const &f : failures)
        plan += (plan.empty() ? "" : ",") + std::string(f.call) + ":" + std::to_string(f.nth) + ":" +
                std::to_string(f.error);
    RunOptions options;
#ifdef DESGEN_FAIL_CALLS
    std::string shim = DESGEN_FAIL_CALLS;
    if (!folder.empty()) {
        std::string const copy = folder + "/fail_calls.so";
        std::filesystem::copy_file(shim, copy, std::filesystem::copy_options::overwrite_existing);
        chmod(copy.c_str(), 0755);
        shim = copy;
    }
    options.env = {"LD_PRELOAD=" + shim, "DESGEN_FAIL=" + plan, asan_options_with("verify_asan_link_order=0")};
#else
    (void)folder;
#endif
    return options;
}

std::string describe(std::string const &path)
{
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0)
        return "absent";
    std::string text = S_ISREG(st.st_mode) ? "file" : S_ISLNK(st.st_mode) ? "link" : S_ISFIFO(st.st_mode) ? "fifo" : "other";
    // identity() cuts the text at " mode ", so kind and inode must stay in front of it. The bits
    // are printed in decimal: 0644 shows as 420.
    text += " inode " + std::to_string(st.st_ino) + " mode " + std::to_string(st.st_mode & 07777) +
            " owner " + std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) + " mtime " +
            std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + " attributes" +
            attributes_of(path);
    // Only a regular file is read; opening a FIFO that has no writer would block.
    if (S_ISREG(st.st_mode))
        text += " contents \"" + read_file(path) + "\"";
    if (S_ISLNK(st.st_mode))
        text += " to \"" + std::filesystem::read_symlink(path).string() + "\"";
    return text;
}

std::string identity(std::string const &path)
{
    std::string const text = describe(path);
    // For "absent" the search finds nothing, and substr then returns the whole word.
    return text.substr(0, text.find(" mode "));
}

struct stat status_of(std::string const &path)
{
    struct stat st {};
    // EXPECT, as ASSERT cannot be used in a function that returns a value; after a failure the
    // caller gets a zeroed struct.
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st;
}

std::vector<std::string> tree(std::string const &root)
{
    std::vector<std::string> paths;
    // The iterator lists a link to a folder but does not enter it.
    for (auto const &entry : std::filesystem::recursive_directory_iterator(root))
        paths.push_back(entry.path().lexically_relative(root).string());
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::vector<std::string> listing(std::string const &root)
{
    std::vector<std::string> entries;
    for (std::string const &path : tree(root))
        entries.push_back(path + ": " + describe(root + "/" + path));
    return entries;
}

std::string old_output(TempDir const &dir, mode_t mode)
{
    std::string const file = dir.file("out.h");
    write_file(file, old_text);
    EXPECT_EQ(chmod(file.c_str(), mode), 0);
    // Comes after the write, which would set a fresh modification time.
    make_old(file);
    return file;
}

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
    EXPECT_EQ(read_file(file), outcome == Outcome::untorn ? old_text : text);
    bool const same_node = before.rfind(identity(file) + " ", 0) == 0;
    EXPECT_EQ(same_node, outcome == Outcome::in_place || outcome == Outcome::untorn) << before;
}

std::string report(std::string const &file, std::string const &message, bool with_usage)
{
    std::string text = message.empty() ? "" : file + ": " + message + "\n";
    if (with_usage)
        text += driver_test::usage(DESGEN_PARITYGEN);
    return text;
}

bool is_leftover(std::string const &name)
{
    std::string const head = ".out.h.";
    std::string const tail = ".tmp";
    // The length, 7 + 6 + 4 = 17, is tested first, which keeps the offsets of both comparisons
    // within the name.
    if (name.size() != head.size() + 6 + tail.size() || name.compare(0, head.size(), head) != 0 ||
        name.compare(head.size() + 6, tail.size(), tail) != 0)
        return false;
    // The six characters in the middle must be digits or lowercase letters; uppercase is refused.
    return std::all_of(name.begin() + static_cast<long>(head.size()), name.end() - static_cast<long>(tail.size()),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

std::string killed_run_leftover(std::string const &strace, std::string const &folder, std::string const &file)
{
    // Names present before the run are left out of the search, so an earlier leftover is not
    // returned.
    std::vector<std::string> const before = tree(folder);
    RunResult const run = run_failing_syscall(strace, DESGEN_PARITYGEN, "write", "signal=KILL", 1, file);
    // strace ends itself with the signal that killed its program, so the kill shows in the status
    // of strace.
    EXPECT_EQ(run.signal, SIGKILL);
    for (std::string const &name : tree(folder)) {
        if (std::find(before.begin(), before.end(), name) == before.end())
            return name;
    }
    ADD_FAILURE() << "no new file left in " << folder;
    return "";
}

OwnDisk::OwnDisk(long size)
{
    // Must come before the mount, which lands in whatever namespace the process is in at that
    // time.
    device_nodes();  // the test's own mount namespace
    std::string const options = "size=" + std::to_string(size) + ",mode=0755";
    if (mount("tmpfs", dir_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
        ADD_FAILURE() << "mount tmpfs on " << dir_.path() << ": " << std::strerror(errno);
}

OwnDisk::~OwnDisk()
{
    // Runs before the member dir_ is destroyed, so the folder is no longer a mount point by then.
    // MNT_DETACH lets the unmount succeed even while something on the disk is still in use.
    umount2(dir_.path().c_str(), MNT_DETACH);
}

void OwnDisk::fill() const
{
    std::ofstream out(dir_.file("fill"), std::ios::binary);
    std::string const block(512, 'f');
    // Flushing after each block brings a full disk to light at once: the failed flush marks the
    // stream bad, and the next write ends the loop.
    while (out.write(block.data(), static_cast<std::streamsize>(block.size())))
        out.flush();
}

} // namespace driver_output
