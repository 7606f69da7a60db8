// How the output is written, on every kind of host: when it is replaced and
// when written in place, the new file's name and its retries, putting the
// text in place or discarding it, and the copy in place of a complete text.
// What differs by system is behind platform.h.
#include "output_file.h"
#include "platform.h"
#include "temporary_name.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>

namespace {

// The new file's name as the system calls take it: on Windows a path, up to
// the longest the wide calls take; elsewhere a name in the output's folder.
char temporary[32768];
// Whether `temporary` names a file that this run has made and not yet put in
// place; only then may a signal remove it.  `temporary` is rewritten only
// while this is 0.
volatile std::sig_atomic_t created = 0;
// Whether there is an old output, and whether the complete text is to be
// copied over it in place rather than replace it.
bool had_output = false;
bool copy_over = false;
// The program's own clean-up on an ending signal (on_ending_signal).
void (*volatile ending_cleanup)(int) = nullptr;

// The errors with which the system refuses a replacement that writing in
// place does without: a folder that refuses the new file or the rename for
// permission reasons (EACCES, EPERM), a rename over a mount point (EBUSY: a
// file bind-mounted as containers mount one), an owner, group or attribute
// that the new file cannot be given (EPERM, EACCES, ENOTSUP).  Never a full
// disk, an exceeded quota or too many open files, where writing in place
// could leave a good output torn.
bool refused(int err)
{
    return err == EACCES || err == EPERM || err == EBUSY || err == ENOTSUP;
}

// A signal that ends the run removes the new file, then ends the process as
// the signal would have.
void end_by_signal(int sig)
{
    if (created != 0)
        remove_new(temporary);
    if (ending_cleanup != nullptr)
        ending_cleanup(sig);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// The signals that end a run from a terminal, a job control or a service
// manager; one ignored at start (as nohup ignores SIGHUP) stays ignored.
void catch_ending_signals()
{
    int const signals[] = {
        SIGINT, SIGTERM,
#ifdef SIGHUP
        SIGHUP,
#endif
    };
    for (int const sig : signals) {
        if (std::signal(sig, end_by_signal) == SIG_IGN)
            std::signal(sig, SIG_IGN);
    }
}

// Creates the new file beside the output, named ".NAME.XXXXXX.tmp" with six
// random letters and digits, drawing again while the name is taken; returns
// its descriptor, or -1 with errno set.
int create_temporary(char const *output, std::size_t folder)
{
    std::uint64_t seed = seed_of_run();
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (!temporary_name(temporary, sizeof temporary, output, folder, seed)) {
            errno = ENAMETOOLONG;
            return -1;
        }
        int const fd = create_new(temporary);
        if (fd >= 0) {
            std::atomic_signal_fence(std::memory_order_seq_cst);
            created = 1;
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

// The existing output, emptied, as the stream: the text is written in
// place.  The stream comes first, so that an output is never emptied by a
// run that cannot write it.  On failure the output is closed and errno
// tells why.
std::FILE *in_place(int existing)
{
    std::FILE *stream = stream_on(existing);
    int err = errno;
    if (stream == nullptr) {
        close_file(existing);
    } else {
        if (empty_file(existing) == 0)
            return stream;
        err = errno;
        std::fclose(stream);
    }
    errno = err;
    return nullptr;
}

// Writes the whole new file over the existing output in place; returns 0
// or the error number of the first failure.
int copy_in_place()
{
    int const from = open_new_for_reading(temporary);
    if (from < 0)
        return errno;
    int const to = open_target();
    if (to < 0) {
        int const err = errno;
        close_file(from);
        return err;
    }
    int err = empty_file(to) == 0 ? 0 : errno;
    char buffer[8192];
    while (err == 0) {
        long const n = read_some(from, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno != EINTR)
                err = errno;
            continue;
        }
        for (long done = 0; done < n && err == 0;) {
            long const w = write_some(to, buffer + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno != EINTR)
                err = errno;
            else if (w > 0)
                done += w;
        }
    }
    close_file(from);
    if (close_file(to) != 0 && err == 0)
        err = errno;
    return err;
}

} // namespace

// A trace is a by-product: a reader of it that goes away must cost neither
// the file nor the report of the file's own failure.  With SIGPIPE ignored,
// a write to a pipe that nobody reads fails with EPIPE instead of ending the
// process: a lost trace write is not looked at, and a generated file that is
// such a pipe fails at the close step, which reports it.  With SIGXFSZ
// ignored, a file that would grow past the file size limit fails with EFBIG
// at the close step, which reports it and removes the new file.
void ignore_write_signals()
{
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);
#endif
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

void on_ending_signal(void (*cleanup)(int sig))
{
    ending_cleanup = cleanup;
}

std::FILE *open_output(char const *filename)
{
    target_kind kind = target_kind::none;
    char const *output = nullptr;
    std::size_t folder = 0;
    int err = find_target(filename, &kind, &output, &folder);
    if (err != 0) {
        errno = err;
        return nullptr;
    }
    if (kind == target_kind::other)
        return std::fopen(filename, "w");

    // An existing output must take writes, as it must to be written in
    // place: one that this user may not write is refused with its own error.
    int const existing = kind == target_kind::file ? open_target() : -1;
    if (kind == target_kind::file && existing < 0)
        return nullptr;
    had_output = existing >= 0;
    copy_over = false;
    catch_ending_signals();
    int const fd = create_temporary(output, folder);
    if (fd < 0) {
        err = errno;
        // A folder that takes no new file from this user: an output that
        // does take writes is written in place.
        if (had_output && refused(err))
            return in_place(existing);
        if (had_output)
            close_file(existing);
        errno = err;
        return nullptr;
    }
    if (had_output) {
        err = keep_attributes(fd, existing);
        close_file(existing);
        // What the new file cannot carry stays with the old output, which
        // then gets the complete text in place.
        copy_over = refused(err);
    }
    std::FILE *stream = err == 0 || copy_over ? stream_on(fd) : nullptr;
    if (stream == nullptr) {
        if (err == 0 || copy_over)
            err = errno;
        close_file(fd);
        discard_output();
        errno = err;
    }
    return stream;
}

int commit_output()
{
    if (created == 0)
        return 0;
    int err = 0;
    if (!copy_over) {
        err = replace_target(temporary);
        if (err == 0) {
            created = 0;
            return 0;
        }
    }
    // A folder that lets this user make files but not replace the output (a
    // sticky one holding another user's file), a bind-mounted output, or an
    // output whose owner, group or attributes the new file cannot carry: an
    // output that takes writes gets the text in place.
    if (copy_over || (had_output && refused(err)))
        err = copy_in_place();
    discard_output();
    return err;
}

void discard_output()
{
    if (created != 0)
        remove_new(temporary);
    created = 0;
}
