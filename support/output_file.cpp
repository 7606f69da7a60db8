// How the output is written, on every kind of host: when it is replaced and
// when written in place, the new file's name and its retries, putting the
// text in place or discarding it, the write in place of a complete text,
// and the moments that no ending signal may split.  What differs by system
// is behind the host layer: replace.h, signals.h and files.h.
#include "output_file.h"
#include "files.h"
#include "replace.h"
#include "signals.h"
#include "temporary_name.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>

namespace {

// The replacement whose new file exists and is not yet in place or removed:
// the one that a signal must clean up.  Set and cleared only while the
// ending signals are held, so that the handler sees a file that exists.
output_file *volatile pending = nullptr;
void (*volatile cleanup_routine)(int) = nullptr;
bool signals_caught = false;

// The text of an output written in place, held whole before the first
// write: every generated file and fragment fits many times over.
char held[1 << 20];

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

// A signal that ends the run removes the new file, lets the program's own
// routine clean up, then ends the process as the signal would have.
void end_by_signal(int sig)
{
    if (defer_signal(sig))
        return;
    if (output_file *const out = pending)
        remove_new(&out->target, out->new_name);
    if (void (*const cleanup)(int) = cleanup_routine)
        cleanup(sig);
    end_by(sig);
}

// Creates the new file `name` of the replacement in `context` (a new_file)
// and records it within one held moment, so that the handler of a signal
// sees a file that exists.
struct new_file {
    output_file *out;
    int fd;
};
int create_and_record(char const *name, void *context)
{
    auto *const fresh = static_cast<new_file *>(context);
    hold_signals();
    fresh->fd = create_new(&fresh->out->target, name);
    int const err = fresh->fd < 0 ? errno : 0;
    if (fresh->fd >= 0)
        pending = fresh->out;
    let_signals();
    return err;
}

// Creates the new file beside the output, named ".NAME.XXXXXX.tmp" with the
// six `letters` where given, else, or where that name is taken, six random
// letters and digits, drawing again while the name is taken; returns its
// descriptor, or -1 with errno set.
int create_temporary(output_file *out, char const *output, std::size_t folder, char const *letters)
{
    new_file fresh {out, -1};
    int err = EEXIST;
    if (letters != nullptr)
        err = temporary_name_with(out->new_name, sizeof out->new_name, output, folder, letters)
                  ? create_and_record(out->new_name, &fresh)
                  : ENAMETOOLONG;
    if (err == EEXIST)
        err = make_fresh(out->new_name, sizeof out->new_name, output, folder, create_and_record, &fresh);
    if (err != 0) {
        errno = err;
        return -1;
    }
    return fresh.fd;
}

// Removes the new file of `out`, if any, and forgets it, in one held moment.
void remove_pending(output_file *out)
{
    if (pending != out)
        return;
    hold_signals();
    remove_new(&out->target, out->new_name);
    pending = nullptr;
    let_signals();
}

// Writes `size` bytes of `text` over the output in place, within one held
// moment: room for them is set aside first, so that the first byte changes
// only once the whole text fits, then they are written from the start and
// the file cut to their length.  Where the file system cannot set room
// aside, the text is written all the same.  Returns 0 or the error number
// of the first failure.
int write_in_place(output_file const *out, char const *text, std::size_t size)
{
    hold_signals();
    int const fd = open_target(&out->target);
    int err = fd < 0 ? errno : 0;
    long long grown_from = -1;
    if (err == 0 && size > 0) {
        err = reserve(fd, size, &grown_from);
        if (err == ENOTSUP)
            err = 0;
    }
    for (std::size_t done = 0; err == 0 && done < size;) {
        long const w = write_some(fd, text + done, size - done);
        if (w > 0)
            done += static_cast<std::size_t>(w);
        else if (w == 0)
            err = EIO;
        else if (errno != EINTR)
            err = errno;
    }
    if (err == 0 && cut_file(fd, static_cast<long long>(size)) != 0)
        err = errno;
    // Room that grew the file is given back where the text did not go in.
    if (err != 0 && grown_from >= 0)
        cut_file(fd, grown_from);
    if (fd >= 0 && close_file(fd) != 0 && err == 0)
        err = errno;
    let_signals();
    return err;
}

// Reads the whole new file of `out` into `held`; returns its length, or -1
// with errno set.
long read_new_file(output_file const *out)
{
    int const from = open_new_for_reading(&out->target, out->new_name);
    if (from < 0)
        return -1;
    std::size_t n = 0;
    int const err = read_all(from, held, sizeof held, &n);
    close_file(from);
    errno = err;
    return err == 0 ? static_cast<long>(n) : -1;
}

// Writes out what the stream holds and closes it; returns 0 or the error
// number of the first failure, never a stale "success" nor the error that a
// failed write elsewhere left in errno: a write that failed before, whose
// error the stream keeps only as its flag, by the error that stream_on
// kept.  Where the text is held, *length is set to its length.
int close_stream(output_file *out, long *length)
{
    std::FILE *const stream = out->stream;
    out->stream = nullptr;
    errno = 0;
    int err = 0;
    if (std::fflush(stream) != 0 || std::ferror(stream)) {
        int const first = stream_error(&out->target);
        err = first != 0 ? first : errno != 0 ? errno : EIO;
    }
    if (err == 0 && out->plan == output_plan::in_place) {
        *length = held_text(stream, held, sizeof held);
        if (*length < 0)
            err = errno;
    }
    errno = 0;
    if (std::fclose(stream) != 0 && err == 0)
        err = errno != 0 ? errno : EIO;
    return err;
}

// open_output for an output that is a regular file or none yet: the new
// file, or the text held for writing in place.  Returns 0 or the error.
int open_new_or_held(output_file *out, target_kind kind, char const *output, std::size_t folder,
                     char const *letters)
{
    // An existing output must take writes, as it must to be written in
    // place: one that this user may not write is refused with its own error.
    int const existing = kind == target_kind::file ? open_target(&out->target) : -1;
    if (kind == target_kind::file && existing < 0)
        return errno;
    out->plan = existing >= 0 ? output_plan::replace : output_plan::make_new;
    catch_ending_signals();
    int const fd = create_temporary(out, output, folder, letters);
    int err = fd < 0 ? errno : 0;
    if (fd < 0) {
        if (existing >= 0)
            close_file(existing);
        // A folder that takes no new file from this user: an output that
        // does take writes gets the text in place, once it is whole.
        if (existing >= 0 && refused(err)) {
            out->plan = output_plan::in_place;
            out->stream = held_stream(held, sizeof held);
            return out->stream == nullptr ? errno : 0;
        }
        return err;
    }
    if (existing >= 0) {
        err = keep_attributes(fd, existing);
        close_file(existing);
        // What the new file cannot carry stays with the old output, which
        // then gets the complete text in place.
        if (refused(err)) {
            out->plan = output_plan::copy_over;
            err = 0;
        }
    }
    out->stream = err == 0 ? stream_on(&out->target, fd) : nullptr;
    if (out->stream == nullptr) {
        if (err == 0)
            err = errno;
        close_file(fd);
        remove_pending(out);
    }
    return err;
}

// commit_output, but for giving back the target.
int put_in_place(output_file *out)
{
    long length = 0;
    int err = close_stream(out, &length);
    if (err != 0 || out->plan == output_plan::as_named) {
        remove_pending(out);
        return err;
    }
    if (out->plan == output_plan::in_place)
        return write_in_place(out, held, static_cast<std::size_t>(length));
    if (out->plan != output_plan::copy_over) {
        hold_signals();
        err = replace_target(&out->target, out->new_name);
        if (err == 0)
            pending = nullptr;
        let_signals();
        // A folder that lets this user make files but not replace the
        // output (a sticky one holding another user's file), or a
        // bind-mounted output: it gets the text in place.
        if (err == 0 || out->plan == output_plan::make_new || !refused(err)) {
            remove_pending(out);
            return err;
        }
    }
    long const n = read_new_file(out);
    err = n < 0 ? errno : write_in_place(out, held, static_cast<std::size_t>(n));
    remove_pending(out);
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

// Held meanwhile, so that none acts while one that was ignored is caught:
// one that came then is raised once its SIG_IGN is back.
void catch_ending_signals()
{
    if (signals_caught)
        return;
    signals_caught = true;
    hold_signals();
    for (int i = 0; i < ending_signal_count; ++i)
        catch_signal(ending_signals[i], end_by_signal);
    let_signals();
}

void on_ending_signal(void (*cleanup)(int sig))
{
    cleanup_routine = cleanup;
    catch_ending_signals();
}

std::FILE *open_output(output_file *out, char const *filename, char const *letters, output_kinds kinds)
{
    out->stream = nullptr;
    out->plan = output_plan::as_named;
    target_kind kind = target_kind::none;
    char const *output = nullptr;
    std::size_t folder = 0;
    int err = find_target(&out->target, filename, &kind, &output, &folder);
    bool const as_named = kind == target_kind::folder || kind == target_kind::other;
    if (err == 0 && as_named && kinds == output_kinds::regular_only) {
        err = kind == target_kind::folder ? EISDIR : ENOTSUP;
    } else if (err == 0 && as_named) {
        out->stream = open_as_named(&out->target, filename);
        err = out->stream == nullptr ? errno : 0;
    } else if (err == 0) {
        err = open_new_or_held(out, kind, output, folder, letters);
    }
    if (err != 0) {
        close_target(&out->target);
        errno = err;
    }
    return out->stream;
}

int commit_output(output_file *out)
{
    int const err = put_in_place(out);
    close_target(&out->target);
    return err;
}

void discard_output(output_file *out)
{
    if (out->stream != nullptr)
        std::fclose(out->stream);
    out->stream = nullptr;
    remove_pending(out);
    close_target(&out->target);
}
