// This process and its children on POSIX systems.
#include "processes.h"
#include "files.h"
#include "signals.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

// The running child, for stop_child in a signal's handler.
volatile pid_t child = 0;

void sleep_ms(long ms)
{
    timespec t {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

// Whether the child `pid` has ended, without reaping it.
bool has_ended(pid_t pid)
{
    siginfo_t info {};
    return waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// Reads the child's standard error from `fd` into `capture` until the
// child ends: to the pipe's end, or, where a process of the child's holds
// the pipe open after it, to what the child left in it.
void read_capture(int fd, pid_t pid, char *capture, std::size_t size)
{
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    std::size_t n = 0;
    bool ended = false;
    for (;;) {
        pollfd p {fd, POLLIN, 0};
        int const ready = ended ? 1 : poll(&p, 1, 20);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0) {
            // Once the child has ended, what it wrote is in the pipe: read
            // on until the pipe is empty.
            ended = has_ended(pid);
            continue;
        }
        char spare[512];
        bool const room = n + 1 < size;
        long const r = read(fd, room ? capture + n : spare, room ? size - 1 - n : sizeof spare);
        if (r == 0 || (r < 0 && errno != EINTR && errno != EAGAIN))
            break;
        if (r < 0 && errno == EAGAIN && ended)
            break;
        if (r > 0 && room)
            n += std::size_t(r);
    }
    capture[n] = '\0';
}

} // namespace

void open_standard_descriptors()
{
    for (int d = 0; d <= 2; ++d) {
        if (fcntl(d, F_GETFD) == -1 && errno == EBADF && open("/dev/null", O_RDWR) != d) {
            std::perror("/dev/null");
            std::exit(1);
        }
    }
}

std::uint64_t seed_of_run()
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::uint64_t>(now.tv_nsec) ^ (static_cast<std::uint64_t>(now.tv_sec) << 20) ^
           static_cast<std::uint64_t>(getpid());
}

child_end run_child(char const *const *argv, bool search, char *capture, std::size_t size)
{
    child_end end {child_end::not_started, 0};
    int pipe_fds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (capture != nullptr) {
        capture[0] = '\0';
        if (pipe(pipe_fds) != 0) {
            end.value = unsigned(errno);
            posix_spawn_file_actions_destroy(&actions);
            return end;
        }
        fcntl(pipe_fds[0], F_SETFD, FD_CLOEXEC);
        fcntl(pipe_fds[1], F_SETFD, FD_CLOEXEC);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
    }
    // The ending signals that this program catches are the default again
    // once the child's program starts, one ignored at start stays ignored,
    // and SIGPIPE and SIGXFSZ, which this program ignores, are the default.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGXFSZ);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    // A program named without a folder is a file here, as a path.
    static char here[path_max];
    char const *program = argv[0];
    if (!search && std::strchr(program, '/') == nullptr &&
        std::snprintf(here, sizeof here, "./%s", program) < int(sizeof here))
        program = here;
    pid_t pid = 0;
    auto const args = const_cast<char *const *>(argv);
    hold_signals();
    int const err = search ? posix_spawnp(&pid, program, &actions, &attributes, args, environ)
                           : posix_spawn(&pid, program, &actions, &attributes, args, environ);
    if (err == 0)
        child = pid;
    let_signals();
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (capture != nullptr) {
        close(pipe_fds[1]);
        if (err == 0)
            read_capture(pipe_fds[0], pid, capture, size);
        close(pipe_fds[0]);
    }
    if (err != 0) {
        end.value = unsigned(err);
        return end;
    }
    // Waited for without reaping it, so that a signal handler that stops
    // the child never names a pid that is reused; reaped and forgotten in
    // one held moment.
    siginfo_t info {};
    while (waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    hold_signals();
    int status = 0;
    pid_t const reaped = waitpid(pid, &status, 0);
    child = 0;
    let_signals();
    if (reaped != pid) {
        end.value = unsigned(ECHILD);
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

// Asked with SIGTERM, then polled at growing steps up to 10 ms; SIGKILL
// once the grace is over.
void stop_child()
{
    pid_t const pid = child;
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    long waited = 0;
    for (long step = 1;;) {
        pid_t const r = waitpid(pid, nullptr, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR))
            break;
        if (r < 0)
            continue;
        if (waited >= stop_grace_ms) {
            kill(pid, SIGKILL);
            while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        sleep_ms(step);
        waited += step;
        step = step < 10 ? step * 2 : 10;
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
