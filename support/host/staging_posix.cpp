// Staging folders on POSIX systems.
#include "staging.h"
#include "files.h"
#include "signals.h"
#include "temporary_name.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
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

// The staging folder while it exists, and its descriptor, which holds the
// lock.
char staging_path[path_max];
volatile std::sig_atomic_t staging_made = 0;
int staging_fd = -1;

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
        remove_tree(staging_fd, staging_path);
    staging_made = 0;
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
            held.st_dev == named.st_dev && held.st_uid == geteuid()) {
            char path[path_max];
            if (std::snprintf(path, sizeof path, "%s/%s", parent, e->d_name) < int(sizeof path))
                remove_tree(fd, path);
        }
        close(fd);
    }
    closedir(d);
}
