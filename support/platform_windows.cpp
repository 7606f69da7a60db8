// The driver's system side on Windows.  Failures of the system's own calls
// are given the C runtime's error numbers, so that their reports read as
// those of the runtime's file functions (and as on POSIX systems).
#include "platform.h"
#include "temporary_name.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace {

// The longest path the wide calls take, terminator included.
std::size_t const path_max = 32768;

// The output's name, the new file's name ("" while the output is written in
// place), both also as wide strings; existing: whether there is an output
// already, one that takes writes, and kept: those of its attributes that the
// new file is given.
char const *output = "";
char temporary[path_max];
wchar_t wide_output[path_max];
wchar_t wide_temporary[path_max];
bool existing = false;
DWORD kept = 0;

// The C runtime's error number for a system error code, as its own file
// functions give it.
int errno_of(DWORD code)
{
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_NO_MORE_FILES:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
        return ENOENT;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    case ERROR_ACCESS_DENIED:
    case ERROR_CURRENT_DIRECTORY:
    case ERROR_NETWORK_ACCESS_DENIED:
    case ERROR_CANNOT_MAKE:
    case ERROR_FAIL_I24:
    case ERROR_DRIVE_LOCKED:
    case ERROR_SEEK_ON_DEVICE:
    case ERROR_NOT_LOCKED:
    case ERROR_LOCK_FAILED:
        return EACCES;
    case ERROR_INVALID_HANDLE:
    case ERROR_INVALID_TARGET_HANDLE:
    case ERROR_DIRECT_ACCESS_HANDLE:
        return EBADF;
    case ERROR_ARENA_TRASHED:
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_INVALID_BLOCK:
    case ERROR_NOT_ENOUGH_QUOTA:
        return ENOMEM;
    case ERROR_NOT_SAME_DEVICE:
        return EXDEV;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_BROKEN_PIPE:
        return EPIPE;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_DIR_NOT_EMPTY:
        return ENOTEMPTY;
    default:
        // The write-protect, sharing and lock errors.
        if (code >= ERROR_WRITE_PROTECT && code <= ERROR_SHARING_BUFFER_EXCEEDED)
            return EACCES;
        return EINVAL;
    }
}

bool to_wide(char const *from, wchar_t *to)
{
    UINT const code_page = AreFileApisANSI() ? CP_ACP : CP_OEMCP;
    return MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, from, -1, to,
                               static_cast<int>(path_max)) != 0;
}

// The length of the folder part of `path`: up to its last '\', '/' or
// drive colon, included (0 for a plain name).
std::size_t folder_length(char const *path)
{
    std::size_t n = 0;
    for (std::size_t i = 0; path[i] != '\0'; ++i) {
        if (path[i] == '\\' || path[i] == '/' || (i == 1 && path[i] == ':'))
            n = i + 1;
    }
    return n;
}

// True for the errors with which a folder refuses a new file or a rename
// for permission reasons; not for a full disk or too many open files, where
// writing in place would empty a good output.
bool refused(int err)
{
    return err == EACCES || err == EPERM;
}

// Creates the new file beside the output, named ".NAME.XXXXXX.tmp" with six
// random letters and digits; returns its descriptor, or -1 with errno set.
int create_temporary(std::size_t folder, std::size_t part)
{
    std::uint64_t seed = GetTickCount64() ^ (static_cast<std::uint64_t>(GetCurrentProcessId()) << 32);
    LARGE_INTEGER counter;
    if (QueryPerformanceCounter(&counter))
        seed ^= static_cast<std::uint64_t>(counter.QuadPart);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary_name(temporary, output, folder, part, seed);
        if (!to_wide(temporary, wide_temporary)) {
            errno = ENOENT;
            break;
        }
        int const fd = _wopen(wide_temporary, _O_WRONLY | _O_CREAT | _O_EXCL | _O_TEXT, _S_IREAD | _S_IWRITE);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST)
            break;
    }
    temporary[0] = '\0';
    return -1;
}

void remove_temporary()
{
    if (temporary[0] != '\0')
        _wunlink(wide_temporary);
    temporary[0] = '\0';
}

// Writes the whole new file over the existing output in place; returns 0
// or the error number of the first failure.
int copy_in_place()
{
    int const from = _wopen(wide_temporary, _O_RDONLY | _O_BINARY);
    if (from < 0)
        return errno;
    int const to = _wopen(wide_output, _O_WRONLY | _O_TRUNC | _O_BINARY);
    if (to < 0) {
        int const err = errno;
        _close(from);
        return err;
    }
    int err = 0;
    char buffer[8192];
    while (err == 0) {
        int const n = _read(from, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            err = errno;
            break;
        }
        for (int done = 0; done < n && err == 0;) {
            int const w = _write(to, buffer + done, static_cast<unsigned>(n - done));
            if (w < 0)
                err = errno;
            else
                done += w;
        }
    }
    _close(from);
    if (_close(to) != 0 && err == 0)
        err = errno;
    return err;
}

} // namespace

// A descriptor among 0, 1 and 2 that is closed at start would be taken by
// the output file, and a trace or diagnostic would land inside it.  The
// Microsoft runtimes hold descriptors 0, 1 and 2 from the start even when
// the process has no standard handles (they then stand for the special
// handle -2, and what is written to them is lost), and so does wine's:
// started with null or invalid standard handles, or by the runtime's own
// spawn after closing all three, a program's first _open gets 3.  The first
// NUL opened here is therefore normally 3 and closed at once; a runtime that
// left one of 0, 1 and 2 free would have it filled with NUL, as on POSIX
// systems.
void open_standard_descriptors()
{
    for (;;) {
        int const d = _open("NUL", _O_RDWR);
        if (d == -1) {
            std::perror("NUL");
            std::exit(1);
        }
        if (d > 2) {
            _close(d);
            return;
        }
    }
}

// Windows has no SIGPIPE: a write to a pipe nobody reads fails with an error.
void ignore_broken_pipes()
{
}

std::FILE *open_output(char const *filename)
{
    output = filename;
    temporary[0] = '\0';
    existing = false;
    kept = 0;
    std::size_t const folder = folder_length(filename);
    char const *base = filename + folder;
    std::size_t part = std::strlen(base);
    if (part > temporary_name_part_max)
        part = temporary_name_part_max;
    // Written in place, as named: a name that ends in no file name, a
    // path too long for the new file's name beside it, a folder, a link,
    // a device.
    if (*base == '\0' || std::strcmp(base, ".") == 0 || std::strcmp(base, "..") == 0 ||
        folder + part + temporary_name_extra > path_max || !to_wide(filename, wide_output))
        return std::fopen(filename, "w");
    DWORD const attributes = GetFileAttributesW(wide_output);
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0)
        return std::fopen(filename, "w");
    // An existing output must take writes, as it must to be written in
    // place, and be a file on a disk (not a device such as NUL or CON, nor
    // a pipe); where it is none of these, or cannot be looked at, it is
    // written in place as named, and the runtime reports what it meets.
    HANDLE const handle = CreateFileW(wide_output, GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        if (GetLastError() != ERROR_FILE_NOT_FOUND)
            return std::fopen(filename, "w");
    } else {
        DWORD const type = GetFileType(handle);
        CloseHandle(handle);
        if (type != FILE_TYPE_DISK)
            return std::fopen(filename, "w");
        existing = true;
        if (attributes != INVALID_FILE_ATTRIBUTES)
            kept = attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                 FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    }

    int const fd = create_temporary(folder, part);
    if (fd < 0) {
        int const err = errno;
        // A folder that takes no new file from this user: an output that
        // does take writes is written in place.
        if (refused(err) && existing)
            return std::fopen(filename, "w");
        errno = err;
        return nullptr;
    }
    std::FILE *stream = _fdopen(fd, "w");
    if (stream == nullptr) {
        int const err = errno;
        _close(fd);
        remove_temporary();
        errno = err;
    }
    return stream;
}

int commit_output()
{
    if (temporary[0] == '\0')
        return 0;
    if (MoveFileExW(wide_temporary, wide_output, MOVEFILE_REPLACE_EXISTING)) {
        temporary[0] = '\0';
        // The output keeps its attributes; the text is in place whether or
        // not that succeeds.
        if (kept != 0)
            SetFileAttributesW(wide_output, kept);
        return 0;
    }
    int err = errno_of(GetLastError());
    // A folder that lets this user make files but not replace the output:
    // an output that takes writes is written in place.
    if (refused(err) && existing)
        err = copy_in_place();
    remove_temporary();
    return err;
}

void discard_output()
{
    remove_temporary();
}
