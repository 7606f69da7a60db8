// What the tests of the output file share (driver_replace_test.cpp,
// driver_failure_test.cpp, driver_in_place_test.cpp): runs under strace and
// the failure shim, what a run left of an output, and the reports.
#ifndef DESGEN_TESTS_DRIVER_OUTPUT_H
#define DESGEN_TESTS_DRIVER_OUTPUT_H

#include "run_program.h"

#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

namespace driver_output {

using desgen_test::RunOptions;
using desgen_test::RunResult;
using desgen_test::TempDir;

inline std::string const old_text = "previous contents\n";

// What paritygen writes, the program of the cases that are about files.
std::string paritygen_text();

// The path of a program on PATH, or "" when there is none.
std::string find_tool(std::string const &name);

// DESGEN_NEED_TOOL(var, "tool", "package") declares `var`, the tool's path,
// in a test body, or skips the test naming the tool and its Debian package.
#define DESGEN_NEED_TOOL(var, tool, package)                                 \
    std::string const var = find_tool(tool);                                 \
    if (var.empty())                                                         \
    GTEST_SKIP() << "needs " tool " (Debian package " package ")"

// The options of a run under strace: LeakSanitizer, where the programs carry
// it, cannot work in a traced process, and is turned off there.
RunOptions traced();

// A run of `program` on `file` under strace, whose `when`th system call of
// `calls` (as strace names them) fails with `error` instead of being made;
// with `error` "SIGNAL=NAME", that call is met by the signal instead.
RunResult run_failing_syscall(std::string const &strace, std::string const &program, std::string const &calls,
                              std::string const &error, int when, std::string const &file,
                              RunOptions options = traced());

// One call of the driver that the failure shim makes fail: the `nth` call
// of `call` fails with `error`.
struct Failure {
    char const *call;
    int nth;
    int error;
};

// Why the failure shim cannot be used here, or "" when it can.
std::string failure_shim_unusable();

// The options of a run with the failure shim preloaded, failing `failures`.
// With `folder`, the shim is preloaded from a copy made there that every
// user may read: a program run as another user loads it after it has
// dropped the rights that let it reach this build's folder.
RunOptions failing(std::vector<Failure> const &failures, std::string const &folder = "");

// Everything about one directory entry that a run may change, as text:
// kind, inode, mode, owner and group, modification time, extended
// attributes, and the contents of a file or the target of a link; "absent"
// when there is none.
std::string describe(std::string const &path);

// The kind and inode of a directory entry: what writing in place keeps.
std::string identity(std::string const &path);

struct stat status_of(std::string const &path);

// The paths below `root`, relative to it and sorted.
std::vector<std::string> tree(std::string const &root);

// describe() of every path below `root`, links not followed.
std::vector<std::string> listing(std::string const &root);

// An old output out.h in `dir`, holding old_text with permission bits
// `mode`, made long ago so that any rewrite shows; returns its path.
std::string old_output(TempDir const &dir, mode_t mode = 0644);

// What a run left of out.h.
enum class Outcome {
    kept,      // the old output as it was, and nothing beside it
    replaced,  // the new text in a new file under the name, nothing beside it
    in_place,  // the new text in the old file (same inode, mode and owner)
    untorn,    // the old text in the old file (same inode, mode and owner), nothing beside
               // it: writing in place failed before its first write, once room had been
               // set aside, which may show in the file's time
    none,      // no output, as before the run, and nothing beside it
};

// Checks what a run left in `folder` of its out.h, described as `before`
// the run, and that nothing else is there.
void expect_outcome(Outcome outcome, std::string const &folder, std::string const &before, std::string const &text);

// What a failed run of paritygen on `file` writes to standard error: the
// file's name and `message`, the usage line after it where the output could
// not be created; nothing for a message "".
std::string report(std::string const &file, std::string const &message, bool with_usage);

// A leftover of a killed run beside out.h: a dot, the output's name, six
// letters or digits, ".tmp", which no glob for *.h or *.inc takes.
bool is_leftover(std::string const &name);

// A run of paritygen on `file` killed by SIGKILL at its first write; returns
// the name of the new file it left in `folder`, or "" (a failure).
std::string killed_run_leftover(std::string const &strace, std::string const &folder, std::string const &file);

// As root: a tmpfs of `size` bytes mounted on a fresh folder in the mount
// namespace of the test's own (see device_nodes.h), unmounted at the end of
// its scope.
class OwnDisk {
public:
    explicit OwnDisk(long size);
    ~OwnDisk();
    OwnDisk(OwnDisk const &) = delete;
    OwnDisk &operator=(OwnDisk const &) = delete;
    std::string const &path() const { return dir_.path(); }
    // Fills what is left of it with a file "fill".
    void fill() const;

private:
    TempDir dir_;
};

} // namespace driver_output

#endif
