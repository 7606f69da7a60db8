// Loaded into a generator with LD_PRELOAD: makes chosen calls of the C
// library that the driver itself makes fail with a chosen error number.
//
//   DESGEN_FAIL="NAME:N:ERRNO[,NAME:N:ERRNO...]"
//
// makes the Nth call (counting from 1) of NAME fail with ERRNO (a number;
// 0 for a write that writes nothing and returns 0).
//
//   DESGEN_SIGNAL="N:SIGNAL"
//
// raises SIGNAL (a number) inside the Nth of all the calls wrapped here,
// counted together in the order they start, once the call has been made
// or has failed: as the signal would come while the system made it.  A run
// killed at each N in turn meets the signal at every moment of its calls;
// one that lets the signal go and ends of itself says so on its standard
// error.
// Only the driver's own calls pass through here: the writes and closes that
// stdio makes inside fflush and fclose itself do not, but those of a stream
// of the driver's own (fopencookie), which stdio makes through the driver,
// do, each within the fflush or fclose that made it, and numbered after
// it.  A failing call does nothing and returns its failure value, except
// fclose and close, which close first, as close(2) releases the descriptor
// even when it reports an error.  openat, open64 and ftruncate64 count as
// open and ftruncate, renameat as rename, fallocate64 as fallocate.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <csignal>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// The calls wrapped here, as DESGEN_FAIL names them.
enum Call {
    c_fflush, c_fclose, c_fopencookie, c_fmemopen, c_open, c_fchmod, c_fchown, c_ftruncate, c_fallocate, c_rename,
    c_unlinkat, c_read, c_write, c_close, call_count
};
char const *const call_names[call_count] = {
    "fflush", "fclose", "fopencookie", "fmemopen", "open", "fchmod", "fchown", "ftruncate", "fallocate", "rename",
    "unlinkat", "read", "write", "close"};

// How many calls of each have been made so far, and of all together.
int calls_made[call_count];
int all_calls_made;
// The signal raised, once it has been.
int signal_raised;

// After the call numbered `number` among all: raises the signal that
// DESGEN_SIGNAL asks for there.
void signal_if_due(int number)
{
    char const *plan = std::getenv("DESGEN_SIGNAL");
    char *rest = nullptr;
    if (plan != nullptr && std::strtol(plan, &rest, 10) == number && *rest == ':') {
        signal_raised = static_cast<int>(std::strtol(rest + 1, nullptr, 10));
        std::raise(signal_raised);
    }
}

// Run as the process exits of itself: a signal raised and then held must
// act before the run's end, not be lost, nor be taken for a run that made
// too few calls to meet it.
__attribute__((destructor)) void report_signal_outlived()
{
    if (signal_raised != 0)
        std::fprintf(stderr, "fail_calls: signal %d raised, and the run went on to its end\n",
                     signal_raised);
}

// What failure_of found for one call: the error it is to fail with (-1:
// it is to be made), and its number among all calls.
struct Plan {
    int err;
    int number;
};

// Returns `result` of a call that failed with `plan.err` (-1: was made),
// raising the signal due after it and keeping the errno the call left.
template <typename Result>
Result after_call(Result result, Plan plan)
{
    int const made_err = plan.err < 0 ? errno : plan.err;
    signal_if_due(plan.number);
    errno = made_err;
    return result;
}

// Counts this call of `call`.
Plan failure_of(Call call)
{
    int const number = ++all_calls_made;
    int const n = ++calls_made[call];
    char const *entry = std::getenv("DESGEN_FAIL");
    std::size_t const name_length = std::strlen(call_names[call]);
    while (entry != nullptr && *entry != '\0') {
        char const *const end = std::strchr(entry, ',');
        char *rest = nullptr;
        if (std::strncmp(entry, call_names[call], name_length) == 0 && entry[name_length] == ':') {
            long const when = std::strtol(entry + name_length + 1, &rest, 10);
            if (when == n && *rest == ':')
                return {static_cast<int>(std::strtol(rest + 1, nullptr, 10)), number};
        }
        entry = end != nullptr ? end + 1 : nullptr;
    }
    return {-1, number};
}

// The C library's own function of that name, the next one after this file.
template <typename Function>
Function next(char const *name)
{
    void *const found = dlsym(RTLD_NEXT, name);
    Function function;
    static_assert(sizeof function == sizeof found, "a function pointer the size of an object pointer");
    std::memcpy(&function, &found, sizeof function);
    if (function == nullptr)
        std::abort();
    return function;
}

// Makes the call `name` with `args`, or, where it is to fail, sets errno
// and returns `failed` instead.
template <typename Result, typename... Args>
Result made_or_failed(Call call, char const *name, Result failed, Args... args)
{
    Plan const plan = failure_of(call);
    return after_call(plan.err < 0 ? next<Result (*)(Args...)>(name)(args...) : failed, plan);
}

// Makes the call `name` with `args`, then, where it is to fail, sets errno
// and returns `failed` instead of its result.
template <typename Result, typename... Args>
Result made_then_failed(Call call, char const *name, Result failed, Args... args)
{
    Plan const plan = failure_of(call);
    Result const result = next<Result (*)(Args...)>(name)(args...);
    return after_call(plan.err < 0 ? result : failed, plan);
}

// The mode argument of open, present when a file may be created.
mode_t mode_of(int flags, va_list args)
{
    bool const creates = (flags & O_CREAT) != 0
#ifdef O_TMPFILE
                         || (flags & O_TMPFILE) == O_TMPFILE
#endif
        ;
    return creates ? static_cast<mode_t>(va_arg(args, unsigned)) : 0;
}

// They are called as they are declared, with variable arguments.
int open_or_fail(char const *name, char const *path, int flags, mode_t mode)
{
    Plan const plan = failure_of(c_open);
    return after_call(plan.err < 0 ? next<int (*)(char const *, int, ...)>(name)(path, flags, mode) : -1, plan);
}

int openat_or_fail(char const *name, int dir, char const *path, int flags, mode_t mode)
{
    Plan const plan = failure_of(c_open);
    return after_call(plan.err < 0 ? next<int (*)(int, char const *, int, ...)>(name)(dir, path, flags, mode) : -1,
                      plan);
}

} // namespace

extern "C" {

int fflush(std::FILE *stream)
{
    return made_or_failed(c_fflush, "fflush", EOF, stream);
}

int fclose(std::FILE *stream)
{
    return made_then_failed(c_fclose, "fclose", EOF, stream);
}

std::FILE *fopencookie(void *cookie, char const *mode, cookie_io_functions_t calls)
{
    return made_or_failed<std::FILE *>(c_fopencookie, "fopencookie", nullptr, cookie, mode, calls);
}

int open(char const *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    mode_t const mode = mode_of(flags, args);
    va_end(args);
    return open_or_fail("open", path, flags, mode);
}

int openat(int dir, char const *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    mode_t const mode = mode_of(flags, args);
    va_end(args);
    return openat_or_fail("openat", dir, path, flags, mode);
}

int fchmod(int fd, mode_t mode)
{
    return made_or_failed(c_fchmod, "fchmod", -1, fd, mode);
}

std::FILE *fmemopen(void *buffer, std::size_t size, char const *mode)
{
    return made_or_failed<std::FILE *>(c_fmemopen, "fmemopen", nullptr, buffer, size, mode);
}

int fchown(int fd, uid_t owner, gid_t group)
{
    return made_or_failed(c_fchown, "fchown", -1, fd, owner, group);
}

int fallocate(int fd, int mode, off_t offset, off_t length)
{
    return made_or_failed(c_fallocate, "fallocate", -1, fd, mode, offset, length);
}

int unlinkat(int dir, char const *path, int flags)
{
    return made_or_failed(c_unlinkat, "unlinkat", -1, dir, path, flags);
}

int ftruncate(int fd, off_t length)
{
    return made_or_failed(c_ftruncate, "ftruncate", -1, fd, length);
}

int rename(char const *from, char const *to)
{
    return made_or_failed(c_rename, "rename", -1, from, to);
}

int renameat(int from_dir, char const *from, int to_dir, char const *to)
{
    return made_or_failed(c_rename, "renameat", -1, from_dir, from, to_dir, to);
}

ssize_t read(int fd, void *buffer, std::size_t size)
{
    return made_or_failed<ssize_t>(c_read, "read", -1, fd, buffer, size);
}

// A write that is to fail with error number 0 writes nothing and returns 0.
ssize_t write(int fd, void const *buffer, std::size_t size)
{
    Plan const plan = failure_of(c_write);
    ssize_t const result = plan.err < 0 ? next<ssize_t (*)(int, void const *, std::size_t)>("write")(fd, buffer, size)
                           : plan.err == 0 ? 0
                                           : -1;
    return after_call(result, plan);
}

int close(int fd)
{
    return made_then_failed(c_close, "close", -1, fd);
}

// The names of the calls with 64-bit offsets that glibc gives a build with
// _FILE_OFFSET_BITS=64 on a 32-bit system.
#ifdef __GLIBC__
int open64(char const *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    mode_t const mode = mode_of(flags, args);
    va_end(args);
    return open_or_fail("open64", path, flags, mode);
}

int openat64(int dir, char const *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    mode_t const mode = mode_of(flags, args);
    va_end(args);
    return openat_or_fail("openat64", dir, path, flags, mode);
}

int ftruncate64(int fd, off64_t length)
{
    return made_or_failed(c_ftruncate, "ftruncate64", -1, fd, length);
}

int fallocate64(int fd, int mode, off64_t offset, off64_t length)
{
    return made_or_failed(c_fallocate, "fallocate64", -1, fd, mode, offset, length);
}
#endif

} // extern "C"
