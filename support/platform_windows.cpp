// The output's system side on Windows.  Failures of the system's own calls
// are given the C runtime's error numbers, so that their reports read as
// those of the runtime's file functions (and as on POSIX systems).
#include "platform.h"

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

// The output's name, also as a wide string, and those of its attributes
// that the new file is given; a name converted for a call.
char const *output_name = "";
wchar_t wide_output[path_max];
DWORD kept = 0;
wchar_t wide_name[path_max];

// The C runtime's error number for a system error code, as its own file
// functions give it, for the codes that creating and renaming a file meet.
int errno_of(DWORD code)
{
    static struct {
        DWORD code;
        int err;
    } const errors[] = {
        {ERROR_FILE_NOT_FOUND, ENOENT},       {ERROR_PATH_NOT_FOUND, ENOENT},
        {ERROR_BAD_NETPATH, ENOENT},          {ERROR_FILENAME_EXCED_RANGE, ENOENT},
        {ERROR_TOO_MANY_OPEN_FILES, EMFILE},  {ERROR_ACCESS_DENIED, EACCES},
        {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},    {ERROR_NOT_SAME_DEVICE, EXDEV},
        {ERROR_FILE_EXISTS, EEXIST},          {ERROR_ALREADY_EXISTS, EEXIST},
        {ERROR_DISK_FULL, ENOSPC},            {ERROR_HANDLE_DISK_FULL, ENOSPC},
    };
    for (auto const &e : errors) {
        if (e.code == code)
            return e.err;
    }
    // The write-protect, sharing and lock errors.
    return code >= ERROR_WRITE_PROTECT && code <= ERROR_SHARING_BUFFER_EXCEEDED ? EACCES : EINVAL;
}

bool to_wide(char const *from, wchar_t *to)
{
    UINT const code_page = AreFileApisANSI() ? CP_ACP : CP_OEMCP;
    return MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, from, -1, to,
                               static_cast<int>(path_max)) != 0;
}

// `name` as a wide string in wide_name; false with errno set where it has
// none.
bool widen(char const *name)
{
    if (to_wide(name, wide_name))
        return true;
    errno = ENOENT;
    return false;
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

// Links are not followed: a link, like a folder or a device, is written in
// place as named, and the runtime reports what it meets.  So is a name that
// ends in no file name, and an existing output that cannot be opened for
// writing or is no file on a disk (such as NUL or CON, or a pipe).
int find_target(char const *filename, target_kind *kind, char const **output, std::size_t *folder)
{
    output_name = filename;
    kept = 0;
    *output = filename;
    *folder = folder_length(filename);
    *kind = target_kind::other;
    char const *base = filename + *folder;
    if (*base == '\0' || std::strcmp(base, ".") == 0 || std::strcmp(base, "..") == 0 ||
        !to_wide(filename, wide_output))
        return 0;
    DWORD const attributes = GetFileAttributesW(wide_output);
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0)
        return 0;
    HANDLE const handle = CreateFileW(wide_output, GENERIC_WRITE,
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
            kept = attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                 FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    }
    return 0;
}

int open_target()
{
    return _wopen(wide_output, _O_WRONLY | _O_BINARY);
}

int create_new(char const *name)
{
    return widen(name) ? _wopen(wide_name, _O_WRONLY | _O_CREAT | _O_EXCL | _O_TEXT, _S_IREAD | _S_IWRITE) : -1;
}

// The attributes are given with the name, once the new file has it.
int keep_attributes(int, int)
{
    return 0;
}

// The output keeps its attributes; the text is in place whether or not
// that succeeds.
int replace_target(char const *name)
{
    if (!widen(name))
        return errno;
    if (!MoveFileExW(wide_name, wide_output, MOVEFILE_REPLACE_EXISTING))
        return errno_of(GetLastError());
    if (kept != 0)
        SetFileAttributesW(wide_output, kept);
    return 0;
}

void remove_new(char const *name)
{
    if (to_wide(name, wide_name))
        _wunlink(wide_name);
}

int open_new_for_reading(char const *name)
{
    return widen(name) ? _wopen(wide_name, _O_RDONLY | _O_BINARY) : -1;
}

long read_some(int fd, char *buffer, std::size_t size)
{
    return _read(fd, buffer, static_cast<unsigned>(size));
}

long write_some(int fd, char const *buffer, std::size_t size)
{
    return _write(fd, buffer, static_cast<unsigned>(size));
}

int empty_file(int fd)
{
    errno = _chsize_s(fd, 0);
    return errno == 0 ? 0 : -1;
}

int close_file(int fd)
{
    return _close(fd);
}

// The output written in place was opened for bytes as they are; its
// stream, like the new file's, writes text.
std::FILE *stream_on(int fd)
{
    _setmode(fd, _O_TEXT);
    return _fdopen(fd, "w");
}

std::uint64_t seed_of_run()
{
    std::uint64_t seed = GetTickCount64() ^ (static_cast<std::uint64_t>(GetCurrentProcessId()) << 32);
    LARGE_INTEGER counter;
    if (QueryPerformanceCounter(&counter))
        seed ^= static_cast<std::uint64_t>(counter.QuadPart);
    return seed;
}
