// What desgen-fragments (main.cpp, which holds the policy) asks of the
// system, one implementation per kind of host: system_posix.cpp,
// system_windows.cpp.  Paths are the C runtime's narrow strings.  A call
// that fails returns the error number (errno's kind), 0 on success.
#ifndef DESGEN_FRAGMENTS_SYSTEM_H
#define DESGEN_FRAGMENTS_SYSTEM_H

#include <cstddef>

// The longest path handled, terminator included.
constexpr std::size_t path_max = 32768;

// Whether the generators write their text with CR LF line ends, which the
// digests count as LF (Windows).
extern bool const text_has_crlf;
// What a program's file name ends in here ("" or ".exe").
extern char const program_suffix[];
// Whether c separates the folders of a path here.
bool is_separator(char c);

// The path the system started this program by (argv0 as a fallback), in
// `path`; false where it has none.
bool own_path(char const *argv0, char *path, std::size_t size);

enum class file_kind { missing, folder, file, unreadable };
// What `path` is, followed through links; for a file, up to `size` of its
// first bytes go into `head`, their number into *got.
file_kind look_at(char const *path, unsigned char *head, std::size_t size, std::size_t *got);

// Whether both paths lead to one file.
bool same_file(char const *a, char const *b);

// Reads the whole file into `buffer`; EFBIG when it holds more than `size`.
int read_whole(char const *path, char *buffer, std::size_t size, std::size_t *got);
// Makes `path` and each missing folder above it.
int make_folders(char const *path);
// The system's folder for temporary files.
void temporary_folder(char *path, std::size_t size);

// Makes the folder `path` as the run's own staging folder, exclusively,
// and marks it as live while this process exists by a lock that the system
// drops when the process ends, however it ends.  EEXIST where the name is
// taken (or the folder was taken for a stale one before it was locked).
// One per process.
int make_staging(char const *path);
// Removes every file in the staging folder and the folder; async-signal-
// safe, and harmless when there is none or it is gone.
void remove_staging();
// Removes the staging folders in `parent` that no live run holds, as far
// as this user may: another user's or a live run's are left alone.
void remove_stale_stagings(char const *parent);

// How a child ended.
struct child_end {
    enum { exited, signalled, not_started } how;
    unsigned long value;   // the status, the signal or exception, the error number
};
// Runs argv[0] (found on PATH when `search`) with argv and waits for it,
// its standard input and output those of this process; with `capture`, its
// standard input and output go to the null device and up to `size` - 1
// bytes of its standard error go into `capture`, terminated.  The child is
// recorded before any signal that stop_child() handles can arrive.
child_end run_child(char const *const *argv, bool search, char *capture, std::size_t size);
// Stops the running child, if any, and waits for it; async-signal-safe.
void stop_child();
// The name of a signal or exception that ended a child ("SIGKILL").
void name_of_end(unsigned long value, char *name, std::size_t size);

#endif
