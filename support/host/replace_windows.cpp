// Replacing a file on Windows.  Failures of the system's own calls
// are given the C runtime's error numbers, so that their reports read as
// those of the runtime's file functions (and as on POSIX systems).
#include "replace.h"
#include "files.h"
#include "signals.h"
#include "win32.h"

#include <cerrno>
#include <csignal>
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


// Links are not followed: a link, like a folder or a device, is written in
// place as named, and the runtime reports what it meets.  So is a name that
// ends in no file name, and an existing output that cannot be opened for
// writing or is no file on a disk (such as NUL or CON, or a pipe).  A
// read-only output fails that open, so the attributes kept are the others.
int find_target(system_target *t, char const *filename, target_kind *kind, char const **output,
                std::size_t *folder)
{
    t->kept = 0;
    *output = filename;
    *folder = folder_length(filename);
    *kind = target_kind::other;
    char const *base = filename + *folder;
    if (*base == '\0' || std::strcmp(base, ".") == 0 || std::strcmp(base, "..") == 0) {
        *kind = target_kind::folder;
        return 0;
    }
    if (!to_wide(filename, t->output, path_max))
        return 0;
    DWORD const attributes = GetFileAttributesW(t->output);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        *kind = target_kind::folder;
        return 0;
    }
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0)
        return 0;
    HANDLE const handle = CreateFileW(t->output, GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        if (GetLastError() == ERROR_FILE_NOT_FOUND)
            *kind = target_kind::none;
        return 0;
    }
    DWORD const type = GetFileType(handle);
    CloseHandle(handle);
    if (type == FILE_TYPE_DISK) {
        *kind = target_kind::file;
        if (attributes != INVALID_FILE_ATTRIBUTES)
            t->kept = attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    }
    return 0;
}

void close_target(system_target *)
{
}

int open_target(system_target const *t)
{
    return _wopen(t->output, _O_WRONLY | _O_BINARY);
}

std::FILE *open_as_named(system_target *, char const *filename)
{
    return std::fopen(filename, "w");
}

// Shared for deleting, so that the console's handler can remove it while
// it is open.
int create_new(system_target *t, char const *name)
{
    if (!to_wide(name, t->fresh, path_max)) {
        errno = ENOENT;
        return -1;
    }
    HANDLE const handle = CreateFileW(t->fresh, GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = errno_of(GetLastError());
        return -1;
    }
    int const fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_TEXT);
    if (fd < 0)
        CloseHandle(handle);
    return fd;
}

// The attributes are given with the name, once the new file has it.
int keep_attributes(int, int)
{
    return 0;
}

// The output keeps its attributes; the text is in place whether or not
// that succeeds.
int replace_target(system_target const *t, char const *)
{
    if (!MoveFileExW(t->fresh, t->output, MOVEFILE_REPLACE_EXISTING))
        return errno_of(GetLastError());
    if (t->kept != 0)
        SetFileAttributesW(t->output, t->kept);
    return 0;
}

void remove_new(system_target const *t, char const *)
{
    _wunlink(t->fresh);
}

int open_new_for_reading(system_target const *t, char const *)
{
    return _wopen(t->fresh, _O_RDONLY | _O_BINARY);
}

long write_some(int fd, char const *buffer, std::size_t size)
{
    return _write(fd, buffer, static_cast<unsigned>(size));
}

int cut_file(int fd, long long size)
{
    errno = _chsize_s(fd, size);
    return errno == 0 ? 0 : -1;
}

int close_file(int fd)
{
    return _close(fd);
}

// The allocation size grows the room the file holds, not its size; set
// only where the text is longer than the file, as a smaller one would cut it.
int reserve(int fd, std::size_t size, long long *grown_from)
{
    *grown_from = -1;
    HANDLE const handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    LARGE_INTEGER current;
    if (handle == INVALID_HANDLE_VALUE || !GetFileSizeEx(handle, &current))
        return ENOTSUP;
    if (static_cast<long long>(size) <= current.QuadPart)
        return 0;
    FILE_ALLOCATION_INFO info;
    info.AllocationSize.QuadPart = static_cast<LONGLONG>(size);
    if (SetFileInformationByHandle(handle, FileAllocationInfo, &info, sizeof info))
        return 0;
    DWORD const code = GetLastError();
    return code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL ? ENOSPC : ENOTSUP;
}

// The output written in place was opened for bytes as they are; its
// stream, like the new file's, writes text.
std::FILE *stream_on(system_target *, int fd)
{
    _setmode(fd, _O_TEXT);
    return _fdopen(fd, "w");
}

int stream_error(system_target const *)
{
    return 0;
}

// A file of the system's temporary folder that the system keeps in memory
// where it can, and deletes once closed.
std::FILE *held_stream(char *, std::size_t)
{
    wchar_t folder[MAX_PATH + 1];
    wchar_t path[MAX_PATH + 1];
    // GetTempFileNameW makes the file; it is opened to be deleted once
    // closed within the same held moment, so that a Ctrl+C never leaves it.
    hold_signals();
    HANDLE handle = INVALID_HANDLE_VALUE;
    DWORD code = 0;
    if (GetTempPathW(MAX_PATH + 1, folder) == 0 || GetTempFileNameW(folder, L"dsg", 0, path) == 0) {
        code = GetLastError();
    } else {
        handle = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            code = GetLastError();
            DeleteFileW(path);
        }
    }
    let_signals();
    if (handle == INVALID_HANDLE_VALUE) {
        errno = errno_of(code);
        return nullptr;
    }
    int const fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_TEXT);
    std::FILE *const stream = fd < 0 ? nullptr : _fdopen(fd, "w+");
    if (stream == nullptr) {
        int const err = errno;
        if (fd < 0)
            CloseHandle(handle);
        else
            _close(fd);
        errno = err;
    }
    return stream;
}

long held_text(std::FILE *stream, char *buffer, std::size_t size)
{
    int const fd = _fileno(stream);
    if (_lseeki64(fd, 0, SEEK_SET) != 0 || _setmode(fd, _O_BINARY) == -1)
        return -1;
    std::size_t n = 0;
    while (n < size) {
        int const r = _read(fd, buffer + n, static_cast<unsigned>(size - n));
        if (r < 0)
            return -1;
        if (r == 0)
            return static_cast<long>(n);
        n += static_cast<std::size_t>(r);
    }
    errno = EFBIG;
    return -1;
}
