// The error table and the conversions of the Windows files.
#include "win32.h"

#include <cerrno>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

// The codes that creating, reading, renaming and removing files, folders
// and processes meet.
int errno_of(unsigned long code)
{
    static struct {
        DWORD code;
        int err;
    } const errors[] = {
        {ERROR_FILE_NOT_FOUND, ENOENT},       {ERROR_PATH_NOT_FOUND, ENOENT},
        {ERROR_BAD_NETPATH, ENOENT},          {ERROR_FILENAME_EXCED_RANGE, ENOENT},
        {ERROR_INVALID_DRIVE, ENOENT},        {ERROR_BAD_PATHNAME, ENOENT},
        {ERROR_TOO_MANY_OPEN_FILES, EMFILE},  {ERROR_ACCESS_DENIED, EACCES},
        {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},    {ERROR_OUTOFMEMORY, ENOMEM},
        {ERROR_NOT_SAME_DEVICE, EXDEV},       {ERROR_FILE_EXISTS, EEXIST},
        {ERROR_ALREADY_EXISTS, EEXIST},       {ERROR_DIR_NOT_EMPTY, ENOTEMPTY},
        {ERROR_DISK_FULL, ENOSPC},            {ERROR_HANDLE_DISK_FULL, ENOSPC},
        {ERROR_BAD_EXE_FORMAT, ENOEXEC},      {ERROR_EXE_MACHINE_TYPE_MISMATCH, ENOEXEC},
        {ERROR_BROKEN_PIPE, EPIPE},           {ERROR_NO_DATA, EPIPE},
        {ERROR_DIRECTORY, ENOTDIR},
    };
    for (auto const &e : errors) {
        if (e.code == code)
            return e.err;
    }
    // The write-protect, sharing and lock errors.
    return code >= ERROR_WRITE_PROTECT && code <= ERROR_SHARING_BUFFER_EXCEEDED ? EACCES : EINVAL;
}

namespace {

UINT code_page()
{
    return AreFileApisANSI() ? CP_ACP : CP_OEMCP;
}

} // namespace

bool to_wide(char const *from, wchar_t *to, std::size_t size)
{
    return MultiByteToWideChar(code_page(), MB_ERR_INVALID_CHARS, from, -1, to, int(size)) != 0;
}

bool to_narrow(wchar_t const *from, char *to, std::size_t size)
{
    return WideCharToMultiByte(code_page(), 0, from, -1, to, int(size), nullptr, nullptr) != 0;
}
