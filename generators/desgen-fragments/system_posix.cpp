// desgen-fragments' system side on POSIX systems.
#include "system.h"

#include "platform.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/auxv.h>
#include <sys/syscall.h>
#endif

extern char **environ;

bool const text_has_crlf = false;
char const program_suffix[] = "";

namespace {

// The staging folder while it exists, and its descriptor, which holds the
// lock; the running child.
char staging_path[path_max];
volatile std::sig_atomic_t staging_made = 0;
int staging_fd = -1;
volatile pid_t child = 0;

int close_on_exec(int fd)
{
    if (fd >= 0)
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    return fd;
}

// Removes every entry of the open folder `fd` (named `path`) and then the
// folder; async-signal-safe on Linux, where the entries are read with the
// getdents64 system call.
void remove_tree(int fd, char const *path)
{
#ifdef __linux__
    // Entries removed while the folder is read may hide others: passes
    // until one removes nothing.
    alignas(8) char buffer[4096];
    for (int pass = 0; pass < 16; ++pass) {
        lseek(fd, 0, SEEK_SET);
        bool removed = false;
        long n = 0;
        while ((n = syscall(SYS_getdents64, fd, buffer, sizeof buffer)) > 0) {
            // struct linux_dirent64: inode (8 bytes), offset (8), record
            // length (2), type (1), the name.
            for (long at = 0; at < n;) {
                unsigned short length = 0;
                std::memcpy(&length, buffer + at + 16, sizeof length);
                char const *name = buffer + at + 19;
                at += length;
                if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0 && unlinkat(fd, name, 0) == 0)
                    removed = true;
            }
        }
        if (!removed)
            break;
    }
#else
    int const copy = dup(fd);
    DIR *d = copy >= 0 ? fdopendir(copy) : nullptr;
    if (d != nullptr) {
        while (dirent *e = readdir(d)) {
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                unlinkat(fd, e->d_name, 0);
        }
        closedir(d);
    }
#endif
    rmdir(path);
}

void block_ending(sigset_t *old)
{
    sigset_t set;
    sigemptyset(&set);
    for (int i = 0; i < ending_signal_count; ++i)
        sigaddset(&set, ending_signals[i]);
    sigprocmask(SIG_BLOCK, &set, old);
}

int make_locked(char const *path);

} // namespace

bool is_separator(char c)
{
    return c == '/';
}

bool own_path(char const *argv0, char *path, std::size_t size)
{
#ifdef __linux__
    // The name that execve was given: the one a shell found on PATH (one
    // without a slash is in the working folder).
    auto const *execfn = reinterpret_cast<char const *>(getauxval(AT_EXECFN));
    if (execfn != nullptr && execfn[0] != '\0')
        return std::snprintf(path, size, "%s", execfn) < int(size);
#endif
    if (std::strchr(argv0, '/') != nullptr)
        return std::snprintf(path, size, "%s", argv0) < int(size);
    // Found on PATH as a shell finds it.
    char const *search = std::getenv("PATH");
    for (char const *p = search != nullptr ? search : ""; ; ++p) {
        char const *end = std::strchr(p, ':');
        std::size_t const n = end != nullptr ? std::size_t(end - p) : std::strlen(p);
        if (std::snprintf(path, size, "%.*s%s%s", int(n), n == 0 ? "." : p, "/", argv0) < int(size) &&
            access(path, X_OK) == 0)
            return true;
        if (end == nullptr)
            return false;
        p = end;
    }
}

file_kind look_at(char const *path, unsigned char *head, std::size_t size, std::size_t *got)
{
    struct stat st {};
    if (stat(path, &st) != 0)
        return errno == EACCES ? file_kind::unreadable : file_kind::missing;
    if (S_ISDIR(st.st_mode))
        return file_kind::folder;
    int const fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return file_kind::unreadable;
    long const n = read(fd, head, size);
    close(fd);
    if (n < 0)
        return file_kind::unreadable;
    *got = std::size_t(n);
    return file_kind::file;
}

bool same_file(char const *a, char const *b)
{
    struct stat x {}, y {};
    return stat(a, &x) == 0 && stat(b, &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

int read_whole(char const *path, char *buffer, std::size_t size, std::size_t *got)
{
    int const fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    std::size_t n = 0;
    int err = 0;
    for (;;) {
        char spare;
        char *to = n < size ? buffer + n : &spare;
        long const r = read(fd, to, n < size ? size - n : 1);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            err = errno;
            break;
        }
        if (r == 0)
            break;
        if (n >= size) {
            err = EFBIG;
            break;
        }
        n += std::size_t(r);
    }
    close(fd);
    *got = n;
    return err;
}

int make_folders(char const *path)
{
    struct stat st {};
    if (stat(path, &st) == 0)
        return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    char parent[path_max];
    if (std::snprintf(parent, sizeof parent, "%s", path) >= int(sizeof parent))
        return ENAMETOOLONG;
    char *slash = std::strrchr(parent, '/');
    while (slash != nullptr && slash > parent && slash[1] == '\0') {
        *slash = '\0';
        slash = std::strrchr(parent, '/');
    }
    if (slash != nullptr && slash > parent) {
        *slash = '\0';
        int const err = make_folders(parent);
        if (err != 0)
            return err;
    }
    if (mkdir(path, 0777) != 0 && errno != EEXIST)
        return errno;
    return 0;
}

void temporary_folder(char *path, std::size_t size)
{
    char const *t = std::getenv("TMPDIR");
    std::snprintf(path, size, "%s", t != nullptr && t[0] == '/' ? t : "/tmp");
}

int make_staging(char const *path)
{
    // No signal between making the folder and recording it.
    sigset_t old;
    block_ending(&old);
    int const err = make_locked(path);
    sigprocmask(SIG_SETMASK, &old, nullptr);
    return err;
}

void remove_staging()
{
    // Called from a signal handler too; a signal that comes meanwhile waits
    // until the folder is gone.
    sigset_t old;
    block_ending(&old);
    if (staging_made != 0)
        remove_tree(staging_fd, staging_path);
    staging_made = 0;
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

namespace {

int make_locked(char const *path)
{
    if (std::strlen(path) >= sizeof staging_path)
        return ENAMETOOLONG;
    if (mkdir(path, 0700) != 0)
        return errno;
    // The lock on the folder itself marks it live.  A run that reaps stale
    // folders may have taken it between mkdir and here (and removed it):
    // then another name.
    int const fd = close_on_exec(open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat held {}, named {};
    if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &held) == 0 && stat(path, &named) == 0 &&
        held.st_ino == named.st_ino && held.st_dev == named.st_dev) {
        std::memcpy(staging_path, path, std::strlen(path) + 1);
        staging_fd = fd;
        staging_made = 1;
        return 0;
    }
    if (fd >= 0)
        close(fd);
    return EEXIST;
}

} // namespace

void remove_stale_stagings(char const *parent)
{
    DIR *d = opendir(parent);
    if (d == nullptr)
        return;
    int const parent_fd = dirfd(d);
    while (dirent *e = readdir(d)) {
        std::size_t const n = std::strlen(e->d_name);
        if (n < 13 || std::strncmp(e->d_name, ".staging.", 9) != 0 || std::strcmp(e->d_name + n - 4, ".tmp") != 0)
            continue;
        int const fd = openat(parent_fd, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;   // not ours to tell: another user's, or no folder
        struct stat held {}, named {};
        // Live while its run holds the lock; checked again under the lock
        // that the name still leads to the folder locked.
        if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &held) == 0 &&
            fstatat(parent_fd, e->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && held.st_ino == named.st_ino &&
            held.st_dev == named.st_dev && held.st_uid == geteuid()) {
            char path[path_max];
            if (std::snprintf(path, sizeof path, "%s/%s", parent, e->d_name) < int(sizeof path))
                remove_tree(fd, path);
        }
        close(fd);
    }
    closedir(d);
}

child_end run_child(char const *const *argv, bool search, char *capture, std::size_t size)
{
    child_end end {child_end::not_started, 0};
    int pipe_fds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (capture != nullptr) {
        if (pipe(pipe_fds) != 0) {
            end.value = unsigned(errno);
            posix_spawn_file_actions_destroy(&actions);
            return end;
        }
        close_on_exec(pipe_fds[0]);
        close_on_exec(pipe_fds[1]);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
    }
    // The child starts with this program's mask as it was.  The ending
    // signals that this program catches are the default again once the
    // child's program starts, one ignored at start stays ignored, and
    // SIGPIPE and SIGXFSZ, which this program ignores, are the default.
    sigset_t old;
    block_ending(&old);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGXFSZ);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &old);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    // A program named without a folder is a file here, as a path.
    char here[path_max];
    char const *program = argv[0];
    if (!search && std::strchr(program, '/') == nullptr &&
        std::snprintf(here, sizeof here, "./%s", program) < int(sizeof here))
        program = here;
    pid_t pid = 0;
    auto const args = const_cast<char *const *>(argv);
    int const err = search ? posix_spawnp(&pid, program, &actions, &attributes, args, environ)
                           : posix_spawn(&pid, program, &actions, &attributes, args, environ);
    if (err == 0)
        child = pid;
    sigprocmask(SIG_SETMASK, &old, nullptr);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (capture != nullptr) {
        close(pipe_fds[1]);
        std::size_t n = 0;
        for (;;) {
            char spare[512];
            long const r = n + 1 < size ? read(pipe_fds[0], capture + n, size - 1 - n) : read(pipe_fds[0], spare, sizeof spare);
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                break;
            if (n + 1 < size)
                n += std::size_t(r);
        }
        capture[n] = '\0';
        close(pipe_fds[0]);
    }
    if (err != 0) {
        end.value = unsigned(err);
        return end;
    }
    // Waited for without reaping it, so that a signal handler that stops
    // the child never names a pid that is reused.
    siginfo_t info {};
    while (waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    block_ending(&old);
    int status = 0;
    pid_t const reaped = waitpid(pid, &status, 0);
    child = 0;
    sigprocmask(SIG_SETMASK, &old, nullptr);
    if (reaped != pid) {
        end.value = unsigned(ECHILD);   // a signal handler reaped it, and the run is ending
        return end;
    }
    if (WIFSIGNALED(status)) {
        end.how = child_end::signalled;
        end.value = unsigned(WTERMSIG(status));
    } else {
        end.how = child_end::exited;
        end.value = unsigned(WEXITSTATUS(status));
    }
    return end;
}

void stop_child()
{
    pid_t const pid = child;
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    child = 0;
}

void name_of_end(unsigned long value, char *name, std::size_t size)
{
    static struct {
        int sig;
        char const *name;
    } const names[] = {
        {SIGHUP, "SIGHUP"},   {SIGINT, "SIGINT"},   {SIGQUIT, "SIGQUIT"}, {SIGILL, "SIGILL"},
        {SIGTRAP, "SIGTRAP"}, {SIGABRT, "SIGABRT"}, {SIGBUS, "SIGBUS"},   {SIGFPE, "SIGFPE"},
        {SIGKILL, "SIGKILL"}, {SIGUSR1, "SIGUSR1"}, {SIGSEGV, "SIGSEGV"}, {SIGUSR2, "SIGUSR2"},
        {SIGPIPE, "SIGPIPE"}, {SIGALRM, "SIGALRM"}, {SIGTERM, "SIGTERM"}, {SIGXCPU, "SIGXCPU"},
        {SIGXFSZ, "SIGXFSZ"}, {SIGSYS, "SIGSYS"},
    };
    for (auto const &n : names) {
        if (n.sig == int(value)) {
            std::snprintf(name, size, "%s", n.name);
            return;
        }
    }
    std::snprintf(name, size, "signal %lu", value);
}
