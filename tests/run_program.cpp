/*
 * Runs a program in a forked child with chosen environment, descriptors, limits and signals, and
 * returns how it ended and what it wrote. run_program captures the standard streams in files of a
 * TempDir or through pipes that read_until_closed drains; run_generator adds an output file to the
 * arguments and reads it back, and generate_cleanly expects a silent success on top. The other
 * helpers read, write, split, age and snapshot files for the tests.
 */
#include "run_program.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace desgen_test {

namespace {

// A file that cannot be opened gives an empty string and no test failure, unlike read_file.
std::string slurp_and_remove(std::string const &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    std::remove(path.c_str());
    return text.str();
}

// Reads the pipes `a` and `b` into `a_text` and `b_text` until the writers
// of both have gone, and closes them.
void read_until_closed(int a, std::string &a_text, int b, std::string &b_text)
{
    // Both pipes are polled together: draining one to its end first could leave the child blocked
    // on the other, full one.
    pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    std::string *texts[2] = {&a_text, &b_text};
    int open_pipes = 2;
    while (open_pipes > 0) {
        if (poll(fds, 2, -1) < 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            // poll reports a hang-up in revents unasked, so the last writer's exit leads to a read
            // that returns 0.
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[4096];
            ssize_t const n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                texts[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                // poll skips negative descriptors, so a finished pipe drops out while the other
                // keeps its index.
                fds[i].fd = -1;
                --open_pipes;
            }
        }
    }
}

// In the child: makes descriptor `fd` what `r` asks for; false on failure.
bool apply_redirect(Redirect const &r)
{
    int from = -1;
    // An empty path asks for a pipe with no reader: writing to it raises SIGPIPE or fails with
    // EPIPE. A read end that landed on r.fd itself stays open until dup2 replaces it.
    if (r.path.empty()) {
        int ends[2];
        if (pipe(ends) != 0)
            return false;
        if (ends[0] != r.fd)
            close(ends[0]);
        from = ends[1];
    } else {
        from = open(r.path.c_str(), r.read_only ? O_RDONLY : O_WRONLY);
        if (from < 0)
            return false;
    }
    // open and pipe hand out the lowest free number, which may be r.fd already; the close below
    // would then undo the redirect.
    if (from == r.fd)
        return true;
    bool const moved = dup2(from, r.fd) == r.fd;
    close(from);
    return moved;
}

} // namespace

RunResult run_program(std::string const &path, std::vector<std::string> const &argv,
                RunOptions const &options)
{
    TempDir capture;
    std::string const out_path = capture.file("stdout");
    std::string const err_path = capture.file("stderr");

    std::vector<char *> args;
    for (auto const &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);

    // The child's environment: this process's, with the requested entries
    // replacing any of the same name.  Built here, since the child only execs.
    std::vector<std::string> env_entries;
    for (char **e = environ; *e != nullptr; ++e) {
        std::string const entry = *e;
        // Whole names are compared, so an extra "LANG=C" drops "LANG=en" but keeps "LANGUAGE=en".
        std::string const name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (auto const &extra : options.env)
            replaced = replaced || extra.substr(0, extra.find('=')) == name;
        if (!replaced)
            env_entries.push_back(entry);
    }
    env_entries.insert(env_entries.end(), options.env.begin(), options.env.end());
    // Filled only once env_entries has stopped growing, since a reallocation would leave these
    // pointers dangling.
    std::vector<char *> envp;
    for (auto const &e : env_entries)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);

    // Under a file size limit the standard streams are captured through
    // pipes, which the limit does not cover, so that a diagnostic fits.
    bool const through_pipes = options.pipes || options.file_size_limit >= 0;
    int out_pipe[2] = {-1, -1};
    int err_pipe[2] = {-1, -1};
    if (through_pipes && (pipe(out_pipe) != 0 || pipe(err_pipe) != 0))
        throw std::runtime_error("pipe failed");

    std::fflush(nullptr);
    pid_t const pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        int const in = open("/dev/null", O_RDONLY);
        int const out = through_pipes ? out_pipe[1] : open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int const err = through_pipes ? err_pipe[1] : open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // _exit skips the exit handlers and stdio buffers that the fork copied from the test
        // process.
        if (in < 0 || out < 0 || err < 0)
            _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(options.merged ? out : err, 2);
        // Drops inherited descriptors, the original pipe ends among them. This must precede the
        // redirects, which may set up numbers in this range.
        for (int fd = 3; fd < 1024; ++fd)
            close(fd);
        // Relative redirect paths and a relative program path are resolved after this, so against
        // the new directory.
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0)
            _exit(127);
        if (options.file_size_limit >= 0) {
            rlimit const limit = {static_cast<rlim_t>(options.file_size_limit),
                                  static_cast<rlim_t>(options.file_size_limit)};
            // By default SIGXFSZ ends a program that writes past the limit; ignored, it lets the
            // write fail with EFBIG instead. An ignored signal stays ignored across execve.
            if (signal(SIGXFSZ, options.file_size_signal ? SIG_DFL : SIG_IGN) == SIG_ERR ||
                setrlimit(RLIMIT_FSIZE, &limit) != 0)
                _exit(127);
        }
        // A broken pipe or an ending signal must be able to end the program,
        // whatever this process has done with them: the program starts as
        // from a shell, with only the signals asked for ignored.
        sigset_t none;
        for (int const sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) {
            if (signal(sig, SIG_DFL) == SIG_ERR)
                _exit(127);
        }
        // Comes after the defaults, so a signal in both lists ends up ignored.
        for (int const sig : options.ignored_signals) {
            if (signal(sig, SIG_IGN) == SIG_ERR)
                _exit(127);
        }
        // The signal mask is inherited through fork and execve, so a signal blocked in the test
        // process would stay blocked in the program.
        if (sigemptyset(&none) != 0 || sigprocmask(SIG_SETMASK, &none, nullptr) != 0)
            _exit(127);
        if (options.umask >= 0)
            ::umask(static_cast<mode_t>(options.umask));
        for (auto const &r : options.redirects)
            if (!apply_redirect(r))
                _exit(127);
        // Done after the redirects, whose open or pipe calls could otherwise be given the freed
        // numbers.
        for (int fd : options.close_fds)
            close(fd);
        execve(path.c_str(), args.data(), envp.data());
        // Reached only when execve fails; the caller sees status 127, as for the setup failures
        // above.
        _exit(127);
    }

    RunResult run;
    if (through_pipes) {
        // While the parent held a write end, read_until_closed would never see the end of that
        // pipe.
        close(out_pipe[1]);
        close(err_pipe[1]);
        // Drained before waitpid, because a child blocked on a full pipe would never exit.
        read_until_closed(out_pipe[0], run.out, err_pipe[0], run.err);
    }
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0) {
    }
    // A child ended by SIGTERM gives status -1 and signal 15; one that exits with 2 gives status 2
    // and signal 0.
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    run.signal = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
    if (!through_pipes) {
        run.out = slurp_and_remove(out_path);
        run.err = slurp_and_remove(err_path);
    }
    return run;
}

Generated run_generator(std::string const &path, std::string const &name, std::string const &file_name,
                        std::vector<std::string> const &before, std::vector<std::string> const &after,
                        RunOptions const &options)
{
    TempDir dir;
    std::string const file = dir.file(file_name);
    std::vector<std::string> argv = {name};
    argv.insert(argv.end(), before.begin(), before.end());
    argv.push_back(file);
    argv.insert(argv.end(), after.begin(), after.end());
    Generated generated;
    generated.result = run_program(path, argv, options);
    // Read before dir goes out of scope and deletes the file; a program that wrote none fails the
    // test here.
    generated.file = read_file(file);
    return generated;
}

std::string generate_cleanly(std::string const &path, std::string const &name, std::string const &file_name,
                             std::vector<std::string> const &before, std::vector<std::string> const &after)
{
    Generated const generated = run_generator(path, name, file_name, before, after);
    EXPECT_EQ(generated.result.status, 0);
    EXPECT_EQ(generated.result.out, "");
    EXPECT_EQ(generated.result.err, "");
    return generated.file;
}

std::string read_generated(std::string const &file_name)
{
    return read_file(std::string(DESGEN_GENERATED_DIR) + "/" + file_name);
}

std::string read_file(std::string const &path)
{
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << "cannot read " << path;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool file_exists(std::string const &path)
{
    // symlink_status does not follow links, so a dangling link counts as existing.
    return std::filesystem::exists(std::filesystem::symlink_status(path));
}

void write_file(std::string const &path, std::string const &text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    ASSERT_TRUE(out.good()) << "cannot write " << path;
}

std::vector<std::string> lines_of(std::string const &text)
{
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    // "a\n\nb" gives "a", "" and "b"; "a\n" gives just "a", and empty text gives no lines.
    while (start < text.size()) {
        auto const end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::vector<std::string> concat(std::vector<std::string> a, std::vector<std::string> const &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

void make_old(std::string const &path)
{
    timespec const old[2] = {{1000000000, 0}, {1000000000, 0}};
    // Dates a symbolic link itself, not its target.
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), old, AT_SYMLINK_NOFOLLOW), 0) << path;
}

std::string snapshot(std::string const &root)
{
    namespace fs = std::filesystem;
    // Sorted by relative path, as directory iteration has no fixed order; two snapshots can then
    // be compared as strings.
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
    std::string text;
    for (auto const &[path, desc] : entries)
        text += path + ": " + desc + "\n";
    return text;
}

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "desgen-test-XXXXXX").string();
    // mkdtemp overwrites the X's in place, hence the writable string.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ignored);
}

} // namespace desgen_test
