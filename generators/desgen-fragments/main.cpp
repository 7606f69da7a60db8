// desgen-fragments: runs the six generators into a staging folder of the
// run's own, checks each file against its known SHA-256, and puts a
// fragment in place, through the output writer, only when its bytes
// differ; any failure leaves every fragment as it was and says why on one
// "desgen:" line.  See desgen-fragments(1).  Here are the steps of a run
// and their messages; the settings, the digests file, the usage line and
// which programs run here are parts of their own, and the host layer does
// what differs by system.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "depfile.h"
#include "digests.h"
#include "files.h"
#include "output_file.h"
#include "processes.h"
#include "program_kind.h"
#include "settings.h"
#include "sha256.h"
#include "staging.h"
#include "temporary_name.h"
#include "usage_line.h"

#if defined(__GNUC__) || defined(__clang__)
#define DESGEN_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define DESGEN_PRINTF(f, a)
#endif

namespace {

char const usage_text[] =
    "usage: desgen-fragments [OPTION]... [--] DIR\n"
    "       desgen-fragments [OPTION]... --probe\n"
    "Runs the six desgen generators into DIR, checks each file against its known\n"
    "SHA-256, and puts a fragment in place only when its bytes differ.\n"
    "  --schedgen=FILE ... --mixgen=FILE  the generator to run (also SCHEDGEN ...\n"
    "                   MIXGEN; default: the one installed with this one)\n"
    "  --boxgen=FILE --paritygen=FILE --entrygen=FILE --tailgen=FILE\n"
    "  --digests=FILE   the known digests (also DIGESTS; default: those installed)\n"
    "  --emulator=WORD  a word of the command that starts every generator; repeats\n"
    "  --probe          only check that the six are generators that run here\n"
    "  --stamp=FILE     after a run that succeeded, FILE is made or its time set\n"
    "  --depfile=FILE   and before it, FILE names the files the run read, as make\n"
    "                   reads them, with the stamp as their target\n"
    "  --staging-in=FOLDER  the run's staging folder goes into FOLDER, not DIR\n"
    "  --help           this text\n"
    "  --version        desgen's version\n"
    "An option's value may also follow it as the next argument (--digests FILE).\n"
    "See desgen-fragments(1).\n"
    "Report bugs to: " DESGEN_BUG_REPORTS "\n"
    "desgen home page: <" DESGEN_HOMEPAGE ">\n";

char const version_text[] =
    "desgen-fragments (desgen) " DESGEN_VERSION "\n"
    "Copyright 2026 The desgen authors\n"
    "License ISC: <https://opensource.org/license/isc-license-txt>\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

// The folders that this run made for DIR and the --staging-in folder, which
// a failed run removes again: file-scope, as the handler of an ending
// signal removes them too.
struct made_folders {
    char const *path;
    int count;
};
made_folders made[2];

void remove_made()
{
    for (made_folders const &m : made)
        if (m.path != nullptr)
            remove_made_folders(m.path, m.count);
}

[[noreturn]] void stop()
{
    remove_staging();
    remove_made();
    std::exit(1);
}

// Ends the run with one "desgen:" line.
[[noreturn]] void fail(char const *format, ...) DESGEN_PRINTF(1, 2);
[[noreturn]] void fail(char const *format, ...)
{
    std::va_list args;
    va_start(args, format);
    std::fputs("desgen: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
    stop();
}

// A signal that ends the run, once the output writer's handler has removed
// the writer's new file: the generator that runs stops and is waited for,
// then the run's files go; then the process ends as the signal would.
void clean_up(int)
{
    stop_child();
    remove_staging();
    remove_made();
}

// The errors of this process, not of the program it starts: a program
// that cannot be started for one of them may well run here.
bool is_own_error(unsigned long err)
{
    return err == EMFILE || err == ENFILE || err == ENOMEM || err == EAGAIN || err == E2BIG ||
           err == ENAMETOOLONG;
}

// A run: its settings, and what the steps find.
struct run {
    settings const &s;
    program_kind kinds[generator_count];
    known_digests known;
    // The staging folder; each staged file, read once: the bytes checked
    // are the bytes placed.  A fragment is far smaller than a buffer.
    char staging[path_max];
    char staged[generator_count][1 << 16];
    std::size_t staged_size[generator_count];
    // The fragment in DIR, for the comparison.
    char present[1 << 16];
    // The --depfile text, and the depfile there, for the comparison.
    char depfile[1 << 21];
    std::size_t depfile_size;
    char depfile_present[1 << 21];
};

// The fix that ends a message about generator i.
void print_fix(settings const &s, int i)
{
    if (s.program_origin[i] == origin::option)
        std::fprintf(stderr, "  Install a desgen built for this machine, or give %s a generator that runs here.\n",
                     generators[i].option);
    else
        std::fprintf(stderr, "  Install a desgen built for this machine, or set %s to a generator that runs here.\n",
                     generators[i].variable);
}

[[noreturn]] void refuse(settings const &s, int i, char const *format, ...) DESGEN_PRINTF(3, 4);
[[noreturn]] void refuse(settings const &s, int i, char const *format, ...)
{
    std::va_list args;
    va_start(args, format);
    std::fprintf(stderr, "desgen: the generator %s ", s.programs[i]);
    std::vfprintf(stderr, format, args);
    std::fputc('.', stderr);
    va_end(args);
    print_fix(s, i);
    stop();
}

// The first bytes of this program's own file, for kind_of.
std::size_t own_head(char const *own, unsigned char *head)
{
    std::size_t got = 0;
    if (own[0] == '\0' || look_at(own, head, program_head_size, &got) != file_kind::file)
        return 0;
    return got;
}

// The system shell, a program of this machine also where qemu-user runs
// this one for another (Windows has none).
#ifndef _WIN32
char const system_shell[] = "/bin/sh";
#endif

// Refuses this program itself, `own` whose first bytes are `self`, where
// it was built for another machine and runs here only through an emulator
// that nothing asked for, as binfmt_misc starts one: it would take its
// generators for its own kind.
void check_self(settings const &s, char const *own, unsigned char const *self, std::size_t self_got)
{
    unsigned char shell[program_head_size] = {};
    std::size_t shell_got = 0;
#ifndef _WIN32
    if (look_at(system_shell, shell, sizeof shell, &shell_got) != file_kind::file)
        shell_got = 0;
#endif
    if (!runs_here(self, self_got, shell, shell_got, s.emulator_words > 0))
        fail("desgen-fragments %s was built for another machine and cannot run on this one.  Install a desgen "
             "built for this machine.",
             own);
}

// Refuses generator i where its file is none that can start here; returns
// what it is.
program_kind check_file(settings const &s, int i, unsigned char const *self, std::size_t self_got)
{
    unsigned char head[program_head_size];
    std::size_t got = 0;
    switch (look_at(s.programs[i], head, sizeof head, &got)) {
    case file_kind::missing:
        refuse(s, i, "is missing");
    case file_kind::folder:
        refuse(s, i, "is a folder, not a program");
    case file_kind::other:
        refuse(s, i, "is no regular file, not a program");
    case file_kind::unreadable:
        refuse(s, i, "cannot be read here");
    case file_kind::file:
        break;
    }
    program_kind const k = kind_of(head, got, self, self_got, s.emulator_words > 0);
    if (k == program_kind::empty)
        refuse(s, i, "is an empty file, not a program");
    if (k == program_kind::none)
        refuse(s, i, "is not a program of any machine (nor a script)");
    if (k == program_kind::foreign)
        refuse(s, i, "was built for another machine and cannot run on this one");
    return k;
}

// Starts generator i with `argument` (or none) and waits for it.
child_end run_generator_process(settings const &s, int i, char const *argument, char *capture, std::size_t size)
{
    char const *command[emulator_words_max + 3];
    int n = 0;
    for (int w = 0; w < s.emulator_words; ++w)
        command[n++] = s.emulator[w];
    command[n++] = s.programs[i];
    if (argument != nullptr)
        command[n++] = argument;
    command[n] = nullptr;
    child_end const end = run_child(command, s.emulator_words > 0, capture, size);
    // What stops a start before the generator's own file is looked at.
    if (end.how == child_end::not_started && is_own_error(end.value))
        fail("cannot start %s: %s", s.programs[i], std::strerror(int(end.value)));
    if (end.how == child_end::not_started && s.emulator_words > 0)
        fail("the emulator %s cannot be started: %s", s.emulator[0], std::strerror(int(end.value)));
    return end;
}

// Runs generator i with no arguments, as a generator answers that: status
// 1 and its usage line.  Refuses it when it does not.
void probe(settings const &s, int i, program_kind k)
{
    static char err[4096];
    child_end const end = run_generator_process(s, i, nullptr, err, sizeof err);
    if (end.how == child_end::not_started)
        refuse(s, i, "cannot be started here (%s)", std::strerror(int(end.value)));
    if (end.how == child_end::signalled) {
        char name[64];
        name_of_end(end.value, name, sizeof name);
        refuse(s, i, "cannot be started here: without arguments it was ended by %s", name);
    }
    bool const usage = has_usage_line(err, std::strlen(err));
    if (end.value == 1 && usage)
        return;
    if (end.value >= 126 && end.value <= 127)
        refuse(s, i, "cannot be started here (status %lu)", end.value);
    // What it gave, where a generator gives status 1 and its usage line.
    char gave[96];
    std::snprintf(gave, sizeof gave, usage ? "status %lu with a usage line, not status 1" : "status %lu and no usage line",
                  end.value);
    if (k == program_kind::script)
        refuse(s, i, "is a script that is not a desgen generator: without arguments it gave %s", gave);
    if (k == program_kind::native)
        refuse(s, i, "is no desgen generator: without arguments it gave %s", gave);
    refuse(s, i, "does not run on this machine: without arguments it gave %s, so it may have been built for another machine",
           gave);
}

// Reads the digests file into r.known.
void read_known_digests(run &r)
{
    settings const &s = r.s;
    bool const installed = digests_installed(&s);
    char const *again = installed ? "; install desgen again" : "";
    char const *fix = installed ? "; install desgen again, or set DIGESTS" : "";
    // The digests file is read into the buffer that later holds the
    // fragments in DIR.
    std::size_t got = 0;
    int const err = read_whole(s.digests, r.present, sizeof r.present, &got);
    if (err == ENOENT)
        fail("no %s%s", s.digests, fix);
    if (err == EINVAL)
        fail("the digests %s are no regular file%s", s.digests, again);
    if (err != 0)
        fail("cannot read the digests %s: %s%s", s.digests, std::strerror(err), again);
    digests_reading const reading = read_digests(r.present, got, &r.known);
    if (reading.how == digests_reading::bad_line)
        fail("%s, line %d, is no \"<sha256>  <file>\" line%s", s.digests, reading.line, again);
    if (reading.how == digests_reading::missing) {
        if (installed)
            fail("%s holds no digest of %s; it belongs to desgen: install desgen again", s.digests,
                 generators[reading.fragment].fragment);
        fail("%s holds no digest of %s", s.digests, generators[reading.fragment].fragment);
    }
}

// The text of `bytes` as the digests count it: CR LF read as LF where the
// generators write CR LF.  Returns its length.
std::size_t as_text(char *bytes, std::size_t n)
{
    return text_has_crlf ? crlf_as_lf(bytes, n) : n;
}

// Puts `text` under the name `file` through the output writer, its new
// file named with `letters` where given; 0 or the error number of the
// first failure.
int write_through(char const *file, char const *text, std::size_t size, char const *letters)
{
    // One replacement after another; static, as on Windows it holds two
    // long wide paths.  A fragment's or the depfile's place holds a regular
    // file or nothing: a folder is refused with EISDIR, anything else (a
    // FIFO put there since it was looked at, which an open would wait on)
    // with ENOTSUP.
    static output_file out;
    std::FILE *stream = open_output(&out, file, letters, output_kinds::regular_only);
    if (stream == nullptr)
        return errno;
    errno = 0;
    if (std::fwrite(text, 1, size, stream) != size) {
        int const err = errno != 0 ? errno : EIO;
        discard_output(&out);
        return err;
    }
    return commit_output(&out);
}

// Whether `file` holds the `size` bytes of `text` already, as the digests
// count text, read into `buffer` (`room` bytes); the read's error number in
// *err (EINVAL: no regular file).
bool holds(char const *file, char const *text, std::size_t size, char *buffer, std::size_t room, int *err)
{
    std::size_t have = 0;
    *err = read_whole(file, buffer, room, &have);
    return *err == 0 && as_text(buffer, have) == size && std::memcmp(buffer, text, size) == 0;
}

// Runs generator i into the staging folder, reads its file once and checks
// it.
void run_generator(run &r, int i)
{
    settings const &s = r.s;
    generator const &g = generators[i];
    char file[path_max];
    if (!join_path(file, r.staging, g.fragment))
        fail("the staging folder's path %s is too long", r.staging);
    child_end const end = run_generator_process(s, i, file, nullptr, 0);
    if (end.how == child_end::not_started) {
        probe(s, i, r.kinds[i]);
        fail("cannot start %s: %s", s.programs[i], std::strerror(int(end.value)));
    }
    if (end.how == child_end::signalled) {
        char name[64];
        name_of_end(end.value, name, sizeof name);
        fail("%s was ended by %s while it wrote %s", s.programs[i], name, g.fragment);
    }
    if (end.value != 0) {
        probe(s, i, r.kinds[i]);
        fail("%s failed with status %lu while it wrote %s", s.programs[i], end.value, g.fragment);
    }
    if (!staging_intact())
        fail("the staging folder %s was moved away while %s wrote %s", r.staging, s.programs[i], g.fragment);
    std::size_t got = 0;
    int const err = read_whole(file, r.staged[i], sizeof r.staged[i], &got);
    if (err == ENOENT) {
        probe(s, i, r.kinds[i]);
        fail("%s wrote no %s", s.programs[i], g.fragment);
    }
    if (err == EFBIG)
        fail("%s written by %s is larger than any fragment", g.fragment, s.programs[i]);
    if (err == EINVAL)
        fail("%s written by %s is no regular file", g.fragment, s.programs[i]);
    if (err != 0)
        fail("cannot read %s: %s", file, std::strerror(err));
    r.staged_size[i] = as_text(r.staged[i], got);
    char digest[65];
    sha256_of(r.staged[i], r.staged_size[i], digest);
    if (std::strcmp(digest, r.known.of[i]) != 0)
        fail("%s written by %s differs from the known fragment (sha256 %s, expected %s)", g.fragment,
             s.programs[i], digest, r.known.of[i]);
}

// Puts each checked text in place whose fragment in DIR differs from it.
// On Windows the writer writes it back with CR LF, as the generators do.
void place(run &r)
{
    for (int i = 0; i < generator_count; ++i) {
        char fragment[path_max];
        if (!join_path(fragment, r.s.dir, generators[i].fragment))
            fail("the path of %s in %s is too long", generators[i].fragment, r.s.dir);
        int present = 0;
        if (holds(fragment, r.staged[i], r.staged_size[i], r.present, sizeof r.present, &present))
            continue;
        if (present == EINVAL)
            fail("%s is no regular file; it is left as it was", fragment);
        // A signal meanwhile leaves the fragment with its old bytes or its
        // new ones, and no new file of the writer's.
        int const err = write_through(fragment, r.staged[i], r.staged_size[i], staging_id());
        if (err != 0)
            fail("cannot write %s: %s; it is left as it was", fragment, std::strerror(err));
    }
}

// Makes the staging folder `name` for make_fresh.
int make_staging_named(char const *name, void *)
{
    return make_staging(name);
}

// Makes the run's staging folder in `parent`, named as the output writer
// names its new files, ".staging.XXXXXX.tmp"; 0 or the error number.
int make_staging_in(run &r, char const *parent)
{
    char name[path_max];
    if (!join_path(name, parent, "staging"))
        return ENAMETOOLONG;
    return make_fresh(r.staging, sizeof r.staging, name, std::strlen(name) - std::strlen("staging"),
                      make_staging_named, nullptr);
}

// Makes the run's staging folder in `place`, where only this user can
// redirect it (safe_for_staging), at its path with no links: 0, the error
// number of the making, or -1 where `place` fails that rule.  Else `text`
// says why, naming the place as `what` ("" or "the temporary folder ").
int stage_in(run &r, char const *place, char const *what, char *text, std::size_t size)
{
    static char resolved[path_max], failing[path_max];
    char why[128];
    if (!safe_for_staging(place, resolved, failing, why, sizeof why)) {
        if (std::strcmp(failing, resolved) == 0 || std::strcmp(failing, place) == 0)
            std::snprintf(text, size, "%s%s %s", what, place, why);
        else
            std::snprintf(text, size, "%s%s lies in %s, which %s", what, place, failing, why);
        return -1;
    }
    int const err = make_staging_in(r, resolved);
    if (err != 0)
        std::snprintf(text, size, "%s%s takes no new folder (%s)", what, place, std::strerror(err));
    return err;
}

void make_folder(char const *folder, made_folders *record)
{
    int const err = make_folders(folder, &record->count);
    record->path = folder;
    if (err != 0 && err != EEXIST)
        fail("cannot make the folder %s: %s", folder, std::strerror(err));
}

// The run's staging folder: in DIR (or the --staging-in folder), where it
// takes one that only this user can redirect, else in the system's
// temporary folder, where that does.
void make_staging_folder(run &r)
{
    settings const &s = r.s;
    char const *const parent = s.staging_in != nullptr ? s.staging_in : s.dir;
    make_folder(s.dir, &made[0]);
    if (parent != s.dir)
        make_folder(parent, &made[1]);
    // A killed run's staging folder there goes, wherever this run stages.
    remove_stale_stagings(parent);
    static char here[2 * path_max + 128], there[2 * path_max + 128];
    int const err = stage_in(r, parent, "", here, sizeof here);
    char temporary[path_max];
    temporary_folder(temporary, sizeof temporary);
    if (err != 0) {
        remove_stale_stagings(temporary);
        int const second = stage_in(r, temporary, "the temporary folder ", there, sizeof there);
        if (second > 0 && err > 0)
            fail("cannot make a staging folder in %s (%s) nor in %s (%s)", parent, std::strerror(err), temporary,
                 std::strerror(second));
        if (second != 0)
            fail("no staging folder that only this user can change: %s, and %s", here, there);
    }
    // The output writer's new files in DIR are named after their run's
    // staging folder (place): those of a run killed outright go
    // once no live run holds a staging folder of its letters where this
    // run knows to look: beside DIR, in this run's --staging-in folder and
    // in the temporary folder.
    char const *fragments[generator_count];
    for (int i = 0; i < generator_count; ++i)
        fragments[i] = generators[i].fragment;
    char const *const places[] = {parent, s.dir, temporary};
    remove_stale_new_files(s.dir, fragments, generator_count, places, 3);
}

// The --depfile text, made before the run so that a name it cannot hold
// stops the run before anything is written: the command, the emulator's
// program, the six and the digests, as absolute paths.
void make_depfile_text(run &r, char const *own)
{
    settings const &s = r.s;
    static char paths[generator_count + 3][path_max];
    char const *names[generator_count + 3];
    int n = 0;
    if (own[0] == '\0' || !absolute_path(own, paths[n], path_max))
        fail("the depfile cannot name this command: its path is not known");
    names[n] = paths[n];
    ++n;
    if (s.emulator_words > 0) {
        if (!find_program(s.emulator[0], paths[n], path_max))
            fail("the emulator %s cannot be started: %s", s.emulator[0], std::strerror(ENOENT));
        names[n] = paths[n];
        ++n;
    }
    for (int i = 0; i < generator_count; ++i, ++n) {
        if (!absolute_path(s.programs[i], paths[n], path_max))
            fail("the absolute path of %s is too long", s.programs[i]);
        names[n] = paths[n];
    }
    if (!absolute_path(s.digests, paths[n], path_max))
        fail("the absolute path of %s is too long", s.digests);
    names[n] = paths[n];
    ++n;
    char why[path_max + 128];
    r.depfile_size = format_depfile(s.stamp, names, n, r.depfile, sizeof r.depfile, why, sizeof why);
    if (r.depfile_size == 0)
        fail("%s", why);
}

// Writes the depfile through the output writer where its bytes differ.
void write_depfile(run &r)
{
    char const *depfile = r.s.depfile;
    int present = 0;
    if (holds(depfile, r.depfile, r.depfile_size, r.depfile_present, sizeof r.depfile_present, &present))
        return;
    int const err = write_through(depfile, r.depfile, r.depfile_size, nullptr);
    if (err != 0)
        fail("cannot write the depfile %s: %s", depfile, std::strerror(err));
}

void write_stamp(char const *stamp)
{
    std::FILE *f = std::fopen(stamp, "w");
    if (f == nullptr || std::fclose(f) != 0)
        fail("cannot write the stamp %s: %s", stamp, std::strerror(errno));
}

int print(char const *text)
{
    std::fputs(text, stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

char const *variable(char const *name)
{
    return std::getenv(name);
}

} // namespace

int main(int, char **argv)
{
    open_standard_descriptors();
    ignore_write_signals();
    if (argv[0] == nullptr)
        return 1;
    // The settings, this program's own path and the run's findings: static,
    // as they are far too large for the stack.
    static settings s;
    static char own[path_max];
    char why[path_max + 128];
    switch (read_arguments(argv, &s, why, sizeof why)) {
    case request::help:
        return print(usage_text);
    case request::version:
        return print(version_text);
    case request::misuse:
        std::fprintf(stderr, "desgen: %s; see desgen-fragments --help\n", why);
        return 1;
    case request::run:
    case request::probe:
        break;
    }
    // From here on a signal stops the child that runs and removes the run's
    // files (none yet) before it ends the command.
    on_ending_signal(clean_up);
    if (!own_path(argv[0], own, sizeof own))
        own[0] = '\0';
    if (!fill_defaults(&s, own_layout, own, variable, why, sizeof why))
        fail("%s", why);

    static run r {s, {}, {}, {}, {}, {}, {}, {}, 0, {}};
    unsigned char self[program_head_size];
    std::size_t const self_got = own_head(own, self);
    check_self(s, own, self, self_got);
    for (int i = 0; i < generator_count; ++i)
        r.kinds[i] = check_file(s, i, self, self_got);
    if (s.dir == nullptr) {
        for (int i = 0; i < generator_count; ++i)
            probe(s, i, r.kinds[i]);
        return 0;
    }
    if (s.depfile != nullptr)
        make_depfile_text(r, own);
    read_known_digests(r);
    make_staging_folder(r);
    for (int i = 0; i < generator_count; ++i)
        run_generator(r, i);
    place(r);
    remove_staging();
    if (s.depfile != nullptr)
        write_depfile(r);
    if (s.stamp != nullptr)
        write_stamp(s.stamp);
    return 0;
}
