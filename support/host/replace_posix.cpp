// Replacing a file on POSIX systems.  The target is held as a
// descriptor of its folder and its name there, and the new file is made and
// renamed relative to that descriptor, so that the length of the folder's
// path never matters.
#include "replace.h"
#include "files.h"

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

#ifdef O_PATH
int const folder_flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
int const folder_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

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

// Whether the link `link` (its lstat) in the folder `folder` may be
// followed: in a folder that is sticky and writable by others, only a link
// of the runner's own or of the folder's owner, the kernel's rule for links
// (fs.protected_symlinks) applied whatever that setting says.  No one else
// can replace such a link there (root aside), so the lstat that named its
// owner still holds when the link is read.  0, EACCES as the kernel refuses
// such a link, or the error of looking at the folder.
int may_follow(int folder, struct stat const &link)
{
    struct stat dir {};
    if (fstat(folder, &dir) != 0)
        return errno;
    bool const shared = (dir.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
    return !shared || link.st_uid == geteuid() || link.st_uid == dir.st_uid ? 0 : EACCES;
}

// Sets *end to the end of the first component of `path`'s first `n` bytes,
// a folder part, that is a link (0 for none), looked at from `at` without
// opening anything.  A component made a link after this look is followed
// as the system follows it; but in a sticky folder writable by others only
// the folder's owner, whose links are followed anyway, and the component's
// owner, whose own folder there could hold links that are followed, can
// replace it, and elsewhere every link is followed.
int first_link(int at, char *path, std::size_t n, std::size_t *end)
{
    *end = 0;
    for (std::size_t i = 1; i < n; ++i) {
        if (path[i] != '/' || path[i - 1] == '/')
            continue;
        path[i] = '\0';
        struct stat st {};
        int const err = fstatat(at, path, &st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
        path[i] = '/';
        if (err != 0)
            return err;
        if (S_ISLNK(st.st_mode)) {
            *end = i;
            return 0;
        }
    }
    return 0;
}

// Opens the folder named by the first `n` bytes of `name` (the folder
// itself for none) from *folder, or from the working folder where it is
// -1, in its place, and leaves in `name` what follows them.
int enter_folder(int *folder, char *name, std::size_t n)
{
    char path[PATH_MAX];
    std::memcpy(path, name, n);
    path[n] = '\0';
    int const dir = openat(*folder < 0 ? AT_FDCWD : *folder, n == 0 ? "." : path, folder_flags);
    if (dir < 0)
        return errno;
    if (*folder >= 0)
        close(*folder);
    *folder = dir;
    std::memmove(name, name + n, std::strlen(name + n) + 1);
    return 0;
}

// Follows the link of `folder` named by the first `length` bytes of `name`,
// one more of the as many as one lookup of the system follows.  A link of
// the system's for an open descriptor (a folder's, as such a link on the
// way is) the system itself follows: *folder is then the folder it leads
// to and `name` what came after the link.  Any other, where may_follow
// lets it be, is read: its text takes the place of its name in `name`.
// An entry that is no longer a link is left to be looked at again.
int follow_link(int *folder, char *name, std::size_t length, int *links)
{
    char link[PATH_MAX];
    std::memcpy(link, name, length);
    link[length] = '\0';
    if ((*links)++ == symlink_max())
        return ELOOP;
    if (holds_descriptor_links(*folder)) {
        int const dir = openat(*folder, link, folder_flags);
        if (dir < 0)
            return errno;
        close(*folder);
        *folder = dir;
        char const *rest = name + length;
        while (*rest == '/')
            ++rest;
        std::memmove(name, rest, std::strlen(rest) + 1);
        return 0;
    }
    struct stat st {};
    if (fstatat(*folder, link, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    if (!S_ISLNK(st.st_mode))
        return 0;
    if (int const err = may_follow(*folder, st))
        return err;
    char target[PATH_MAX];
    ssize_t const r = readlinkat(*folder, link, target, sizeof target);
    if (r < 0)
        return errno;
    std::size_t const rest = std::strlen(name + length);
    if (static_cast<std::size_t>(r) + rest >= sizeof system_target::output)
        return ENAMETOOLONG;
    std::memmove(name + r, name + length, rest + 1);
    std::memcpy(name, target, static_cast<std::size_t>(r));
    return 0;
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

int find_target(system_target *t, char const *filename, target_kind *kind, char const **output,
                std::size_t *folder_part)
{
    char *const name = t->output;
    int &folder = t->folder;
    folder = -1;
    t->stream_error = 0;
    *output = name;
    *folder_part = 0;
    std::size_t const length = std::strlen(filename);
    if (length >= sizeof t->output)
        return ENAMETOOLONG;
    std::memcpy(name, filename, length + 1);
    for (int links = 0;;) {
        std::size_t const n = folder_length(name);
        char const *base = name + n;
        if (*base == '\0' || std::strcmp(base, ".") == 0 || std::strcmp(base, "..") == 0) {
            *kind = target_kind::folder;
            return 0;
        }
        // The folder part, read from the folder of the link that led here
        // (or the working folder): up to the first link on its way, which
        // is followed from the folder that holds it, then the rest again.
        std::size_t link_end = 0;
        if (int const err = first_link(folder < 0 ? AT_FDCWD : folder, name, n, &link_end))
            return err;
        if (link_end != 0) {
            std::size_t start = link_end;
            while (start > 0 && name[start - 1] != '/')
                --start;
            if (int const err = enter_folder(&folder, name, start))
                return err;
            if (int const err = follow_link(&folder, name, link_end - start, &links))
                return err;
            continue;
        }
        if (int const err = enter_folder(&folder, name, n))
            return err;

        struct stat st {};
        if (fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            *kind = target_kind::none;
            return errno == ENOENT ? 0 : errno;
        }
        if (!S_ISLNK(st.st_mode) || holds_descriptor_links(folder)) {
            *kind = S_ISREG(st.st_mode)   ? target_kind::file
                    : S_ISDIR(st.st_mode) ? target_kind::folder
                                          : target_kind::other;
            return 0;
        }
        if (int const err = follow_link(&folder, name, std::strlen(name), &links))
            return err;
    }
}

void close_target(system_target *t)
{
    if (t->folder >= 0)
        close(t->folder);
    t->folder = -1;
}

namespace {

// `fd`, where it is open on a regular file; else -1 with errno set,
// ENOTSUP for another kind of file, and `fd` closed.
int if_regular(int fd)
{
    if (fd < 0)
        return -1;
    struct stat st {};
    int const err = fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : ENOTSUP;
    if (err == 0)
        return fd;
    close(fd);
    errno = err;
    return -1;
}

} // namespace

// Without waiting: a FIFO put in the regular file's place meanwhile fails
// rather than holding the run (and its signals) forever, with no reader,
// or being written, with one.  Nor through a link put there meanwhile,
// which find_target did not look at: that fails with ELOOP.
int open_target(system_target const *t)
{
    return if_regular(openat(t->folder, t->output, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
}

// As fopen(filename, "w") opens it, from the folder that find_target found
// and not through a link put in the output's place since (which fails with
// ELOOP), but for the system's links for an open descriptor, which the
// system follows; a name that ends in no file name, which cannot be
// opened for writing, as named.
std::FILE *open_as_named(system_target *t, char const *filename)
{
    if (t->folder < 0)
        return std::fopen(filename, "w");
    int const nofollow = holds_descriptor_links(t->folder) ? 0 : O_NOFOLLOW;
    int const fd = openat(t->folder, t->output, O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC | nofollow, 0666);
    if (fd < 0)
        return nullptr;
    std::FILE *const stream = stream_on(t, fd);
    if (stream == nullptr) {
        int const err = errno;
        close(fd);
        errno = err;
    }
    return stream;
}

int create_new(system_target *t, char const *temporary)
{
    return openat(t->folder, temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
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

int replace_target(system_target const *t, char const *temporary)
{
    return renameat(t->folder, temporary, t->folder, t->output) == 0 ? 0 : errno;
}

void remove_new(system_target const *t, char const *temporary)
{
    unlinkat(t->folder, temporary, 0);
}

// The new file is this user's own: given the old output's bits, which may
// let no one read, it may be given read bits back.  Without waiting on a
// FIFO, or going through a link, put in its place meanwhile by someone who
// may replace it.
int open_new_for_reading(system_target const *t, char const *temporary)
{
    int const flags = O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;
    int fd = openat(t->folder, temporary, flags);
    if (fd < 0 && errno == EACCES && fchmodat(t->folder, temporary, S_IRUSR | S_IWUSR, 0) == 0)
        fd = openat(t->folder, temporary, flags);
    return if_regular(fd);
}

long write_some(int fd, char const *buffer, std::size_t size)
{
    return static_cast<long>(write(fd, buffer, size));
}

int cut_file(int fd, long long size)
{
    return ftruncate(fd, static_cast<off_t>(size));
}

int close_file(int fd)
{
    return close(fd);
}

// Linux sets room aside without changing the size.  posix_fallocate is
// used only where it is the system's own call: glibc's, where the file
// system cannot, writes into the file, and needs to read it.  Either is
// made again where a signal interrupted it (tmpfs gives EINTR whatever
// SA_RESTART asks).
int reserve(int fd, std::size_t size, long long *grown_from)
{
    *grown_from = -1;
#if defined(__linux__)
    int err = 0;
    do
        err = fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0 ? 0 : errno;
    while (err == EINTR);
    return err == EOPNOTSUPP || err == ENOSYS ? ENOTSUP : err;
#elif defined(__FreeBSD__)
    struct stat st {};
    if (fstat(fd, &st) != 0)
        return errno;
    int err = 0;
    do
        err = posix_fallocate(fd, 0, static_cast<off_t>(size));
    while (err == EINTR);
    if (err == 0 && static_cast<off_t>(size) > st.st_size)
        *grown_from = static_cast<long long>(st.st_size);
    return err == EINVAL || err == EOPNOTSUPP || err == ENODEV ? ENOTSUP : err;
#else
    (void)fd;
    (void)size;
    return ENOTSUP;
#endif
}

#ifdef __linux__
namespace {

// The writes of a stream of stream_on: all of `size` bytes, made again
// where a signal interrupted them; a short count where one fails, as the
// stream takes a failure, with the first failure's error kept.
ssize_t write_stream(void *cookie, char const *buffer, std::size_t size)
{
    auto *const t = static_cast<system_target *>(cookie);
    std::size_t done = 0;
    while (done < size) {
        ssize_t const w = write(t->stream_fd, buffer + done, size - done);
        if (w > 0) {
            done += static_cast<std::size_t>(w);
            continue;
        }
        if (w < 0 && errno == EINTR)
            continue;
        int const err = w == 0 ? EIO : errno;
        if (t->stream_error == 0)
            t->stream_error = err;
        errno = err;
        break;
    }
    return static_cast<ssize_t>(done);
}

int close_stream_fd(void *cookie)
{
    return close(static_cast<system_target *>(cookie)->stream_fd);
}

} // namespace

std::FILE *stream_on(system_target *t, int fd)
{
    t->stream_fd = fd;
    t->stream_error = 0;
    cookie_io_functions_t const calls = {nullptr, write_stream, nullptr, close_stream_fd};
    return fopencookie(t, "w", calls);
}
#else
std::FILE *stream_on(system_target *t, int fd)
{
    t->stream_error = 0;
    return fdopen(fd, "w");
}
#endif

int stream_error(system_target const *t)
{
    return t->stream_error;
}

std::FILE *held_stream(char *buffer, std::size_t size)
{
    return fmemopen(buffer, size, "w");
}

// A text that fills the buffer may have been cut there.
long held_text(std::FILE *stream, char *, std::size_t size)
{
    long const length = std::ftell(stream);
    if (length >= 0 && static_cast<std::size_t>(length) >= size) {
        errno = EFBIG;
        return -1;
    }
    return length;
}
