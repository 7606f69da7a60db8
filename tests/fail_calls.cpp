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
// releases the descriptor even when it reports an error.  open64 and
// ftruncate64 count as open and ftruncate, whichever the build calls.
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

enum Call { c_fflush, c_fclose, c_fdopen, c_open, c_fchmod, c_ftruncate, c_rename, c_read, c_write, c_close, call_count };

char const *const call_names[call_count] = {"fflush", "fclose", "fdopen", "open",  "fchmod",
                                            "ftruncate", "rename", "read", "write", "close"};

int calls_made[call_count];

// Counts this call of `call`; returns the error number it is to fail with,
// or 0 when it is to be made.
int failure_of(Call call)
{
    int const n = ++calls_made[call];
    char const *spec = std::getenv("DESGEN_FAIL");
    std::size_t const name_length = std::strlen(call_names[call]);
    while (spec != nullptr && *spec != '\0') {
        char const *const end = std::strchr(spec, ',');
        char *rest = nullptr;
        if (std::strncmp(spec, call_names[call], name_length) == 0 && spec[name_length] == ':') {
            long const when = std::strtol(spec + name_length + 1, &rest, 10);
            if (when == n && *rest == ':')
                return static_cast<int>(std::strtol(rest + 1, nullptr, 10));
        }
        spec = end != nullptr ? end + 1 : nullptr;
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

int open_or_fail(char const *name, char const *path, int flags, mode_t mode)
{
    if (int const err = failure_of(c_open)) {
        errno = err;
        return -1;
    }
    return next<int (*)(char const *, int, ...)>(name)(path, flags, mode);
}

} // namespace

extern "C" {

int fflush(std::FILE *stream)
{
    if (int const err = failure_of(c_fflush)) {
        errno = err;
        return EOF;
    }
    return next<int (*)(std::FILE *)>("fflush")(stream);
}

int fclose(std::FILE *stream)
{
    int const err = failure_of(c_fclose);
    int const result = next<int (*)(std::FILE *)>("fclose")(stream);
    if (err == 0)
        return result;
    errno = err;
    return EOF;
}

std::FILE *fdopen(int fd, char const *mode)
{
    if (int const err = failure_of(c_fdopen)) {
        errno = err;
        return nullptr;
    }
    return next<std::FILE *(*)(int, char const *)>("fdopen")(fd, mode);
}

int open(char const *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    mode_t const mode = mode_of(flags, args);
    va_end(args);
    return open_or_fail("open", path, flags, mode);
}

int open64(char const *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    mode_t const mode = mode_of(flags, args);
    va_end(args);
    return open_or_fail("open64", path, flags, mode);
}

int fchmod(int fd, mode_t mode)
{
    if (int const err = failure_of(c_fchmod)) {
        errno = err;
        return -1;
    }
    return next<int (*)(int, mode_t)>("fchmod")(fd, mode);
}

int ftruncate(int fd, off_t length)
{
    if (int const err = failure_of(c_ftruncate)) {
        errno = err;
        return -1;
    }
    return next<int (*)(int, off_t)>("ftruncate")(fd, length);
}

int ftruncate64(int fd, off64_t length)
{
    if (int const err = failure_of(c_ftruncate)) {
        errno = err;
        return -1;
    }
    return next<int (*)(int, off64_t)>("ftruncate64")(fd, length);
}

int rename(char const *from, char const *to)
{
    if (int const err = failure_of(c_rename)) {
        errno = err;
        return -1;
    }
    return next<int (*)(char const *, char const *)>("rename")(from, to);
}

ssize_t read(int fd, void *buffer, std::size_t size)
{
    if (int const err = failure_of(c_read)) {
        errno = err;
        return -1;
    }
    return next<ssize_t (*)(int, void *, std::size_t)>("read")(fd, buffer, size);
}

ssize_t write(int fd, void const *buffer, std::size_t size)
{
    if (int const err = failure_of(c_write)) {
        errno = err;
        return -1;
    }
    return next<ssize_t (*)(int, void const *, std::size_t)>("write")(fd, buffer, size);
}

int close(int fd)
{
    int const err = failure_of(c_close);
    int const result = next<int (*)(int)>("close")(fd);
    if (err == 0)
        return result;
    errno = err;
    return -1;
}

} // extern "C"
