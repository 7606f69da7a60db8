// desgen-fragments' system side on Windows.  Names are the C runtime's
// narrow strings in the code page of the file functions, converted for the
// wide calls as the output writer converts them.
#include "system.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

bool const text_has_crlf = true;
char const program_suffix[] = ".exe";

namespace {

UINT code_page()
{
    return AreFileApisANSI() ? CP_ACP : CP_OEMCP;
}

bool to_wide(char const *from, wchar_t *to, std::size_t size)
{
    return MultiByteToWideChar(code_page(), MB_ERR_INVALID_CHARS, from, -1, to, int(size)) != 0;
}

bool to_narrow(wchar_t const *from, char *to, std::size_t size)
{
    return WideCharToMultiByte(code_page(), 0, from, -1, to, int(size), nullptr, nullptr) != 0;
}

int errno_of(DWORD code)
{
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_WRITE_PROTECT:
        return EACCES;
    case ERROR_BAD_EXE_FORMAT:
        return ENOEXEC;
    default:
        return EINVAL;
    }
}

// The staging folder while it exists, and the lock file's handle, opened
// without sharing: the system closes it when the process ends, however.
wchar_t staging_path[path_max];
volatile LONG staging_made = 0;
HANDLE lock = INVALID_HANDLE_VALUE;
// The running child.
HANDLE volatile child = nullptr;

// Removes the files in `folder` and the folder.
void remove_tree(wchar_t const *folder)
{
    static wchar_t pattern[path_max];
    static wchar_t file[path_max];
    if (_snwprintf(pattern, path_max, L"%ls\\*", folder) < 0)
        return;
    WIN32_FIND_DATAW found;
    HANDLE const search = FindFirstFileW(pattern, &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if (std::wcscmp(found.cFileName, L".") != 0 && std::wcscmp(found.cFileName, L"..") != 0 &&
                _snwprintf(file, path_max, L"%ls\\%ls", folder, found.cFileName) >= 0)
                DeleteFileW(file);
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    RemoveDirectoryW(folder);
}

// One argument as the C runtime's command-line parser reads it back.
bool append_quoted(wchar_t *line, std::size_t size, std::size_t *at, wchar_t const *arg)
{
    auto put = [&](wchar_t c) {
        if (*at + 1 >= size)
            return false;
        line[(*at)++] = c;
        return true;
    };
    if (*at > 0 && !put(L' '))
        return false;
    bool const plain = arg[0] != L'\0' && std::wcspbrk(arg, L" \t\n\v\"") == nullptr;
    if (plain) {
        for (wchar_t const *p = arg; *p != L'\0'; ++p) {
            if (!put(*p))
                return false;
        }
        line[*at] = L'\0';
        return true;
    }
    if (!put(L'"'))
        return false;
    for (wchar_t const *p = arg;; ++p) {
        std::size_t backslashes = 0;
        while (*p == L'\\') {
            ++backslashes;
            ++p;
        }
        // Backslashes before a quote or the closing quote are doubled.
        std::size_t const n = *p == L'\0' || *p == L'"' ? 2 * backslashes : backslashes;
        for (std::size_t i = 0; i < n; ++i) {
            if (!put(L'\\'))
                return false;
        }
        if (*p == L'\0')
            break;
        if (*p == L'"' && !put(L'\\'))
            return false;
        if (!put(*p))
            return false;
    }
    if (!put(L'"'))
        return false;
    line[*at] = L'\0';
    return true;
}

} // namespace

bool is_separator(char c)
{
    return c == '/' || c == '\\' || c == ':';
}

bool own_path(char const *, char *path, std::size_t size)
{
    static wchar_t wide[path_max];
    DWORD const n = GetModuleFileNameW(nullptr, wide, DWORD(path_max));
    return n > 0 && n < path_max && to_narrow(wide, path, size);
}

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
    HANDLE const h = CreateFileW(wide, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return file_kind::unreadable;
    DWORD n = 0;
    BOOL const ok = ReadFile(h, head, DWORD(size), &n, nullptr);
    CloseHandle(h);
    if (!ok)
        return file_kind::unreadable;
    *got = n;
    return file_kind::file;
}

bool same_file(char const *a, char const *b)
{
    static wchar_t wa[path_max], wb[path_max], fa[path_max], fb[path_max];
    return to_wide(a, wa, path_max) && to_wide(b, wb, path_max) &&
           GetFullPathNameW(wa, DWORD(path_max), fa, nullptr) > 0 &&
           GetFullPathNameW(wb, DWORD(path_max), fb, nullptr) > 0 && _wcsicmp(fa, fb) == 0;
}

int read_whole(char const *path, char *buffer, std::size_t size, std::size_t *got)
{
    static wchar_t wide[path_max];
    if (!to_wide(path, wide, path_max))
        return ENOENT;
    HANDLE const h = CreateFileW(wide, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return errno_of(GetLastError());
    std::size_t n = 0;
    int err = 0;
    for (;;) {
        char spare;
        DWORD r = 0;
        if (!ReadFile(h, n < size ? buffer + n : &spare, n < size ? DWORD(size - n) : 1, &r, nullptr)) {
            err = errno_of(GetLastError());
            break;
        }
        if (r == 0)
            break;
        if (n >= size) {
            err = EFBIG;
            break;
        }
        n += r;
    }
    CloseHandle(h);
    *got = n;
    return err;
}

int make_folders(char const *path)
{
    static wchar_t wide[path_max];
    if (!to_wide(path, wide, path_max))
        return ENOENT;
    DWORD const attributes = GetFileAttributesW(wide);
    if (attributes != INVALID_FILE_ATTRIBUTES)
        return attributes & FILE_ATTRIBUTE_DIRECTORY ? 0 : ENOTDIR;
    char parent[path_max];
    if (std::snprintf(parent, sizeof parent, "%s", path) >= int(sizeof parent))
        return ENAMETOOLONG;
    std::size_t n = std::strlen(parent);
    while (n > 0 && is_separator(parent[n - 1]))
        parent[--n] = '\0';
    while (n > 0 && !is_separator(parent[n - 1]))
        --n;
    if (n > 1 && parent[n - 1] != ':') {
        parent[n - 1] = '\0';
        int const err = make_folders(parent);
        if (err != 0)
            return err;
    }
    if (!CreateDirectoryW(wide, nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return errno_of(GetLastError());
    return 0;
}

void temporary_folder(char *path, std::size_t size)
{
    static wchar_t wide[MAX_PATH + 1];
    if (GetTempPathW(MAX_PATH + 1, wide) == 0 || !to_narrow(wide, path, size))
        std::snprintf(path, size, ".");
}

int make_staging(char const *path)
{
    static wchar_t wide_lock[path_max];
    if (!to_wide(path, staging_path, path_max))
        return ENOENT;
    if (!CreateDirectoryW(staging_path, nullptr))
        return GetLastError() == ERROR_ALREADY_EXISTS ? EEXIST : errno_of(GetLastError());
    // The lock: a file in it, open without sharing while the run lives.
    _snwprintf(wide_lock, path_max, L"%ls\\lock", staging_path);
    lock = CreateFileW(wide_lock, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (lock == INVALID_HANDLE_VALUE) {
        RemoveDirectoryW(staging_path);
        return EEXIST;
    }
    staging_made = 1;
    return 0;
}

void remove_staging()
{
    if (InterlockedExchange(&staging_made, 0) == 0)
        return;
    CloseHandle(lock);
    lock = INVALID_HANDLE_VALUE;
    remove_tree(staging_path);
}

void remove_stale_stagings(char const *parent)
{
    static wchar_t folder[path_max], pattern[path_max], found_path[path_max], lock_path[path_max];
    if (!to_wide(parent, folder, path_max) || _snwprintf(pattern, path_max, L"%ls\\.staging.*.tmp", folder) < 0)
        return;
    WIN32_FIND_DATAW found;
    HANDLE const search = FindFirstFileW(pattern, &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
            _snwprintf(found_path, path_max, L"%ls\\%ls", folder, found.cFileName) < 0 ||
            _snwprintf(lock_path, path_max, L"%ls\\lock", found_path) < 0)
            continue;
        // A live run holds its lock file open without sharing.
        HANDLE const h = CreateFileW(lock_path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                     nullptr);
        if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_NOT_FOUND)
            continue;
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
        remove_tree(found_path);
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

child_end run_child(char const *const *argv, bool search, char *capture, std::size_t size)
{
    static wchar_t line[32768];
    static wchar_t wide[path_max];
    static wchar_t application[path_max];
    child_end end {child_end::not_started, 0};
    std::size_t at = 0;
    line[0] = L'\0';
    for (char const *const *p = argv; *p != nullptr; ++p) {
        if (!to_wide(*p, wide, path_max) || !append_quoted(line, sizeof line / sizeof line[0], &at, wide)) {
            end.value = E2BIG;
            return end;
        }
    }
    // A program named by its path runs as that file; the first word of an
    // emulator is searched for as the system searches.
    wchar_t const *named = nullptr;
    if (!search) {
        if (!to_wide(argv[0], application, path_max)) {
            end.value = ENOENT;
            return end;
        }
        named = application;
    }
    HANDLE read_end = nullptr, write_end = nullptr, null_in = INVALID_HANDLE_VALUE, null_out = INVALID_HANDLE_VALUE;
    STARTUPINFOW start {};
    start.cb = sizeof start;
    if (capture != nullptr) {
        SECURITY_ATTRIBUTES inherit {sizeof inherit, nullptr, TRUE};
        if (!CreatePipe(&read_end, &write_end, &inherit, 0)) {
            end.value = unsigned(errno_of(GetLastError()));
            return end;
        }
        SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
        null_in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                              nullptr);
        null_out = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                               0, nullptr);
        start.dwFlags = STARTF_USESTDHANDLES;
        start.hStdInput = null_in;
        start.hStdOutput = null_out;
        start.hStdError = write_end;
    }
    PROCESS_INFORMATION process {};
    BOOL const started = CreateProcessW(named, line, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &process);
    DWORD const error = started ? 0 : GetLastError();
    if (started) {
        child = process.hProcess;
        CloseHandle(process.hThread);
    }
    if (capture != nullptr) {
        CloseHandle(write_end);
        if (null_in != INVALID_HANDLE_VALUE)
            CloseHandle(null_in);
        if (null_out != INVALID_HANDLE_VALUE)
            CloseHandle(null_out);
        std::size_t n = 0;
        for (;;) {
            char spare[512];
            DWORD r = 0;
            bool const room = n + 1 < size;
            if (!ReadFile(read_end, room ? capture + n : spare, room ? DWORD(size - 1 - n) : DWORD(sizeof spare), &r,
                          nullptr) ||
                r == 0)
                break;
            if (room)
                n += r;
        }
        capture[n] = '\0';
        CloseHandle(read_end);
    }
    if (!started) {
        end.value = unsigned(errno_of(error));
        return end;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    child = nullptr;
    CloseHandle(process.hProcess);
    // An exception's code (0xC0000005 and the like) is no exit status.
    end.how = code >= 0xC0000000u ? child_end::signalled : child_end::exited;
    end.value = code;
    return end;
}

void stop_child()
{
    HANDLE const h = child;
    if (h == nullptr)
        return;
    TerminateProcess(h, 1);
    WaitForSingleObject(h, INFINITE);
}

void name_of_end(unsigned long value, char *name, std::size_t size)
{
    std::snprintf(name, size, "exception 0x%08lX", value);
}
