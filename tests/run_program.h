// Runs a built generator as a child process and collects what it did.
#ifndef DESGEN_TESTS_RUN_PROGRAM_H
#define DESGEN_TESTS_RUN_PROGRAM_H

#include <string>
#include <vector>

namespace desgen_test {

struct RunResult {
    int status = -1;   // exit status, or -1 when the child did not exit normally
    std::string out;   // everything written to standard output
    std::string err;   // everything written to standard error
};

struct RunOptions {
    std::string cwd;              // working directory of the child; empty: unchanged
    std::vector<int> close_fds;   // descriptors among 0, 1, 2 closed before the program starts
    // "NAME=value" entries added to the child's environment, replacing any
    // of the same name in this process's.  (The default initializer keeps
    // {cwd, close_fds} initializations free of missing-field warnings.)
    std::vector<std::string> env = {};
};

// Runs `path` with exactly `argv` as its argument vector (argv[0] included:
// pass "" for an empty program name, or an empty vector for none at all).
RunResult run_program(std::string const &path, std::vector<std::string> const &argv,
                RunOptions const &options = {});

// Reads a whole file; fails the calling test when it cannot.
std::string read_file(std::string const &path);
bool file_exists(std::string const &path);
void write_file(std::string const &path, std::string const &text);

// Splits text into lines at '\n'; a final line break ends the last line.
std::vector<std::string> lines_of(std::string const &text);

// A fresh directory, removed with everything in it at the end of its scope.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(TempDir const &) = delete;
    TempDir &operator=(TempDir const &) = delete;
    std::string const &path() const { return path_; }
    std::string file(std::string const &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

} // namespace desgen_test

#endif
