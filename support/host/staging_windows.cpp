// Staging folders on Windows: the narrow names converted for the wide
// calls (win32.h).
#include "staging.h"
#include "files.h"
#include "temporary_name.h"
#include "win32.h"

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

namespace {

// The staging folder while it exists, and the lock file's handle, opened
// without sharing: the system closes it when the process ends, however.
wchar_t staging_path[path_max];
char staging_letters[temporary_letters + 1];
volatile LONG staging_made = 0;
HANDLE lock = INVALID_HANDLE_VALUE;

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

} // namespace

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
    if (!is_temporary_name(path + folder_length(path), "staging", staging_letters))
        staging_letters[0] = '\0';
    staging_made = 1;
    return 0;
}

char const *staging_id()
{
    return staging_made != 0 && staging_letters[0] != '\0' ? staging_letters : nullptr;
}

// No walk of the owners: Windows' folders carry ACLs, not owners and mode
// bits, and desgen-fragments(1) says so.
bool safe_for_staging(char const *folder, char *resolved, char *failing, char *why, std::size_t why_size)
{
    std::snprintf(failing, path_max, "%s", folder);
    std::snprintf(why, why_size, "has too long a path");
    return std::snprintf(resolved, path_max, "%s", folder) < int(path_max);
}

// No check of the path against a handle of the folder.
bool staging_intact()
{
    return staging_made != 0;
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
    static char narrow[path_max];
    if (!to_wide(parent, folder, path_max) || _snwprintf(pattern, path_max, L"%ls\\.staging.*.tmp", folder) < 0)
        return;
    WIN32_FIND_DATAW found;
    HANDLE const search = FindFirstFileW(pattern, &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !to_narrow(found.cFileName, narrow, path_max) ||
            !is_temporary_name(narrow, "staging") ||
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

namespace {

// Whether a live run holds the staging folder of `letters` in one of the
// `places`: its lock file open without sharing, or one that cannot be told
// about.
bool held_anywhere(char const *letters, char const *const *places, int place_count)
{
    static char narrow[path_max];
    static wchar_t wide[path_max];
    for (int i = 0; i < place_count; ++i) {
        if (std::snprintf(narrow, path_max, "%s\\.staging.%s.tmp\\lock", places[i], letters) >= int(path_max) ||
            !to_wide(narrow, wide, path_max))
            return true;
        HANDLE const h = CreateFileW(wide, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
            continue;
        }
        DWORD const err = GetLastError();
        if (err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND)
            return true;
    }
    return false;
}

} // namespace

void remove_stale_new_files(char const *folder, char const *const *outputs, int count,
                            char const *const *places, int place_count)
{
    static wchar_t wide_folder[path_max], pattern[path_max], found_path[path_max];
    static char narrow[path_max];
    if (!to_wide(folder, wide_folder, path_max) || _snwprintf(pattern, path_max, L"%ls\\.*.tmp", wide_folder) < 0)
        return;
    WIN32_FIND_DATAW found;
    HANDLE const search = FindFirstFileW(pattern, &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        char letters[temporary_letters + 1];
        bool named = false;
        if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
            to_narrow(found.cFileName, narrow, path_max)) {
            for (int i = 0; i < count && !named; ++i)
                named = is_temporary_name(narrow, outputs[i], letters);
        }
        if (named && !held_anywhere(letters, places, place_count) &&
            _snwprintf(found_path, path_max, L"%ls\\%ls", wide_folder, found.cFileName) >= 0)
            DeleteFileW(found_path);
    } while (FindNextFileW(search, &found));
    FindClose(search);
}
