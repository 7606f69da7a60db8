// Staging folders on POSIX systems.
#include "staging.h"
#include "files.h"
#include "signals.h"
#include "temporary_name.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/syscall.h>
#endif

namespace {

// The staging folder while it exists, its letters, and its descriptor,
// which holds the lock.
char staging_path[path_max];
char staging_letters[temporary_letters + 1];
volatile std::sig_atomic_t staging_made = 0;
int staging_fd = -1;

int close_on_exec(int fd)
{
    if (fd >= 0)
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    return fd;
}

// The names in an open folder, read from its start, "." and ".." left out;
// async-signal-safe on Linux, where they are read with the getdents64
// system call into a buffer of the reader's own, so that two readers, and
// a signal's handler, never share one.
#ifdef __linux__
struct folder_reader {
    int fd;
    long n = 0;
    long at = 0;
    alignas(8) char buffer[4096];
    explicit folder_reader(int folder) : fd(folder) { lseek(fd, 0, SEEK_SET); }
    char const *next()
    {
        for (;;) {
            if (at >= n) {
                n = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
                at = 0;
                if (n <= 0)
                    return nullptr;
            }
            // struct linux_dirent64: inode (8 bytes), offset (8), record
            // length (2), type (1), the name.
            unsigned short length = 0;
            std::memcpy(&length, buffer + at + 16, sizeof length);
            char const *const name = buffer + at + 19;
            at += length;
            if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0)
                return name;
        }
    }
};
#else
struct folder_reader {
    DIR *d;
    explicit folder_reader(int folder)
    {
        int const copy = dup(folder);
        d = copy >= 0 ? fdopendir(copy) : nullptr;
        if (d == nullptr && copy >= 0)
            close(copy);
        if (d != nullptr)
            rewinddir(d);
    }
    ~folder_reader()
    {
        if (d != nullptr)
            closedir(d);
    }
    folder_reader(folder_reader const &) = delete;
    folder_reader &operator=(folder_reader const &) = delete;
    char const *next()
    {
        while (dirent const *e = d != nullptr ? readdir(d) : nullptr) {
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                return e->d_name;
        }
        return nullptr;
    }
};
#endif

// Removes `name` in the folder `dir`, a link as a link, a folder where it
// is empty: true once it is gone, else false with errno set (ENOTEMPTY or
// EEXIST for a folder that holds anything).
bool remove_entry(int dir, char const *name)
{
    if (unlinkat(dir, name, 0) == 0)
        return true;
    // A folder: Linux says EISDIR, POSIX EPERM.
    if (errno != EISDIR && errno != EPERM)
        return false;
    return unlinkat(dir, name, AT_REMOVEDIR) == 0;
}

// Moves the folder `name` in `from` up into `top`, under the first of the
// names "0", "1", ... that is free there (or an empty folder).
bool move_up(int from, char const *name, int top, unsigned long *next)
{
    for (int tries = 0; tries < 100; ++tries) {
        char fresh[24];
        char *p = fresh + sizeof fresh;
        *--p = '\0';
        unsigned long n = (*next)++;
        do
            *--p = char('0' + n % 10);
        while ((n /= 10) != 0);
        if (renameat(from, name, top, p) == 0)
            return true;
        if (errno != EEXIST && errno != ENOTEMPTY && errno != ENOTDIR && errno != EISDIR)
            return false;
    }
    return false;
}

// A bound on the passes over a tree, so that a process that still writes
// into it cannot hold the run for ever.
int const pass_max = 10000;

// Empties the open folder `top`, whatever the depth of the tree in it,
// with no recursion and two folders open at most: each pass removes what
// `top` holds, and what each folder in it holds, where it can; a folder in
// such a folder is first moved up into `top` (each folder moves once at
// most), so that a later pass, if not this one, empties it.  Links are
// removed, never followed, and what another file system is mounted on is
// left alone.  Passes until one changes nothing; async-signal-safe on
// Linux.
void empty_tree(int top)
{
    struct stat held {};
    if (fstat(top, &held) != 0)
        return;
    unsigned long moved = 0;
    for (int pass = 0; pass < pass_max; ++pass) {
        bool changed = false;
        folder_reader outer(top);
        while (char const *name = outer.next()) {
            if (remove_entry(top, name)) {
                changed = true;
                continue;
            }
            if (errno != ENOTEMPTY && errno != EEXIST)
                continue;
            int const sub = openat(top, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0)
                continue;
            struct stat st {};
            if (fstat(sub, &st) == 0 && st.st_dev == held.st_dev) {
                folder_reader inner(sub);
                while (char const *below = inner.next()) {
                    if (remove_entry(sub, below) ||
                        ((errno == ENOTEMPTY || errno == EEXIST) && move_up(sub, below, top, &moved)))
                        changed = true;
                }
            }
            close(sub);
            if (unlinkat(top, name, AT_REMOVEDIR) == 0)
                changed = true;
        }
        if (!changed)
            break;
    }
}

// Removes the folder `name` in `parent` (AT_FDCWD for a path), open as
// `fd`, with all it holds.
void remove_tree(int parent, char const *name, int fd)
{
    empty_tree(fd);
    unlinkat(parent, name, AT_REMOVEDIR);
}

int make_locked(char const *path);

} // namespace

int make_staging(char const *path)
{
    // No signal between making the folder and recording it.
    hold_signals();
    int const err = make_locked(path);
    let_signals();
    return err;
}

// Called from a signal's handler too, which ends the process once the
// folder is gone: a removal that the handler cuts short is never resumed.
void remove_staging()
{
    if (staging_made != 0)
        remove_tree(AT_FDCWD, staging_path, staging_fd);
    staging_made = 0;
}

namespace {

int make_locked(char const *path)
{
    std::size_t const length = std::strlen(path);
    if (length >= sizeof staging_path)
        return ENAMETOOLONG;
    if (mkdir(path, 0700) != 0)
        return errno;
    // The lock on the folder itself marks it live.  A run that reaps stale
    // folders may have taken it between mkdir and here (and removed it):
    // then another name.  A folder that cannot be opened goes again.
    int const fd = close_on_exec(open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd < 0) {
        int const err = errno;
        rmdir(path);
        return err == ENOENT || err == ENOTDIR || err == ELOOP ? EEXIST : err;
    }
    // The name leads there, and so does the path through the folders
    // above, as the generators are given it.
    struct stat held {}, named {}, followed {};
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &held) == 0 && lstat(path, &named) == 0 &&
        stat(path, &followed) == 0 && held.st_ino == named.st_ino && held.st_dev == named.st_dev &&
        held.st_ino == followed.st_ino && held.st_dev == followed.st_dev) {
        std::memcpy(staging_path, path, length + 1);
        if (!is_temporary_name(staging_path + folder_length(staging_path), "staging", staging_letters))
            staging_letters[0] = '\0';
        staging_fd = fd;
        staging_made = 1;
        return 0;
    }
    close(fd);
    return EEXIST;
}

} // namespace

char const *staging_id()
{
    return staging_made != 0 && staging_letters[0] != '\0' ? staging_letters : nullptr;
}

bool staging_intact()
{
    struct stat held {}, named {};
    return staging_made != 0 && fstat(staging_fd, &held) == 0 && stat(staging_path, &named) == 0 &&
           held.st_ino == named.st_ino && held.st_dev == named.st_dev;
}

bool safe_for_staging(char const *folder, char *resolved, char *failing, char *why, std::size_t why_size)
{
    resolved[0] = '\0';
    std::snprintf(failing, path_max, "%s", folder);
    char *const real = realpath(folder, nullptr);
    if (real == nullptr) {
        std::snprintf(why, why_size, "cannot be resolved (%s)", std::strerror(errno));
        return false;
    }
    bool const fits = std::snprintf(resolved, path_max, "%s", real) < int(path_max);
    std::free(real);
    if (!fits) {
        std::snprintf(why, why_size, "cannot be resolved (%s)", std::strerror(ENAMETOOLONG));
        return false;
    }
    // From the folder up, as a realpath has it: absolute, no "." nor "..",
    // no separator at the end but that of "/".
    std::memcpy(failing, resolved, std::strlen(resolved) + 1);
    uid_t const me = geteuid();
    for (;;) {
        // Not followed: a link put in a folder's place since the path was
        // resolved is no folder.
        struct stat st {};
        if (lstat(failing, &st) != 0) {
            std::snprintf(why, why_size, "cannot be looked at (%s)", std::strerror(errno));
            return false;
        }
        bool const sticky = (st.st_mode & S_ISVTX) != 0;
        if (!S_ISDIR(st.st_mode)) {
            std::snprintf(why, why_size, "is no folder");
            return false;
        }
        if (st.st_uid != me && st.st_uid != 0) {
            std::snprintf(why, why_size, "belongs to user %lu", static_cast<unsigned long>(st.st_uid));
            return false;
        }
        if (!sticky && (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
            std::snprintf(why, why_size, "is writable by %s without the sticky bit",
                          (st.st_mode & S_IWOTH) != 0 ? "others" : "its group");
            return false;
        }
        if (std::strcmp(failing, "/") == 0)
            return true;
        std::size_t const n = folder_length(failing);
        failing[n > 1 ? n - 1 : 1] = '\0';
    }
}

void remove_stale_stagings(char const *parent)
{
    DIR *d = opendir(parent);
    if (d == nullptr)
        return;
    int const parent_fd = dirfd(d);
    while (dirent *e = readdir(d)) {
        if (!is_temporary_name(e->d_name, "staging"))
            continue;
        int const fd = openat(parent_fd, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;   // not ours to tell: another user's, or no folder
        struct stat held {}, named {};
        // Live while its run holds the lock; checked again under the lock
        // that the name still leads to the folder locked.
        if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &held) == 0 &&
            fstatat(parent_fd, e->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && held.st_ino == named.st_ino &&
            held.st_dev == named.st_dev && held.st_uid == geteuid())
            remove_tree(parent_fd, e->d_name, fd);
        close(fd);
    }
    closedir(d);
}

namespace {

// Whether a live run holds the staging folder of `letters` in one of the
// `places`, or one there cannot be told about.  A lock taken and dropped
// here meanwhile makes a run that is just making that folder draw another.
bool held_anywhere(char const *letters, char const *const *places, int place_count)
{
    for (int i = 0; i < place_count; ++i) {
        char path[path_max];
        if (std::snprintf(path, sizeof path, "%s/.staging.%s.tmp", places[i], letters) >= int(sizeof path))
            return true;
        int const fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && (errno == ENOENT || errno == ENOTDIR))
            continue;
        if (fd < 0)
            return true;
        bool const free = flock(fd, LOCK_SH | LOCK_NB) == 0;
        close(fd);
        if (!free)
            return true;
    }
    return false;
}

} // namespace

void remove_stale_new_files(char const *folder, char const *const *outputs, int count,
                            char const *const *places, int place_count)
{
    DIR *d = opendir(folder);
    if (d == nullptr)
        return;
    int const folder_fd = dirfd(d);
    while (dirent *e = readdir(d)) {
        char letters[temporary_letters + 1];
        bool named = false;
        for (int i = 0; i < count && !named; ++i)
            named = is_temporary_name(e->d_name, outputs[i], letters);
        struct stat st {};
        if (named && !held_anywhere(letters, places, place_count) &&
            fstatat(folder_fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            st.st_uid == geteuid())
            unlinkat(folder_fd, e->d_name, 0);
    }
    closedir(d);
}
