// This process and its children on Windows: the narrow arguments converted
// for the wide calls and quoted as the C runtime reads them back (win32.h).
#include "processes.h"
#include "files.h"
#include "signals.h"
#include "win32.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include <fcntl.h>
#include <io.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace {

// The running child's handle, set and cleared within held moments: the
// console's handler, on its own thread, reads it once it holds the moment
// for good, so it never meets a handle that run_child has closed.
HANDLE volatile child = nullptr;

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

// Reads the child's standard error from `pipe` into `capture` until the
// child `process` ends: to the pipe's end, or, where a process of the
// child's holds the pipe open after it, to what the child left in it.
void read_capture(HANDLE pipe, HANDLE process, char *capture, std::size_t size)
{
    std::size_t n = 0;
    bool ended = false;
    for (;;) {
        DWORD available = 0;
        if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr))
            break;
        if (available == 0) {
            if (ended)
                break;
            ended = WaitForSingleObject(process, 20) == WAIT_OBJECT_0;
            continue;
        }
        char spare[512];
        bool const room = n + 1 < size;
        DWORD const want = room ? DWORD(size - 1 - n) : DWORD(sizeof spare);
        DWORD r = 0;
        if (!ReadFile(pipe, room ? capture + n : spare, want < available ? want : available, &r, nullptr) || r == 0)
            break;
        if (room)
            n += r;
    }
    capture[n] = '\0';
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

std::uint64_t seed_of_run()
{
    std::uint64_t seed = GetTickCount64() ^ (static_cast<std::uint64_t>(GetCurrentProcessId()) << 32);
    LARGE_INTEGER counter;
    if (QueryPerformanceCounter(&counter))
        seed ^= static_cast<std::uint64_t>(counter.QuadPart);
    return seed;
}

child_end run_child(char const *const *argv, bool search, char *capture, std::size_t size)
{
    static wchar_t line[32768];
    static wchar_t wide[path_max];
    static wchar_t application[path_max];
    child_end end {child_end::not_started, 0};
    if (capture != nullptr)
        capture[0] = '\0';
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
    hold_signals();
    BOOL const started = CreateProcessW(named, line, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &process);
    DWORD const error = started ? 0 : GetLastError();
    if (started)
        child = process.hProcess;
    let_signals();
    if (started)
        CloseHandle(process.hThread);
    if (capture != nullptr) {
        CloseHandle(write_end);
        if (null_in != INVALID_HANDLE_VALUE)
            CloseHandle(null_in);
        if (null_out != INVALID_HANDLE_VALUE)
            CloseHandle(null_out);
        if (started)
            read_capture(read_end, process.hProcess, capture, size);
        CloseHandle(read_end);
    }
    if (!started) {
        end.value = unsigned(errno_of(error));
        return end;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    hold_signals();
    child = nullptr;
    let_signals();
    CloseHandle(process.hProcess);
    // An exception's code (0xC0000005 and the like) is no exit status.
    end.how = code >= 0xC0000000u ? child_end::signalled : child_end::exited;
    end.value = code;
    return end;
}

// Called by the console's handler once it holds the moment for good: the
// handle is still open (see `child`).
void stop_child()
{
    HANDLE const h = child;
    if (h == nullptr)
        return;
    TerminateProcess(h, 1);
    WaitForSingleObject(h, DWORD(stop_grace_ms));
}

void name_of_end(unsigned long value, char *name, std::size_t size)
{
    std::snprintf(name, size, "exception 0x%08lX", value);
}
