// The Windows host layer's error numbers (errno_of in support/host/win32.cpp):
// a full disk reads as ENOSPC, a missing file as ENOENT, a denied or shared
// one as EACCES, a program of another format as ENOEXEC.  A plain program,
// for Windows only: status 0, or 1 with a line for each code that maps
// wrongly.
#include <cerrno>
#include <cstdio>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "win32.h"

namespace {

struct {
    char const *name;
    unsigned long code;
    int err;
    char const *err_name;
} const win32_errors_cases[] = {
    {"ERROR_DISK_FULL", ERROR_DISK_FULL, ENOSPC, "ENOSPC"},
    {"ERROR_HANDLE_DISK_FULL", ERROR_HANDLE_DISK_FULL, ENOSPC, "ENOSPC"},
    {"ERROR_FILE_NOT_FOUND", ERROR_FILE_NOT_FOUND, ENOENT, "ENOENT"},
    {"ERROR_PATH_NOT_FOUND", ERROR_PATH_NOT_FOUND, ENOENT, "ENOENT"},
    {"ERROR_ACCESS_DENIED", ERROR_ACCESS_DENIED, EACCES, "EACCES"},
    {"ERROR_SHARING_VIOLATION", ERROR_SHARING_VIOLATION, EACCES, "EACCES"},
    {"ERROR_LOCK_VIOLATION", ERROR_LOCK_VIOLATION, EACCES, "EACCES"},
    {"ERROR_BAD_EXE_FORMAT", ERROR_BAD_EXE_FORMAT, ENOEXEC, "ENOEXEC"},
    {"ERROR_DIR_NOT_EMPTY", ERROR_DIR_NOT_EMPTY, ENOTEMPTY, "ENOTEMPTY"},
};

} // namespace

int main()
{
    int failed = 0;
    for (auto const &c : win32_errors_cases) {
        int const got = errno_of(c.code);
        if (got != c.err) {
            std::printf("errno_of(%s) is %d, not %s (%d)\n", c.name, got, c.err_name, c.err);
            ++failed;
        }
    }
    int const rows = int(sizeof win32_errors_cases / sizeof win32_errors_cases[0]);
    std::printf("errno_of: %d of %d codes wrong\n", failed, rows);
    return failed == 0 ? 0 : 1;
}
