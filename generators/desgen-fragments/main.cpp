// desgen-fragments: runs the six generators into a staging folder of the
// run's own, checks each file against its known SHA-256, and puts a
// fragment in place, through the output writer, only when its bytes
// differ; any failure leaves every fragment as it was and says why on one
// "desgen:" line.  See desgen-fragments(1).  What differs by system is
// behind system.h.
#include <cerrno>
#include <cstdarg>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "output_file.h"
#include "platform.h"
#include "sha256.h"
#include "system.h"
#include "temporary_name.h"

#if defined(__GNUC__) || defined(__clang__)
#define DESGEN_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define DESGEN_PRINTF(f, a)
#endif

namespace {

struct generator {
    char const *tool;
    char const *variable;
    char const *option;   // "--schedgen=", the option that names it
    char const *file;     // the fragment it writes
};
generator const generators[] = {
    {"schedgen", "SCHEDGEN", "--schedgen=", "key_perm.h"},
    {"boxgen", "BOXGEN", "--boxgen=", "s_adj.h"},
    {"paritygen", "PARITYGEN", "--paritygen=", "odd_parity.h"},
    {"entrygen", "ENTRYGEN", "--entrygen=", "ip.inc"},
    {"tailgen", "TAILGEN", "--tailgen=", "fp.inc"},
    {"mixgen", "MIXGEN", "--mixgen=", "p.inc"},
};
constexpr int count = sizeof generators / sizeof generators[0];

// The first bytes of a program of some machine (program_headers.def).
char const *const program_headers[] = {
#define DESGEN_PROGRAM_HEADER(format, bytes) #bytes,
#include "program_headers.def"
#undef DESGEN_PROGRAM_HEADER
};
// Their places in that list, by format (header_elf, ...).
enum header_index {
#define DESGEN_PROGRAM_HEADER(format, bytes) header_##format,
#include "program_headers.def"
#undef DESGEN_PROGRAM_HEADER
};

char const usage_text[] =
    "usage: desgen-fragments [OPTION]... [--] DIR\n"
    "       desgen-fragments [OPTION]... --probe\n"
    "Runs the six desgen generators into DIR, checks each file against its known\n"
    "SHA-256, and puts a fragment in place only when its bytes differ.\n"
    "  --schedgen=FILE ... --mixgen=FILE  the generator to run (also SCHEDGEN ...\n"
    "                   MIXGEN; default: the program beside this one)\n"
    "  --boxgen=FILE --paritygen=FILE --entrygen=FILE --tailgen=FILE\n"
    "  --digests=FILE   the known digests (also DIGESTS; default: those installed)\n"
    "  --emulator=WORD  a word of the command that starts every generator; repeats\n"
    "  --probe          only check that the six are generators that run here\n"
    "  --stamp=FILE     after a run that succeeded, FILE is made or its time set\n"
    "  --staging-in=FOLDER  the run's staging folder goes into FOLDER, not DIR\n"
    "  --help           this text\n"
    "  --version        desgen's version\n"
    "See desgen-fragments(1).\n";

// Where each generator and the digests come from.
enum class origin { beside, variable, option };

char own[path_max];
char programs[count][path_max];
origin program_origin[count];
char digests[path_max];
origin digests_origin = origin::beside;
char installed_digests[path_max];
char const *emulator[64];
int emulator_words = 0;
char const *stamp = nullptr;
char const *staging_in = nullptr;
char const *dir = nullptr;
// DIR as the generators are given it: "./" before a name that starts with
// '-', which they would take for an option.
char dir_path[path_max];

// The digests file and the known digest of each fragment, in it.
char digests_text[1 << 16];
char known[count][65];

// A staged file and the fragment in DIR; a fragment is far smaller.
char staged[1 << 16];
char present[1 << 16];

// The path of the staging folder.
char staging[path_max];

[[noreturn]] void stop()
{
    remove_staging();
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
}

bool join(char *to, char const *folder, char const *name)
{
    std::size_t const n = std::strlen(folder);
    bool const slash = n > 0 && !is_separator(folder[n - 1]);
    return std::snprintf(to, path_max, "%s%s%s", folder, slash ? "/" : "", name) < int(path_max);
}

// The folder part of `file`, separator included, into `to`.
void folder_of(char const *file, char *to)
{
    std::size_t n = 0;
    for (std::size_t i = 0; file[i] != '\0'; ++i) {
        if (is_separator(file[i]))
            n = i + 1;
    }
    std::memcpy(to, file, n);
    to[n] = '\0';
}

// The fix that ends a message about generator i.
void print_fix(int i)
{
    if (program_origin[i] == origin::option)
        std::fprintf(stderr, "  Install a desgen built for this machine, or give %s a generator that runs here.\n",
                     generators[i].option);
    else
        std::fprintf(stderr, "  Install a desgen built for this machine, or set %s to a generator that runs here.\n",
                     generators[i].variable);
}

[[noreturn]] void refuse(int i, char const *format, ...) DESGEN_PRINTF(2, 3);
[[noreturn]] void refuse(int i, char const *format, ...)
{
    std::va_list args;
    va_start(args, format);
    std::fprintf(stderr, "desgen: the generator %s ", programs[i]);
    std::vfprintf(stderr, format, args);
    std::fputc('.', stderr);
    va_end(args);
    print_fix(i);
    stop();
}

// What a file is, from its first bytes.
enum class kind { empty, script, none, foreign, program, native };

// The class, byte order and machine of an ELF header (bytes 4, 5, 18, 19).
bool same_elf_machine(unsigned char const *a, unsigned char const *b)
{
    return a[4] == b[4] && a[5] == b[5] && a[18] == b[18] && a[19] == b[19];
}

// 32-bit little-endian x86 on 64-bit x86, which runs it (multilib).
bool runs_on_x86_64(unsigned char const *program, unsigned char const *host)
{
    return program[4] == 1 && program[5] == 1 && program[18] == 3 && program[19] == 0 &&
           host[4] == 2 && host[5] == 1 && host[18] == 0x3e && host[19] == 0;
}

bool has_header(unsigned char const *head, std::size_t got, char const *hex)
{
    static char const digits[] = "0123456789abcdef";
    std::size_t const n = std::strlen(hex) / 2;
    if (got < n)
        return false;
    for (std::size_t i = 0; i < n; ++i) {
        if (hex[2 * i] != digits[head[i] >> 4] || hex[2 * i + 1] != digits[head[i] & 15])
            return false;
    }
    return true;
}

bool is_program(unsigned char const *head, std::size_t got)
{
    for (char const *header : program_headers) {
        if (has_header(head, got, header))
            return true;
    }
    return false;
}

// What the file with these first bytes is for this machine: "native" for
// an ELF file of this program's own machine (or one that runs there),
// "foreign" for a program of another machine where this program is an ELF
// file itself, "program" for any other program, which may run here.  With
// an emulator every program is "program".
kind kind_of(unsigned char const *head, std::size_t got)
{
    static unsigned char self[20];
    static std::size_t self_got = 0;
    static bool looked = false;
    if (!looked) {
        looked = true;
        if (look_at(own, self, sizeof self, &self_got) != file_kind::file)
            self_got = 0;
    }
    if (got == 0)
        return kind::empty;
    if (got >= 2 && head[0] == '#' && head[1] == '!')
        return kind::script;
    if (!is_program(head, got))
        return kind::none;
    bool const elf = has_header(head, got, program_headers[header_elf]);
    bool const self_elf = self_got == sizeof self && has_header(self, self_got, program_headers[header_elf]);
    if (emulator_words > 0 || !self_elf)
        return kind::program;
    if (!elf || got < 20)
        return kind::foreign;
    if (same_elf_machine(head, self) || runs_on_x86_64(head, self))
        return kind::native;
    return kind::foreign;
}

// Refuses generator i where its file is none that can start here; returns
// what it is.
kind check_file(int i)
{
    unsigned char head[20];
    std::size_t got = 0;
    switch (look_at(programs[i], head, sizeof head, &got)) {
    case file_kind::missing:
        refuse(i, "is missing");
    case file_kind::folder:
        refuse(i, "is a folder, not a program");
    case file_kind::unreadable:
        refuse(i, "cannot be read here");
    case file_kind::file:
        break;
    }
    kind const k = kind_of(head, got);
    if (k == kind::empty)
        refuse(i, "is an empty file, not a program");
    if (k == kind::none)
        refuse(i, "is not a program of any machine (nor a script)");
    if (k == kind::foreign)
        refuse(i, "was built for another machine and cannot run on this one");
    return k;
}

// The command that starts generator i with `argument` (or none).
char const *command[64 + 3];
void make_command(int i, char const *argument)
{
    int n = 0;
    for (int w = 0; w < emulator_words; ++w)
        command[n++] = emulator[w];
    command[n++] = programs[i];
    if (argument != nullptr)
        command[n++] = argument;
    command[n] = nullptr;
}

// Whether `err` holds a generator's usage line: "usage: NAME [-debug] filename".
bool has_usage_line(char const *err)
{
    for (char const *p = std::strstr(err, "usage: "); p != nullptr; p = std::strstr(p + 1, "usage: ")) {
        if (p != err && p[-1] != '\n')
            continue;
        char const *end = std::strchr(p, '\n');
        std::size_t const n = end != nullptr ? std::size_t(end - p) : std::strlen(p);
        static char const tail[] = " [-debug] filename";
        std::size_t const t = sizeof tail - 1;
        std::size_t line_end = n;
        if (line_end > 0 && p[line_end - 1] == '\r')
            --line_end;
        if (line_end > 7 + t && std::strncmp(p + line_end - t, tail, t) == 0)
            return true;
    }
    return false;
}

// Runs generator i with no arguments, as a generator answers that: status
// 1 and its usage line.  Refuses it when it does not.
void probe(int i, kind k)
{
    static char err[4096];
    make_command(i, nullptr);
    child_end const end = run_child(command, emulator_words > 0, err, sizeof err);
    if (end.how == child_end::not_started)
        refuse(i, "cannot be started here (%s)", std::strerror(int(end.value)));
    if (end.how == child_end::signalled) {
        char name[64];
        name_of_end(end.value, name, sizeof name);
        refuse(i, "cannot be started here: without arguments it was ended by %s", name);
    }
    bool const usage = has_usage_line(err);
    if (end.value == 1 && usage)
        return;
    if (end.value >= 126 && end.value <= 127)
        refuse(i, "cannot be started here (status %lu)", end.value);
    // What it gave, where a generator gives status 1 and its usage line.
    char gave[96];
    std::snprintf(gave, sizeof gave, usage ? "status %lu with a usage line, not status 1" : "status %lu and no usage line",
                  end.value);
    if (k == kind::script)
        refuse(i, "is a script that is not a desgen generator: without arguments it gave %s", gave);
    if (k == kind::native)
        refuse(i, "is no desgen generator: without arguments it gave %s", gave);
    refuse(i, "does not run on this machine: without arguments it gave %s, so it may have been built for another machine",
           gave);
}

bool is_hex_digest(char const *p)
{
    for (int i = 0; i < 64; ++i) {
        char const c = p[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

bool digests_installed()
{
    return digests_origin == origin::beside || same_file(digests, installed_digests);
}

// Reads the digests: "<64 hex digits>  <file>" a line (or " *<file>").
void read_digests()
{
    bool const installed = digests_installed();
    char const *again = installed ? "; install desgen again" : "";
    char const *fix = installed ? "; install desgen again, or set DIGESTS" : "";
    std::size_t got = 0;
    int const err = read_whole(digests, digests_text, sizeof digests_text - 1, &got);
    if (err == ENOENT)
        fail("no %s%s", digests, fix);
    if (err != 0)
        fail("cannot read the digests %s: %s%s", digests, std::strerror(err), again);
    digests_text[got] = '\0';
    int line = 0;
    for (char *p = digests_text; *p != '\0';) {
        char *end = std::strchr(p, '\n');
        if (end == nullptr)
            end = p + std::strlen(p);
        char *next = *end == '\0' ? end : end + 1;
        *end = '\0';
        ++line;
        if (end > p && end[-1] == '\r')
            end[-1] = '\0';
        if (*p != '\0') {
            if (std::strlen(p) < 67 || !is_hex_digest(p) || p[64] != ' ' || (p[65] != ' ' && p[65] != '*'))
                fail("%s, line %d, is no \"<sha256>  <file>\" line%s", digests, line, again);
            for (int i = 0; i < count; ++i) {
                if (std::strcmp(p + 66, generators[i].file) == 0) {
                    for (int d = 0; d < 64; ++d)
                        known[i][d] = char(p[d] | 0x20);   // lowercase
                    known[i][64] = '\0';
                }
            }
        }
        p = next;
    }
    for (int i = 0; i < count; ++i) {
        if (known[i][0] == '\0') {
            if (installed)
                fail("%s holds no digest of %s; it belongs to desgen: install desgen again", digests,
                     generators[i].file);
            fail("%s holds no digest of %s", digests, generators[i].file);
        }
    }
}

// The text of `bytes` as the digests count it: CR LF read as LF where the
// generators write CR LF.  Returns its length.
std::size_t as_text(char *bytes, std::size_t n)
{
    return text_has_crlf ? crlf_as_lf(bytes, n) : n;
}

// Puts `text` under the name `fragment` through the output writer; 0 or
// the error number.  The writer looks at the writes when it closes them.
int put_in_place(char const *fragment, char const *text, std::size_t size)
{
    // One replacement after another; static, as on Windows it holds two
    // long wide paths.
    static output_file out;
    std::FILE *stream = open_output(&out, fragment);
    if (stream == nullptr)
        return errno;
    std::fwrite(text, 1, size, stream);
    return commit_output(&out);
}

// Runs generator i into the staging folder and checks its file.
void run_generator(int i, kind k)
{
    generator const &g = generators[i];
    char file[path_max];
    if (!join(file, staging, g.file))
        fail("the staging folder's path %s is too long", staging);
    make_command(i, file);
    child_end const end = run_child(command, emulator_words > 0, nullptr, 0);
    if (end.how == child_end::not_started) {
        probe(i, k);
        fail("cannot start %s: %s", programs[i], std::strerror(int(end.value)));
    }
    if (end.how == child_end::signalled) {
        char name[64];
        name_of_end(end.value, name, sizeof name);
        fail("%s was ended by %s while it wrote %s", programs[i], name, g.file);
    }
    if (end.value != 0) {
        probe(i, k);
        fail("%s failed with status %lu while it wrote %s", programs[i], end.value, g.file);
    }
    std::size_t got = 0;
    int const err = read_whole(file, staged, sizeof staged, &got);
    if (err == ENOENT) {
        probe(i, k);
        fail("%s wrote no %s", programs[i], g.file);
    }
    if (err == EFBIG)
        fail("%s written by %s is larger than any fragment", g.file, programs[i]);
    if (err != 0)
        fail("cannot read %s: %s", file, std::strerror(err));
    char digest[65];
    sha256_of(staged, as_text(staged, got), digest);
    if (std::strcmp(digest, known[i]) != 0)
        fail("%s written by %s differs from the known fragment (sha256 %s, expected %s)", g.file,
             programs[i], digest, known[i]);
}

// Puts each staged file in place whose bytes differ from its fragment's.
void place()
{
    for (int i = 0; i < count; ++i) {
        char file[path_max];
        char fragment[path_max];
        if (!join(file, staging, generators[i].file) || !join(fragment, dir, generators[i].file))
            fail("the path of %s in %s is too long", generators[i].file, dir);
        std::size_t got = 0;
        int err = read_whole(file, staged, sizeof staged, &got);
        if (err != 0)
            fail("cannot read %s: %s", file, std::strerror(err));
        std::size_t have = 0;
        if (read_whole(fragment, present, sizeof present, &have) == 0 && have == got &&
            std::memcmp(staged, present, got) == 0)
            continue;
        // A signal meanwhile leaves the fragment with its old bytes or its
        // new ones, and no new file of the writer's.
        err = put_in_place(fragment, staged, as_text(staged, got));
        if (err != 0)
            fail("cannot write %s: %s; it is left as it was", fragment, std::strerror(err));
    }
}

// Makes the run's staging folder in `parent`, named as the output writer
// names its new files, ".staging.XXXXXX.tmp", drawing again while a name
// is taken; 0 or the error number.
int make_staging_in(char const *parent)
{
    char name[path_max];
    std::size_t const n = std::strlen(parent);
    bool const slash = n > 0 && !is_separator(parent[n - 1]);
    if (std::snprintf(name, sizeof name, "%s%sstaging", parent, slash ? "/" : "") >= int(sizeof name))
        return ENAMETOOLONG;
    std::uint64_t seed = seed_of_run();
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (!temporary_name(staging, sizeof staging, name, n + (slash ? 1 : 0), seed))
            return ENAMETOOLONG;
        int const err = make_staging(staging);
        if (err != EEXIST)
            return err;
    }
    return EEXIST;
}

void make_folder(char const *folder)
{
    int const err = make_folders(folder);
    if (err != 0 && err != EEXIST)
        fail("cannot make the folder %s: %s", folder, std::strerror(err));
}

// The run's staging folder: in DIR (or the --staging-in folder), where it
// takes files, else in the system's temporary folder.
void make_staging_folder()
{
    char const *const parent = staging_in != nullptr ? staging_in : dir;
    make_folder(dir);
    if (parent != dir)
        make_folder(parent);
    remove_stale_stagings(parent);
    int const err = make_staging_in(parent);
    if (err == 0)
        return;
    char temporary[path_max];
    temporary_folder(temporary, sizeof temporary);
    remove_stale_stagings(temporary);
    int const second = make_staging_in(temporary);
    if (second != 0)
        fail("cannot make a staging folder in %s (%s) nor in %s (%s)", parent, std::strerror(err),
             temporary, std::strerror(second));
}

void write_stamp()
{
    std::FILE *f = std::fopen(stamp, "w");
    if (f == nullptr || std::fclose(f) != 0)
        fail("cannot write the stamp %s: %s", stamp, std::strerror(errno));
}

bool starts_with(char const *arg, char const *prefix)
{
    return std::strncmp(arg, prefix, std::strlen(prefix)) == 0;
}

[[noreturn]] void usage_error(char const *format, char const *arg)
{
    std::fputs("desgen: ", stderr);
    std::fprintf(stderr, format, arg);
    std::fputs("; see desgen-fragments --help\n", stderr);
    std::exit(1);
}

bool copy_path(char *to, char const *from)
{
    return std::snprintf(to, path_max, "%s", from) < int(path_max);
}

// Reads the command line; returns whether it asks for --probe.
bool read_arguments(char **argv)
{
    bool probe_only = false;
    bool options = true;
    for (char **p = argv + 1; *p != nullptr; ++p) {
        char const *arg = *p;
        if (!options || arg[0] != '-' || arg[1] == '\0') {
            if (dir != nullptr)
                usage_error("a second folder, %s", arg);
            dir = arg;
            continue;
        }
        if (std::strcmp(arg, "--") == 0) {
            options = false;
        } else if (std::strcmp(arg, "--help") == 0) {
            std::fputs(usage_text, stdout);
            std::exit(std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1);
        } else if (std::strcmp(arg, "--version") == 0) {
            std::fputs("desgen-fragments (desgen) " DESGEN_VERSION "\n", stdout);
            std::exit(std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1);
        } else if (std::strcmp(arg, "--probe") == 0) {
            probe_only = true;
        } else if (starts_with(arg, "--digests=")) {
            if (arg[10] == '\0' || !copy_path(digests, arg + 10))
                usage_error("no usable file in %s", arg);
            digests_origin = origin::option;
        } else if (starts_with(arg, "--stamp=")) {
            if (arg[8] == '\0')
                usage_error("no file in %s", arg);
            stamp = arg + 8;
        } else if (starts_with(arg, "--staging-in=")) {
            if (arg[13] == '\0')
                usage_error("no folder in %s", arg);
            staging_in = arg + 13;
        } else if (starts_with(arg, "--emulator=")) {
            if (emulator_words == int(sizeof emulator / sizeof emulator[0]))
                usage_error("too many words for the emulator at %s", arg);
            emulator[emulator_words++] = arg + 11;
        } else {
            int i = 0;
            while (i < count && !starts_with(arg, generators[i].option))
                ++i;
            if (i == count)
                usage_error("unknown option %s", arg);
            char const *file = arg + std::strlen(generators[i].option);
            if (*file == '\0' || !copy_path(programs[i], file))
                usage_error("no usable file in %s", arg);
            program_origin[i] = origin::option;
        }
    }
    if (probe_only && dir != nullptr)
        usage_error("--probe takes no folder, and %s is one", dir);
    if (!probe_only && dir == nullptr)
        usage_error("%s", "no folder named");
    if (dir != nullptr && dir[0] == '\0')
        usage_error("%s", "an empty folder name");
    if (dir != nullptr) {
        if (std::snprintf(dir_path, path_max, "%s%s", dir[0] == '-' ? "./" : "", dir) >= int(path_max))
            usage_error("too long a folder name, %s", dir);
        dir = dir_path;
    }
    return probe_only;
}

// The generators and digests not named by an option: from the variables,
// else beside this program.
void fill_defaults(char const *argv0)
{
    char folder[path_max] = "";
    if (own_path(argv0, own, sizeof own))
        folder_of(own, folder);
    for (int i = 0; i < count; ++i) {
        if (program_origin[i] == origin::option)
            continue;
        char const *value = std::getenv(generators[i].variable);
        if (value != nullptr && value[0] != '\0') {
            program_origin[i] = origin::variable;
            if (!copy_path(programs[i], value))
                fail("%s is too long a path", generators[i].variable);
        } else if (std::snprintf(programs[i], path_max, "%s%s%s", folder, generators[i].tool,
                                 program_suffix) >= int(path_max)) {
            fail("the path of %s beside %s is too long", generators[i].tool, own);
        }
    }
    if (std::snprintf(installed_digests, path_max, "%s%s", DESGEN_DIGESTS_IS_ABSOLUTE ? "" : folder,
                      DESGEN_DIGESTS_FROM_BIN) >= int(path_max))
        fail("the path of the digests beside %s is too long", own);
    if (digests_origin != origin::option) {
        char const *value = std::getenv("DIGESTS");
        if (value != nullptr && value[0] != '\0') {
            digests_origin = origin::variable;
            if (!copy_path(digests, value))
                fail("%s", "DIGESTS is too long a path");
        } else {
            std::memcpy(digests, installed_digests, sizeof digests);
        }
    }
}

} // namespace

int main(int, char **argv)
{
    open_standard_descriptors();
    ignore_write_signals();
    if (argv[0] == nullptr)
        return 1;
    bool const probe_only = read_arguments(argv);
    // From here on a signal stops the child that runs and removes the run's
    // files (none yet) before it ends the command.
    on_ending_signal(clean_up);
    fill_defaults(argv[0]);

    kind kinds[count];
    for (int i = 0; i < count; ++i)
        kinds[i] = check_file(i);
    if (probe_only) {
        for (int i = 0; i < count; ++i)
            probe(i, kinds[i]);
        return 0;
    }
    read_digests();
    make_staging_folder();
    for (int i = 0; i < count; ++i)
        run_generator(i, kinds[i]);
    place();
    remove_staging();
    if (stamp != nullptr)
        write_stamp();
    return 0;
}
