// Replacing a file: what the output's writer (output_file.cpp) asks of the
// system to put a text under a name, one implementation per kind of host:
// replace_posix.cpp, replace_windows.cpp.  Descriptors are the C runtime's;
// a call that fails returns -1 with errno set, or the error number itself
// where it returns an int error.
#ifndef DESGEN_HOST_REPLACE_H
#define DESGEN_HOST_REPLACE_H

#include <cstddef>
#include <cstdio>

// The output and the new file beside it as the system's calls take them,
// filled by find_target and create_new.
struct system_target {
#ifdef _WIN32
    wchar_t output[32768];  // the output's path
    wchar_t fresh[32768];   // the new file's path, made once by create_new
    unsigned long kept;     // the output's attributes that the new file is given
#else
    int folder;             // a descriptor of the output's folder, or -1
    char output[4096];      // the output's name in that folder
    int stream_fd;          // the descriptor under the stream of stream_on
    int stream_error;       // the error of its first failed write, or 0
#endif
};

// The longest name of a new file that the calls below take, terminator
// included: on Windows a path, elsewhere a name in the output's folder (a
// dot, up to 243 bytes of the output's name, a dot, six letters or digits,
// ".tmp" and the terminator).
#ifdef _WIN32
constexpr std::size_t new_name_max = 32768;
#else
constexpr std::size_t new_name_max = 256;
#endif

// What the output's name leads to, once its links are followed.
enum class target_kind {
    none,    // no file yet: one is made there
    file,    // a regular file, which the new file replaces
    folder,  // a folder, or a name that ends in no file name: opened as named,
             // which the system refuses
    other,   // written in place, as named: no regular file nor folder, a name
             // for an open descriptor
};

// Follows `filename` to the file the text replaces, as far as the system
// itself follows links, into `t`.  Returns 0 and sets *kind, and *output and
// *folder such that temporary_name(..., *output, *folder, ...) names the new
// file as the calls below take it; or the error number for which the output
// cannot be written, as opening it would report it.
int find_target(system_target *t, char const *filename, target_kind *kind, char const **output,
                std::size_t *folder);

// Gives back what find_target took for `t` (a folder's descriptor).
void close_target(system_target *t);

// The target, opened for writing its bytes as they are, never waiting; -1
// with errno set where it cannot be, ENOTSUP where it is no longer a
// regular file.
int open_target(system_target const *t);

// A target of the kind `other`, opened as fopen(filename, "w") opens it, as
// a text stream; nullptr with errno set where it cannot be.
std::FILE *open_as_named(system_target *t, char const *filename);

// Creates the new file `name` exclusively, with the bits that a new output
// gets (0666 less the umask), open for writing as text.
int create_new(system_target *t, char const *name);

// Gives the new file `fd` what the existing output `existing` carries
// (owner, group, permission bits, extended attributes and access ACL, or
// their counterparts); returns 0 or the error number of the failure.
int keep_attributes(int fd, int existing);

// Renames the new file `name` over the target; returns 0 or the error number.
int replace_target(system_target const *t, char const *name);

// Removes the new file `name`; async-signal-safe, and on Windows safe on
// the console's thread while the program runs on.
void remove_new(system_target const *t, char const *name);

// The new file `name`, opened for reading its bytes as they are, even
// where it was given bits that let no one read it, never waiting; ENOTSUP
// where it is no longer a regular file.
int open_new_for_reading(system_target const *t, char const *name);

// Plain descriptor calls, bytes as they are.
long write_some(int fd, char const *buffer, std::size_t size);
int cut_file(int fd, long long size);
int close_file(int fd);

// Sets aside room for `size` bytes from the start of the file `fd`, so that
// writing them cannot fail for want of space.  Returns 0; ENOTSUP where the
// system or file system cannot set room aside; or the error number, ENOSPC
// above all.  *grown_from is the file's size before, where its size grew
// with the room, as where the system's only way grows the file; -1 where
// it did not.
int reserve(int fd, std::size_t size, long long *grown_from);

// A text stream for writing on `fd`, which it then owns, for the target
// `t`; the error number of its first write that fails is kept, for
// stream_error, where the system lets the stream's writes be watched
// (Linux).
std::FILE *stream_on(system_target *t, int fd);

// The error number of the first failed write of the stream that stream_on
// made for `t`, which the stream itself keeps only as a flag; 0 for none,
// or where it is not known.
int stream_error(system_target const *t);

// A text stream that holds what is written to it, up to `size` bytes, until
// held_text; and that text, as bytes, in `buffer` afterwards: its length,
// or -1 with errno set.  The stream is then closed as any other.
std::FILE *held_stream(char *buffer, std::size_t size);
long held_text(std::FILE *stream, char *buffer, std::size_t size);

#endif
