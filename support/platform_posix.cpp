// The output's system side on POSIX systems.  The target is held as a
// descriptor of its folder and its name there, and the new file is made and
// renamed relative to that descriptor, so that the length of the folder's
// path never matters.
#include "platform.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __linux__
#include <sys/vfs.h>
#include <sys/xattr.h>
#endif

#ifndef PATH_MAX
#define PATH_MAX 4096
#endif

namespace {

// The target: a descriptor of the folder that holds it, and its name there.
int folder = -1;
char name[PATH_MAX];

#ifdef O_PATH
int const folder_flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
int const folder_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// The length of the folder part of `path`, its last '/' included (0 for a
// name without one).
std::size_t folder_length(char const *path)
{
    char const *slash = std::strrchr(path, '/');
    return slash == nullptr ? 0 : static_cast<std::size_t>(slash - path) + 1;
}

// How many symbolic links one lookup of the system follows: 40 on Linux,
// which names no limit.
int symlink_max()
{
#ifdef SYMLOOP_MAX
    return SYMLOOP_MAX;
#else
    long const n = sysconf(_SC_SYMLOOP_MAX);
    return n > 0 ? static_cast<int>(n) : 40;
#endif
}

// True when the folder `dir` holds the links of /proc that stand for an
// open descriptor (/dev/stdout, /dev/fd/N, /proc/self/fd/N lead there), or
// cannot be looked at: what such a link names is the descriptor's file,
// whatever path it shows.
bool holds_descriptor_links(int dir)
{
#ifdef __linux__
    struct statfs fs {};
    long const proc_super_magic = 0x9fa0;
    return fstatfs(dir, &fs) != 0 || static_cast<long>(fs.f_type) == proc_super_magic;
#else
    (void)dir;
    return false;
#endif
}

#ifdef __linux__
// Room for the whole list of an output's extended attribute names, and for
// the largest value of one.
char attribute_names[65536];
char attribute_value[65536];
char const access_acl[] = "system.posix_acl_access";

// Copies the extended attributes of `from` onto `to`, its access ACL among
// them; a `to` that inherited an access ACL from its folder's default ACL
// loses it where `from` has none.  Returns 0 or the error number.
int copy_attributes(int from, int to)
{
    ssize_t const length = flistxattr(from, attribute_names, sizeof attribute_names);
    if (length < 0)
        return errno == ENOTSUP ? 0 : errno;
    bool has_acl = false;
    for (char const *a = attribute_names; a < attribute_names + length; a += std::strlen(a) + 1) {
        has_acl = has_acl || std::strcmp(a, access_acl) == 0;
        ssize_t const size = fgetxattr(from, a, attribute_value, sizeof attribute_value);
        if (size < 0 && errno == ENODATA)
            continue;
        if (size < 0 || fsetxattr(to, a, attribute_value, static_cast<std::size_t>(size), 0) != 0)
            return errno;
    }
    if (!has_acl && fremovexattr(to, access_acl) != 0 && errno != ENODATA && errno != ENOTSUP)
        return errno;
    return 0;
}
#endif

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

int find_target(char const *filename, target_kind *kind, char const **output, std::size_t *folder_part)
{
    *output = name;
    *folder_part = 0;
    // A name is read from the working folder, also for a second output.
    if (folder >= 0)
        close(folder);
    folder = -1;
    std::size_t const length = std::strlen(filename);
    if (length >= sizeof name)
        return ENAMETOOLONG;
    std::memcpy(name, filename, length + 1);
    for (int links = 0;; ++links) {
        std::size_t const n = folder_length(name);
        char const *base = name + n;
        if (*base == '\0' || std::strcmp(base, ".") == 0 || std::strcmp(base, "..") == 0) {
            *kind = target_kind::other;
            return 0;
        }
        // The folder part, read from the folder of the link that led here.
        char path[PATH_MAX];
        std::memcpy(path, name, n);
        path[n] = '\0';
        int const dir = openat(folder < 0 ? AT_FDCWD : folder, n == 0 ? "." : path, folder_flags);
        if (dir < 0)
            return errno;
        if (folder >= 0)
            close(folder);
        folder = dir;
        std::memmove(name, base, std::strlen(base) + 1);

        struct stat st {};
        if (fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            *kind = target_kind::none;
            return errno == ENOENT ? 0 : errno;
        }
        if (!S_ISLNK(st.st_mode) || holds_descriptor_links(folder)) {
            *kind = S_ISREG(st.st_mode) ? target_kind::file : target_kind::other;
            return 0;
        }
        if (links == symlink_max())
            return ELOOP;
        ssize_t const r = readlinkat(folder, name, path, sizeof path);
        if (r < 0)
            return errno;
        if (static_cast<std::size_t>(r) >= sizeof path)
            return ENAMETOOLONG;
        std::memcpy(name, path, static_cast<std::size_t>(r));
        name[r] = '\0';
    }
}

int open_target()
{
    return openat(folder, name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
}

int create_new(char const *temporary)
{
    return openat(folder, temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
}

// The owner and group first, since changing them may clear mode bits.
int keep_attributes(int fd, int existing)
{
    struct stat st {};
    if (fstat(existing, &st) != 0 || fchown(fd, st.st_uid, st.st_gid) != 0)
        return errno;
#ifdef __linux__
    if (int const err = copy_attributes(existing, fd))
        return err;
#endif
    return fchmod(fd, st.st_mode & 0777) == 0 ? 0 : errno;
}

int replace_target(char const *temporary)
{
    return renameat(folder, temporary, folder, name) == 0 ? 0 : errno;
}

void remove_new(char const *temporary)
{
    unlinkat(folder, temporary, 0);
}

int open_new_for_reading(char const *temporary)
{
    return openat(folder, temporary, O_RDONLY | O_CLOEXEC);
}

long read_some(int fd, char *buffer, std::size_t size)
{
    return static_cast<long>(read(fd, buffer, size));
}

long write_some(int fd, char const *buffer, std::size_t size)
{
    return static_cast<long>(write(fd, buffer, size));
}

int empty_file(int fd)
{
    return ftruncate(fd, 0);
}

int close_file(int fd)
{
    return close(fd);
}

std::FILE *stream_on(int fd)
{
    return fdopen(fd, "w");
}

std::uint64_t seed_of_run()
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::uint64_t>(now.tv_nsec) ^ (static_cast<std::uint64_t>(now.tv_sec) << 20) ^
           static_cast<std::uint64_t>(getpid());
}
