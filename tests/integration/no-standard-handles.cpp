// Windows helper for .ci/foreign-hosts: starts a program without standard
// handles and ends with its exit status (127 when it cannot be started).
//
//   no-standard-handles MODE PROGRAM ARGUMENT...
//
// MODE "null" and "invalid": CreateProcess with STARTF_USESTDHANDLES and all
// three handles NULL or INVALID_HANDLE_VALUE.  MODE "closed": the C
// runtime's own spawn after closing descriptors 0, 1 and 2, which hands the
// child the runtime's table of descriptors with those three marked closed.
// Arguments are quoted as they are passed on; none may hold a '"'.
#include <cstdio>
#include <cstring>

#include <io.h>
#include <process.h>
#include <windows.h>

namespace {

char command_line[32768];
char quoted[64][1024];
char const *spawn_argv[65];

bool quote(char const *arg, char *out, std::size_t size)
{
    if (std::strchr(arg, '"') != nullptr || std::strlen(arg) + 3 > size)
        return false;
    std::snprintf(out, size, "\"%s\"", arg);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3 || argc - 2 > 64) {
        std::fprintf(stderr, "usage: no-standard-handles null|invalid|closed PROGRAM ARGUMENT...\n");
        return 127;
    }
    for (int i = 2; i < argc; ++i) {
        if (!quote(argv[i], quoted[i - 2], sizeof quoted[i - 2])) {
            std::fprintf(stderr, "no-standard-handles: cannot pass on %s\n", argv[i]);
            return 127;
        }
        spawn_argv[i - 2] = quoted[i - 2];
        if (std::strlen(command_line) + std::strlen(quoted[i - 2]) + 2 > sizeof command_line)
            return 127;
        std::strcat(command_line, quoted[i - 2]);
        std::strcat(command_line, " ");
    }

    if (std::strcmp(argv[1], "closed") == 0) {
        _close(0);
        _close(1);
        _close(2);
        intptr_t const status = _spawnv(_P_WAIT, argv[2], spawn_argv);
        return status == -1 ? 127 : static_cast<int>(status);
    }

    HANDLE handle;
    if (std::strcmp(argv[1], "null") == 0)
        handle = nullptr;
    else if (std::strcmp(argv[1], "invalid") == 0)
        handle = INVALID_HANDLE_VALUE;
    else
        return 127;
    STARTUPINFOA startup;
    std::memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = handle;
    startup.hStdOutput = handle;
    startup.hStdError = handle;
    PROCESS_INFORMATION process;
    if (!CreateProcessA(nullptr, command_line, nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr,
                        &startup, &process))
        return 127;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 127;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(status);
}
