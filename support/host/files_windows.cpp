// Files and paths on Windows: the narrow names converted for the wide
// calls (win32.h), their failures given the C runtime's error numbers.
#include "files.h"
#include "win32.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include <fcntl.h>
#include <io.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

bool const text_has_crlf = true;
char const program_suffix[] = ".exe";

std::size_t folder_length(char const *path)
{
    std::size_t n = 0;
    for (std::size_t i = 0; path[i] != '\0'; ++i) {
        if (path[i] == '\\' || path[i] == '/' || (i == 1 && path[i] == ':'))
            n = i + 1;
    }
    return n;
}

bool join_path(char *to, char const *folder, char const *name)
{
    std::size_t const n = std::strlen(folder);
    bool const separator = folder_length(folder) != n;
    return std::snprintf(to, path_max, "%s%s%s", folder, separator ? "/" : "", name) < int(path_max);
}

bool own_path(char const *, char *path, std::size_t size)
{
    static wchar_t wide[path_max];
    DWORD const n = GetModuleFileNameW(nullptr, wide, DWORD(path_max));
    return n > 0 && n < path_max && to_narrow(wide, path, size);
}

bool absolute_path(char const *path, char *to, std::size_t size)
{
    static wchar_t wide[path_max], full[path_max];
    if (!to_wide(path, wide, path_max))
        return false;
    DWORD const n = GetFullPathNameW(wide, DWORD(path_max), full, nullptr);
    return n > 0 && n < path_max && to_narrow(full, to, size);
}

bool find_program(char const *name, char *to, std::size_t size)
{
    // As CreateProcess finds the first word of a command line: ".exe"
    // added where the name has no extension.
    static wchar_t wide[path_max], found[path_max];
    if (name[0] == '\0' || !to_wide(name, wide, path_max))
        return false;
    DWORD const n = SearchPathW(nullptr, wide, L".exe", DWORD(path_max), found, nullptr);
    return n > 0 && n < path_max && to_narrow(found, to, size);
}

namespace {

// Opens the file on a disk `path` for reading, shared as the generators
// leave theirs; -1 with *err set (EINVAL for no file on a disk).
int open_regular(char const *path, int *err)
{
    static wchar_t wide[path_max];
    if (!to_wide(path, wide, path_max)) {
        *err = ENOENT;
        return -1;
    }
    HANDLE const h = CreateFileW(wide, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        *err = errno_of(GetLastError());
        return -1;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        *err = GetFileType(h) == FILE_TYPE_DISK ? EISDIR : EINVAL;
        CloseHandle(h);
        return -1;
    }
    int const fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        *err = errno;
        CloseHandle(h);
    }
    return fd;
}

} // namespace

file_kind look_at(char const *path, unsigned char *head, std::size_t size, std::size_t *got)
{
    static wchar_t wide[path_max];
    if (!to_wide(path, wide, path_max))
        return file_kind::missing;
    DWORD const attributes = GetFileAttributesW(wide);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return GetLastError() == ERROR_ACCESS_DENIED ? file_kind::unreadable : file_kind::missing;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return file_kind::folder;
    int err = 0;
    int const fd = open_regular(path, &err);
    if (fd < 0)
        return err == EINVAL ? file_kind::other : file_kind::unreadable;
    int const n = _read(fd, head, unsigned(size));
    _close(fd);
    if (n < 0)
        return file_kind::unreadable;
    *got = std::size_t(n);
    return file_kind::file;
}

bool same_file(char const *a, char const *b)
{
    static wchar_t wa[path_max], wb[path_max], fa[path_max], fb[path_max];
    return to_wide(a, wa, path_max) && to_wide(b, wb, path_max) &&
           GetFullPathNameW(wa, DWORD(path_max), fa, nullptr) > 0 &&
           GetFullPathNameW(wb, DWORD(path_max), fb, nullptr) > 0 && _wcsicmp(fa, fb) == 0;
}

long read_some(int fd, char *buffer, std::size_t size)
{
    return _read(fd, buffer, unsigned(size));
}

int read_whole(char const *path, char *buffer, std::size_t size, std::size_t *got)
{
    *got = 0;
    int err = 0;
    int const fd = open_regular(path, &err);
    if (fd < 0)
        return err;
    err = read_all(fd, buffer, size, got);
    _close(fd);
    return err;
}

namespace {

// What the name leads to: 0 for a folder, ENOTDIR for another file, or
// the error of looking.
int folder_state(wchar_t const *wide)
{
    DWORD const attributes = GetFileAttributesW(wide);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return errno_of(GetLastError());
    return attributes & FILE_ATTRIBUTE_DIRECTORY ? 0 : ENOTDIR;
}

} // namespace

namespace {

void remove_made_wide(wchar_t *wide, int made);

// Removes the `count` folders made of the first `end` characters of `wide`.
void remove_made_part(wchar_t const *wide, std::size_t end, int count)
{
    static wchar_t part[path_max];
    if (count <= 0)
        return;
    std::wmemcpy(part, wide, end);
    part[end] = L'\0';
    remove_made_wide(part, count);
}

} // namespace

int make_folders(char const *path, int *made)
{
    if (made != nullptr)
        *made = 0;
    static wchar_t wide[path_max];
    if (!to_wide(path, wide, path_max))
        return ENOENT;
    if (folder_state(wide) == 0)
        return 0;
    // Each folder of the path from the top: the part up to each separator
    // that follows a name (not a drive's colon, nor the start of a UNC
    // path), then the whole path.  One that cannot be made ends it, and the
    // folders made above it go again: they are the lowest levels of the
    // part up to the last one made.
    std::size_t const length = std::wcslen(wide);
    int count = 0;
    std::size_t last = 0;
    for (std::size_t i = 1; i <= length; ++i) {
        bool const separator = i < length && (wide[i] == L'\\' || wide[i] == L'/');
        if (i < length && !(separator && wide[i - 1] != L'\\' && wide[i - 1] != L'/' && wide[i - 1] != L':'))
            continue;
        wchar_t const kept = wide[i];
        wide[i] = L'\0';
        int err = 0;
        if (!CreateDirectoryW(wide, nullptr)) {
            DWORD const code = GetLastError();
            err = code == ERROR_ALREADY_EXISTS || code == ERROR_ACCESS_DENIED ? EEXIST : errno_of(code);
        }
        wide[i] = kept;
        if (err == 0) {
            ++count;
            last = i;
        } else if (err != EEXIST) {
            remove_made_part(wide, last, count);
            return err;
        }
    }
    if (made != nullptr)
        *made = count;
    return folder_state(wide);
}

void remove_made_folders(char const *path, int made)
{
    static wchar_t wide[path_max];
    if (made > 0 && to_wide(path, wide, path_max))
        remove_made_wide(wide, made);
}

namespace {

// Removes the `made` lowest folders of the wide path `wide`, which it cuts.
void remove_made_wide(wchar_t *wide, int made)
{
    for (int level = 0; level < made; ++level) {
        std::size_t n = std::wcslen(wide);
        while (n > 1 && (wide[n - 1] == L'\\' || wide[n - 1] == L'/'))
            wide[--n] = L'\0';
        if (!RemoveDirectoryW(wide))
            return;
        while (n > 0 && wide[n - 1] != L'\\' && wide[n - 1] != L'/' && wide[n - 1] != L':')
            --n;
        while (n > 1 && (wide[n - 1] == L'\\' || wide[n - 1] == L'/'))
            --n;
        if (n == 0 || wide[n - 1] == L':')
            return;
        wide[n] = L'\0';
    }
}

} // namespace

void temporary_folder(char *path, std::size_t size)
{
    static wchar_t wide[MAX_PATH + 1];
    if (GetTempPathW(MAX_PATH + 1, wide) == 0 || !to_narrow(wide, path, size))
        std::snprintf(path, size, ".");
}
