// Files and paths on POSIX systems.
#include "files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/auxv.h>
#endif

bool const text_has_crlf = false;
char const program_suffix[] = "";

std::size_t folder_length(char const *path)
{
    char const *slash = std::strrchr(path, '/');
    return slash == nullptr ? 0 : std::size_t(slash - path) + 1;
}

bool join_path(char *to, char const *folder, char const *name)
{
    std::size_t const n = std::strlen(folder);
    bool const separator = folder_length(folder) != n;
    return std::snprintf(to, path_max, "%s%s%s", folder, separator ? "/" : "", name) < int(path_max);
}

namespace {

// The first "<folder>/<name>" of the folders in `search` (':' between
// them, an empty one the working folder) that is an executable regular
// file, into `to`, as a shell and execvp find a program.
bool search_folders(char const *search, char const *name, char *to, std::size_t size)
{
    for (char const *p = search;; ++p) {
        char const *end = std::strchr(p, ':');
        std::size_t const n = end != nullptr ? std::size_t(end - p) : std::strlen(p);
        struct stat st {};
        if (std::snprintf(to, size, "%.*s/%s", int(n), n == 0 ? "." : p, name) < int(size) &&
            stat(to, &st) == 0 && S_ISREG(st.st_mode) && access(to, X_OK) == 0)
            return true;
        if (end == nullptr)
            return false;
        p = end;
    }
}

} // namespace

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
    char const *search = std::getenv("PATH");
    return search_folders(search != nullptr ? search : "", argv0, path, size);
}

bool absolute_path(char const *path, char *to, std::size_t size)
{
    if (path[0] == '/')
        return std::snprintf(to, size, "%s", path) < int(size);
    while (path[0] == '.' && path[1] == '/')
        for (path += 2; path[0] == '/'; ++path) {
        }
    if (getcwd(to, size) == nullptr)
        return false;
    std::size_t const n = std::strlen(to);
    bool const separator = n == 0 || to[n - 1] != '/';
    return std::snprintf(to + n, size - n, "%s%s", separator ? "/" : "", path) < int(size - n);
}

bool find_program(char const *name, char *to, std::size_t size)
{
    if (name[0] == '\0')
        return false;
    if (std::strchr(name, '/') != nullptr)
        return absolute_path(name, to, size);
    // As execvp searches: PATH, or the system's default path where it is
    // not set.
    static char fallback[path_max], candidate[path_max];
    char const *search = std::getenv("PATH");
    if (search == nullptr) {
        std::size_t const n = confstr(_CS_PATH, fallback, sizeof fallback);
        search = n > 0 && n <= sizeof fallback ? fallback : "/bin:/usr/bin";
    }
    return search_folders(search, name, candidate, sizeof candidate) && absolute_path(candidate, to, size);
}

namespace {

// Opens the regular file `path` for reading without waiting on whatever
// stands there: O_NONBLOCK returns at once from a FIFO or a device, which
// fstat then tells apart.  The descriptor, or -1 with *err set (EINVAL for
// no regular file).
int open_regular(char const *path, int *err)
{
    int const fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *err = errno;
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace

file_kind look_at(char const *path, unsigned char *head, std::size_t size, std::size_t *got)
{
    struct stat st {};
    if (stat(path, &st) != 0)
        return errno == EACCES ? file_kind::unreadable : file_kind::missing;
    if (S_ISDIR(st.st_mode))
        return file_kind::folder;
    if (!S_ISREG(st.st_mode))
        return file_kind::other;
    int err = 0;
    int const fd = open_regular(path, &err);
    if (fd < 0)
        return err == EINVAL ? file_kind::other : err == EISDIR ? file_kind::folder : file_kind::unreadable;
    long n = 0;
    do
        n = read(fd, head, size);
    while (n < 0 && errno == EINTR);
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

long read_some(int fd, char *buffer, std::size_t size)
{
    return long(read(fd, buffer, size));
}

int read_whole(char const *path, char *buffer, std::size_t size, std::size_t *got)
{
    *got = 0;
    int err = 0;
    int const fd = open_regular(path, &err);
    if (fd < 0)
        return err;
    err = read_all(fd, buffer, size, got);
    close(fd);
    return err;
}

int make_folders(char const *path, int *made)
{
    if (made != nullptr)
        *made = 0;
    struct stat st {};
    if (stat(path, &st) == 0)
        return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    static char partial[path_max];
    std::size_t const length = std::strlen(path);
    if (length >= sizeof partial)
        return ENAMETOOLONG;
    std::memcpy(partial, path, length + 1);
    // Each folder of the path from the top: the part up to each '/' that
    // follows a name, then the whole path.  One that cannot be made (a path
    // longer than the system takes, among others) ends it, and the folders
    // made above it go again: they are the lowest levels of the part up to
    // the last one made.
    int count = 0;
    std::size_t last = 0;
    for (std::size_t i = 1; i <= length; ++i) {
        if (i < length && !(partial[i] == '/' && partial[i - 1] != '/'))
            continue;
        char const kept = partial[i];
        partial[i] = '\0';
        int const err = mkdir(partial, 0777) == 0 ? 0 : errno;
        partial[i] = kept;
        if (err == 0) {
            ++count;
            last = i;
        } else if (err != EEXIST) {
            partial[last] = '\0';
            remove_made_folders(partial, count);
            return err;
        }
    }
    if (made != nullptr)
        *made = count;
    if (stat(path, &st) != 0)
        return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

// Async-signal-safe, for a signal's handler that removes what a run made.
void remove_made_folders(char const *path, int made)
{
    static char partial[path_max];
    std::size_t const length = std::strlen(path);
    if (made <= 0 || length >= sizeof partial)
        return;
    std::memcpy(partial, path, length + 1);
    for (int level = 0; level < made; ++level) {
        std::size_t n = std::strlen(partial);
        while (n > 1 && partial[n - 1] == '/')
            partial[--n] = '\0';
        if (rmdir(partial) != 0)
            return;
        n = folder_length(partial);
        while (n > 1 && partial[n - 1] == '/')
            --n;
        if (n == 0)
            return;
        partial[n] = '\0';
    }
}

void temporary_folder(char *path, std::size_t size)
{
    char const *t = std::getenv("TMPDIR");
    std::snprintf(path, size, "%s", t != nullptr && t[0] == '/' ? t : "/tmp");
}
