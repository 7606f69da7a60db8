// The driver's system side on POSIX systems.
#include "platform.h"
#include "temporary_name.h"

#include <cerrno>
#include <cstdint>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __linux__
#include <sys/vfs.h>
#endif

#ifndef PATH_MAX
#define PATH_MAX 4096
#endif

namespace {

// Where the text goes.  target: the output's name with its symbolic links
// followed, the name that the new file replaces; temporary: the new file,
// "" while the output is written in place; existing: the existing output,
// open for writing, or -1.
char target[PATH_MAX];
char temporary[PATH_MAX];
int existing = -1;

bool copy_string(char *to, std::size_t size, char const *from)
{
    std::size_t const n = std::strlen(from);
    if (n >= size)
        return false;
    std::memcpy(to, from, n + 1);
    return true;
}

// The length of the folder part of `path`, its last '/' included (0 for a
// name without one).
std::size_t folder_length(char const *path)
{
    char const *slash = std::strrchr(path, '/');
    return slash == nullptr ? 0 : static_cast<std::size_t>(slash - path) + 1;
}

// True when the symbolic link `path` is one of the links of /proc that stand
// for an open descriptor (/dev/stdout, /dev/fd/N, /proc/self/fd/N lead
// there), or lies in a folder that cannot be looked at: what such a link
// names is the descriptor's file, whatever path it shows.
bool is_descriptor_link(char const *path)
{
#ifdef __linux__
    char folder[PATH_MAX];
    std::size_t const n = folder_length(path);
    if (n == 0) {
        folder[0] = '.';
        folder[1] = '\0';
    } else {
        std::memcpy(folder, path, n);
        folder[n] = '\0';
    }
    struct statfs fs {};
    long const proc_super_magic = 0x9fa0;
    return statfs(folder, &fs) != 0 || static_cast<long>(fs.f_type) == proc_super_magic;
#else
    (void)path;
    return false;
#endif
}

// Follows `filename` through its symbolic links into `target`, the name the
// text is to replace, and gives what is there in *st (st_mode 0 for nothing
// yet).  False where the output is to be written in place as named: a name
// that ends in no file name, a link chain too long or too deep, a link for
// an open descriptor, a path the system cannot look up.
bool find_target(char const *filename, struct stat *st)
{
    if (!copy_string(target, sizeof target, filename))
        return false;
    for (int hops = 0; hops < 40; ++hops) {
        char const *base = target + folder_length(target);
        if (*base == '\0' || std::strcmp(base, ".") == 0 || std::strcmp(base, "..") == 0)
            return false;
        if (lstat(target, st) != 0) {
            st->st_mode = 0;
            return errno == ENOENT;
        }
        if (!S_ISLNK(st->st_mode))
            return true;
        if (is_descriptor_link(target))
            return false;
        char link[PATH_MAX];
        ssize_t const n = readlink(target, link, sizeof link);
        if (n <= 0 || static_cast<std::size_t>(n) >= sizeof link)
            return false;
        link[n] = '\0';
        // A relative link is read from the link's own folder.
        std::size_t const keep = link[0] == '/' ? 0 : folder_length(target);
        if (keep + static_cast<std::size_t>(n) >= sizeof target)
            return false;
        std::memcpy(target + keep, link, static_cast<std::size_t>(n) + 1);
    }
    return false;
}

// The length of the output's name that the new file's name repeats.
std::size_t name_part(std::size_t folder)
{
    std::size_t const part = std::strlen(target + folder);
    return part < temporary_name_part_max ? part : temporary_name_part_max;
}

// True when the new file's path is short enough for the system.
bool temporary_fits()
{
    std::size_t const folder = folder_length(target);
    return folder + name_part(folder) + temporary_name_extra <= sizeof temporary;
}

// Creates the new file beside `target`, named ".NAME.XXXXXX.tmp" with six
// random letters and digits, with the bits that a new output gets (0666
// less the umask); returns its descriptor, or -1 with errno set.
int create_temporary()
{
    std::size_t const folder = folder_length(target);
    std::size_t const part = name_part(folder);
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    std::uint64_t seed = static_cast<std::uint64_t>(now.tv_nsec) ^
                         (static_cast<std::uint64_t>(now.tv_sec) << 20) ^
                         static_cast<std::uint64_t>(getpid());
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary_name(temporary, target, folder, part, seed);
        int const fd = open(temporary, O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST)
            break;
    }
    temporary[0] = '\0';
    return -1;
}

void close_existing()
{
    if (existing >= 0)
        close(existing);
    existing = -1;
}

void remove_temporary()
{
    if (temporary[0] != '\0')
        unlink(temporary);
    temporary[0] = '\0';
}

// True for the errors with which a folder refuses a new file or a rename
// for permission reasons; not for a full disk or too many open files, where
// writing in place would empty a good output.
bool refused(int err)
{
    return err == EACCES || err == EPERM;
}

// The existing output, emptied, as the stream: the text is written in
// place.  The stream comes first, so that an output is never emptied by a
// run that cannot write it.  On failure the output is closed and errno
// tells why.
std::FILE *existing_in_place()
{
    std::FILE *stream = fdopen(existing, "w");
    if (stream != nullptr) {
        existing = -1;
        if (ftruncate(fileno(stream), 0) == 0)
            return stream;
        int const err = errno;
        std::fclose(stream);
        errno = err;
        return nullptr;
    }
    int const err = errno;
    close_existing();
    errno = err;
    return stream;
}

// Writes the whole new file over the existing output in place; returns 0
// or the error number of the first failure.
int copy_in_place()
{
    int const from = open(temporary, O_RDONLY);
    if (from < 0)
        return errno;
    int err = 0;
    if (ftruncate(existing, 0) != 0)
        err = errno;
    char buffer[8192];
    while (err == 0) {
        ssize_t const n = read(from, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno != EINTR)
                err = errno;
            continue;
        }
        for (ssize_t done = 0; done < n && err == 0;) {
            ssize_t const w = write(existing, buffer + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno != EINTR)
                err = errno;
            else if (w > 0)
                done += w;
        }
    }
    close(from);
    if (close(existing) != 0 && err == 0)
        err = errno;
    existing = -1;
    return err;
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

// A trace is a by-product: a reader of it that goes away must cost neither
// the file nor the report of the file's own failure.  With SIGPIPE ignored,
// a write to a pipe that nobody reads fails with EPIPE instead of ending the
// process: a lost trace write is not looked at, and a generated file that is
// such a pipe fails at the close step, which reports it.
void ignore_broken_pipes()
{
    std::signal(SIGPIPE, SIG_IGN);
}

std::FILE *open_output(char const *filename)
{
    temporary[0] = '\0';
    struct stat st {};
    if (!find_target(filename, &st) || !temporary_fits() ||
        (st.st_mode != 0 && !S_ISREG(st.st_mode)))
        return std::fopen(filename, "w");

    // An existing output must take writes, as it must to be written in
    // place: one that this user may not write is refused with its own error.
    if (st.st_mode != 0) {
        existing = open(target, O_WRONLY);
        if (existing < 0)
            return nullptr;
    }
    int const fd = create_temporary();
    int err = errno;
    // An existing output keeps its permission bits.
    if (fd >= 0 && st.st_mode != 0 && fchmod(fd, st.st_mode & 0777) != 0) {
        err = errno;
        close(fd);
        remove_temporary();
    }
    if (temporary[0] == '\0') {
        // A folder that takes no new file from this user: an output that
        // does take writes is written in place.
        if (refused(err) && existing >= 0)
            return existing_in_place();
        close_existing();
        errno = err;
        return nullptr;
    }
    std::FILE *stream = fdopen(fd, "w");
    if (stream == nullptr) {
        err = errno;
        close(fd);
        discard_output();
        errno = err;
    }
    return stream;
}

int commit_output()
{
    if (temporary[0] == '\0')
        return 0;
    if (std::rename(temporary, target) == 0) {
        temporary[0] = '\0';
        close_existing();
        return 0;
    }
    int err = errno;
    // A folder that lets this user make files but not replace the output
    // (a sticky one holding another user's file): an output that takes
    // writes is written in place.
    if (refused(err) && existing >= 0)
        err = copy_in_place();
    discard_output();
    return err;
}

void discard_output()
{
    remove_temporary();
    close_existing();
}
