// Files and paths as the host names them: looking at a file, reading one
// whole, making folders, and the one rule for the folder part of a path.
// files_posix.cpp and files_windows.cpp.  Paths are the C runtime's narrow
// strings; a call that fails returns the error number (errno's kind), 0 on
// success.
#ifndef DESGEN_HOST_FILES_H
#define DESGEN_HOST_FILES_H

#include <cstddef>

// The longest path handled, terminator included.
constexpr std::size_t path_max = 32768;

// Whether the generators write their text with CR LF line ends, which the
// digests count as LF (Windows).
extern bool const text_has_crlf;
// What a program's file name ends in here ("" or ".exe").
extern char const program_suffix[];

// The length of the folder part of `path`, its last separator included (0
// for a plain name): up to the last '/' on POSIX systems; up to the last
// '\' or '/', or a drive's colon, on Windows.
std::size_t folder_length(char const *path);

// `folder` and `name` as one path in `to` (path_max bytes), a separator
// between them where `folder` ends in none; false where it does not fit.
bool join_path(char *to, char const *folder, char const *name);

// The path the system started this program by (argv0 as a fallback), in
// `path`; false where it has none.
bool own_path(char const *argv0, char *path, std::size_t size);

// `path` as an absolute path in `to`, from the working folder where it is
// relative; false where it does not fit.
bool absolute_path(char const *path, char *to, std::size_t size);

// The file that a command whose first word is `name` starts, as the system
// finds it (on PATH where `name` names no folder), as an absolute path in
// `to`; false where there is none.
bool find_program(char const *name, char *to, std::size_t size);

enum class file_kind { missing, folder, file, other, unreadable };
// What `path` is, followed through links; for a regular file, up to `size`
// of its first bytes go into `head`, their number into *got.  A FIFO, a
// device or a socket is `other`, and is never opened.
file_kind look_at(char const *path, unsigned char *head, std::size_t size, std::size_t *got);

// Whether both paths lead to one file.
bool same_file(char const *a, char const *b);

// Reads the whole regular file `path` into `buffer`, never waiting on a
// FIFO, a device or another process's lock: EFBIG when it holds more than
// `size` bytes, EISDIR for a folder, EINVAL (with *got 0) for any other
// file that is no regular file.
int read_whole(char const *path, char *buffer, std::size_t size, std::size_t *got);

// A plain read of up to `size` bytes of the descriptor `fd`: the count, 0
// at its end, or -1 with errno set.
long read_some(int fd, char *buffer, std::size_t size);

// Reads what the descriptor `fd` holds, to its end, into `buffer`: 0, EFBIG
// when there is more than `size` bytes, or the error; *got the bytes read.
// The one read loop of the host layer: read_whole and the output writer
// both read through it.
int read_all(int fd, char *buffer, std::size_t size, std::size_t *got);

// Makes `path` and each missing folder above it, a level at a time from
// the top, with no recursion; 0 where it is a folder already.  Where
// `made` is given, it is set to the number of folders made: `path` and the
// folders above it, the lowest levels of the path.
int make_folders(char const *path, int *made = nullptr);

// Removes the `made` folders that make_folders(path) made, from the
// deepest up, as far as each is empty.
void remove_made_folders(char const *path, int made);

// The system's folder for temporary files.
void temporary_folder(char *path, std::size_t size);

#endif
