// Loaded into a generator with LD_PRELOAD: makes chosen calls of the C
// library that the driver itself makes fail with a chosen error number.
//
//   DESGEN_FAIL="NAME:N:ERRNO[,NAME:N:ERRNO...]"
//
// makes the Nth call (counting from 1) of NAME fail with ERRNO (a number).
// Only the driver's own calls pass through here: the writes and closes that
// stdio makes inside fflush and fclose do not, so a failing write-out is a
// failing fflush or fclose.  A failing call does nothing and returns its
// failure value, except fclose and close, which close first, as close(2)
// releases the descriptor even when it reports an error.  openat, open64
// and ftruncate64 count as open and ftruncate, renameat as rename.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// The calls wrapped here, as DESGEN_FAIL names them.
enum Call {
    c_fflush, c_fclose, c_fdopen, c_open, c_fchmod, c_ftruncate, c_rename, c_read, c_write, c_close, call_count
};
char const *const call_names[call_count] = {"fflush", "fclose", "fdopen", "open",  "fchmod",
                                            "ftruncate", "rename", "read", "write", "close"};

// How many calls of each have been made so far.

int calls_made[call_count];

// Counts this call of `call`; returns the error number it is to fail with,
// or 0 when it is to be made.
int failure_of(Call call)
{
    int const n = ++calls_made[call];
    char const *entry = std::getenv("DESGEN_FAIL");
    std::size_t const name_length = std::strlen(call_names[call]);
    while (entry != nullptr && *entry != '\0') {
        char const *const end = std::strchr(entry, ',');
        char *rest = nullptr;
        if (std::strncmp(entry, call_names[call], name_length) == 0 && entry[name_length] == ':') {
            long const when = std::strtol(entry + name_length + 1, &rest, 10);
            if (when == n && *rest == ':')
                return static_cast<int>(std::strtol(rest + 1, nullptr, 10));
        }
        entry = end != nullptr ? end + 1 : nullptr;
    }
    return 0;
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
    if (int const err = failure_of(call)) {
        errno = err;
        return failed;
    }
    return next<Result (*)(Args...)>(name)(args...);
}

// Makes the call `name` with `args`, then, where it is to fail, sets errno
// and returns `failed` instead of its result.
template <typename Result, typename... Args>
Result made_then_failed(Call call, char const *name, Result failed, Args... args)
{
    int const err = failure_of(call);
    Result const result = next<Result (*)(Args...)>(name)(args...);
    if (err == 0)
        return result;
    errno = err;
    return failed;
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

// open and openat take variable arguments, and are called with them.
int open_or_fail(char const *name, char const *path, int flags, mode_t mode)
{
    if (int const err = failure_of(c_open)) {
        errno = err;
        return -1;
    }
    return next<int (*)(char const *, int, ...)>(name)(path, flags, mode);
}

int openat_or_fail(char const *name, int dir, char const *path, int flags, mode_t mode)
{
    if (int const err = failure_of(c_open)) {
        errno = err;
        return -1;
    }
    return next<int (*)(int, char const *, int, ...)>(name)(dir, path, flags, mode);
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

std::FILE *fdopen(int fd, char const *mode)
{
    return made_or_failed<std::FILE *>(c_fdopen, "fdopen", nullptr, fd, mode);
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

ssize_t write(int fd, void const *buffer, std::size_t size)
{
    return made_or_failed<ssize_t>(c_write, "write", -1, fd, buffer, size);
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
#endif

} // extern "C"
