// The front door's settings: the command line read (read_arguments), then
// the generators and digests that no option named, from the variables or
// where the command's layout puts them (fill_defaults).
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "run_program.h"
#include "settings.h"

namespace {

char const *const settings_origins[] = {"layout", "variable", "option"};

// What the settings hold, in one line: the folder, then each setting that
// was given (a generator's or the digests' path with where it came from).
std::string settings_summary(settings const &s)
{
    std::string text = s.dir != nullptr ? std::string("dir=") + s.dir : "no dir";
    if (s.staging_in != nullptr)
        text += std::string(" staging-in=") + s.staging_in;
    if (s.stamp != nullptr)
        text += std::string(" stamp=") + s.stamp;
    if (s.depfile != nullptr)
        text += std::string(" depfile=") + s.depfile;
    for (int w = 0; w < s.emulator_words; ++w)
        text += std::string(w == 0 ? " emulator=" : ",") + s.emulator[w];
    for (int i = 0; i < generator_count; ++i) {
        if (s.program_origin[i] != origin::layout || s.programs[i][0] != '\0')
            text += std::string(" ") + generators[i].program + "=" + settings_origins[int(s.program_origin[i])] +
                    ":" + s.programs[i];
    }
    if (s.digests_origin != origin::layout || s.digests[0] != '\0')
        text += std::string(" digests=") + settings_origins[int(s.digests_origin)] + ":" + s.digests;
    return text;
}

// The command line `args` (the command's name first) read into `s`, which
// keeps pointers into `args`.
request settings_read(std::vector<std::string> &args, settings *s, std::string *why)
{
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<char> message(path_max + 128, '\0');
    request const r = read_arguments(argv.data(), s, message.data(), message.size());
    *why = message.data();
    return r;
}

// `n` words for the emulator, "--emulator=w1" and on.
std::vector<std::string> settings_emulator_words(int n)
{
    std::vector<std::string> words;
    for (int w = 1; w <= n; ++w)
        words.push_back("--emulator=w" + std::to_string(w));
    return words;
}

std::string settings_words_summary(int n)
{
    std::string text = " emulator=";
    for (int w = 1; w <= n; ++w)
        text += (w == 1 ? "w" : ",w") + std::to_string(w);
    return text;
}

char const *settings_request(request r)
{
    switch (r) {
    case request::run:
        return "run";
    case request::probe:
        return "probe";
    case request::help:
        return "help";
    case request::version:
        return "version";
    case request::misuse:
        return "misuse";
    }
    return "?";
}

struct ArgumentsCase {
    std::vector<std::string> args;
    request want;
    std::string what;  // run and probe: the summary; misuse: the reason
};

TEST(FrontDoorSettings, ReadsTheCommandLine)
{
    using desgen_test::concat;
    std::string const long_name(path_max, 'd');
    ArgumentsCase const cases[] = {
        {{"out"}, request::run, "dir=out"},
        {{"-"}, request::run, "dir=./-"},
        {{"--", "-out"}, request::run, "dir=./-out"},
        {{"--", "--help"}, request::run, "dir=./--help"},
        {{"--", "a", "b"}, request::misuse, "a second folder, b"},
        {{"a", "b"}, request::misuse, "a second folder, b"},
        {{""}, request::misuse, "an empty folder name"},
        {{}, request::misuse, "no folder named"},
        {{long_name.substr(1)}, request::run, "dir=" + long_name.substr(1)},
        {{long_name}, request::misuse, "too long a folder name, " + long_name},
        {{"--", "-" + long_name.substr(4)}, request::run, "dir=./-" + long_name.substr(4)},
        {{"--", "-" + long_name.substr(3)}, request::misuse, "too long a folder name, -" + long_name.substr(3)},
        {{"--help"}, request::help, ""},
        {{"out", "--help", "--bogus"}, request::help, ""},
        {{"--version"}, request::version, ""},
        {{"--bogus", "out"}, request::misuse, "unknown option --bogus"},
        {{"-x", "out"}, request::misuse, "unknown option -x"},
        {{"--schedgen", "out"}, request::misuse, "no folder named"},
        {{"--schedgen", "/p/s", "out"}, request::run, "dir=out schedgen=option:/p/s"},
        {{"--digests", "/d/f", "--stamp", "s", "--staging-in", "F", "out"}, request::run,
         "dir=out staging-in=F stamp=s digests=option:/d/f"},
        {{"--emulator", "qemu", "--emulator", "-L", "out"}, request::run, "dir=out emulator=qemu,-L"},
        {{"out", "--digests"}, request::misuse, "no file after --digests"},
        {{"out", "--staging-in"}, request::misuse, "no folder after --staging-in"},
        {{"out", "--emulator"}, request::misuse, "no word after --emulator"},
        {{"--stamp", "", "out"}, request::misuse, "no file in --stamp "},
        {{"--mixgen", "", "out"}, request::misuse, "no usable file in --mixgen "},
        {{"--digestsx=f", "out"}, request::misuse, "unknown option --digestsx=f"},
        {{"--helpful", "out"}, request::misuse, "unknown option --helpful"},
        {{"--versions", "out"}, request::misuse, "unknown option --versions"},
        {{"--probe=x"}, request::misuse, "unknown option --probe=x"},
        {{"--digests", "out"}, request::misuse, "no folder named"},
        {{"--schedgen=/p/s", "out"}, request::run, "dir=out schedgen=option:/p/s"},
        {{"--boxgen=/p/b", "out"}, request::run, "dir=out boxgen=option:/p/b"},
        {{"--paritygen=/p/p", "out"}, request::run, "dir=out paritygen=option:/p/p"},
        {{"--entrygen=/p/e", "out"}, request::run, "dir=out entrygen=option:/p/e"},
        {{"--tailgen=/p/t", "out"}, request::run, "dir=out tailgen=option:/p/t"},
        {{"--mixgen=/p/m", "out"}, request::run, "dir=out mixgen=option:/p/m"},
        {{"--mixgen=/p/1", "--mixgen=/p/2", "out"}, request::run, "dir=out mixgen=option:/p/2"},
        {{"--tailgen=", "out"}, request::misuse, "no usable file in --tailgen="},
        {{"--schedgen=" + long_name, "out"}, request::misuse, "no usable file in --schedgen=" + long_name},
        {{"--digests=/d/f.sha256", "out"}, request::run, "dir=out digests=option:/d/f.sha256"},
        {{"--digests=", "out"}, request::misuse, "no usable file in --digests="},
        {{"--stamp=s", "out"}, request::run, "dir=out stamp=s"},
        {{"--stamp=", "out"}, request::misuse, "no file in --stamp="},
        {{"--stamp=s", "--depfile=s.d", "out"}, request::run, "dir=out stamp=s depfile=s.d"},
        {{"--depfile", "s.d", "out", "--stamp", "s"}, request::run, "dir=out stamp=s depfile=s.d"},
        {{"--depfile=s.d", "out"}, request::misuse, "--depfile without a --stamp for its target"},
        {{"--stamp=s", "--depfile=", "out"}, request::misuse, "no file in --depfile="},
        {{"--stamp=s", "out", "--depfile"}, request::misuse, "no file after --depfile"},
        {{"--staging-in=FOLDER", "out"}, request::run, "dir=out staging-in=FOLDER"},
        {{"--staging-in=", "out"}, request::misuse, "no folder in --staging-in="},
        {{"--emulator=qemu", "out", "--emulator=-L"}, request::run, "dir=out emulator=qemu,-L"},
        {concat(settings_emulator_words(64), {"out"}), request::run, "dir=out" + settings_words_summary(64)},
        {concat(settings_emulator_words(65), {"out"}), request::misuse,
         "too many words for the emulator at --emulator=w65"},
        {{"--probe"}, request::probe, "no dir"},
        {{"--probe", "--schedgen=/p/s"}, request::probe, "no dir schedgen=option:/p/s"},
        {{"--probe", "out"}, request::misuse, "--probe takes no folder, and out is one"},
        {{"out", "--probe"}, request::misuse, "--probe takes no folder, and out is one"},
        {{"--probe", "--", "-out"}, request::misuse, "--probe takes no folder, and -out is one"},
    };
    for (auto const &c : cases) {
        std::string line = "desgen-fragments";
        for (std::string const &arg : c.args)
            line += " " + arg.substr(0, 40);
        if (line.size() > 120)
            line = line.substr(0, 100) + "... (" + std::to_string(c.args.size()) + " arguments)";
        SCOPED_TRACE(line);
        std::vector<std::string> args = desgen_test::concat({"desgen-fragments"}, c.args);
        auto s = std::make_unique<settings>();
        std::string why;
        request const got = settings_read(args, s.get(), &why);
        EXPECT_STREQ(settings_request(got), settings_request(c.want));
        if (c.want == request::misuse) {
            EXPECT_EQ(why, c.what);
        } else if (c.want != request::help && c.want != request::version) {
            EXPECT_EQ(settings_summary(*s), c.what);
        }
    }
}

// The variables that fill_defaults looks up, for the case being tried.
std::vector<std::pair<std::string, std::string>> const *settings_variables = nullptr;

char const *settings_lookup(char const *name)
{
    for (auto const &v : *settings_variables) {
        if (v.first == name)
            return v.second.c_str();
    }
    return nullptr;
}

// The layouts that desgen-fragments is built with: the build tree's, an
// install's with relative folders, one whose bindir is the six's own
// folder, and one with absolute folders.
struct LayoutCase {
    char const *what;
    layout where;
};
LayoutCase const settings_layouts[] = {
    {"build tree", {"", false, "../share/desgen/fragments.sha256", false}},
    {"installed", {"../libexec/desgen/", false, "../share/desgen/fragments.sha256", false}},
    {"bindir the six's folder", {"", false, "../../share/desgen/fragments.sha256", false}},
    {"absolute folders", {"/usr/lib/desgen/", true, "/etc/desgen/fragments.sha256", true}},
};

// The folder of the command at `own`, its separator included.
std::string settings_folder(std::string const &own)
{
    return own.substr(0, own.rfind('/') + 1);
}

// The path of the six's folder, or of the digests, that `where` gives the
// command at `own`.
std::string settings_programs(layout const &where, std::string const &own)
{
    return (where.programs_absolute ? "" : settings_folder(own)) + where.programs;
}
std::string settings_installed(layout const &where, std::string const &own)
{
    return (where.digests_absolute ? "" : settings_folder(own)) + where.digests;
}

struct DefaultsCase {
    char const *what;
    std::vector<std::string> options;
    std::vector<std::pair<std::string, std::string>> variables;
    std::string own;
    // Each generator and the digests that do not come from the layout, as
    // settings_summary gives them; or the reason of a failure.
    std::string want;
    bool fills = true;
};

TEST(FrontDoorSettings, FillsTheDefaultsFromTheVariablesOrTheLayout)
{
    std::string const long_path(path_max, 'p');
    std::string const own = "/opt/desgen/bin/desgen-fragments";
    for (LayoutCase const &l : settings_layouts) {
        SCOPED_TRACE(l.what);
        // The paths found from the command's folder, the six's and the
        // digests', and the first of the longest: the command whose folder
        // leaves it just room fills them all, one whose folder is a byte
        // longer fails on it.
        std::vector<std::pair<std::string, std::string>> tails;  // what, tail
        for (int i = 0; i < generator_count && !l.where.programs_absolute; ++i)
            tails.push_back(
                {generators[i].program, std::string(l.where.programs) + generators[i].program + program_suffix});
        if (!l.where.digests_absolute)
            tails.push_back({"the digests", l.where.digests});
        std::pair<std::string, std::string> longest{"", ""};
        for (auto const &t : tails)
            if (t.second.size() > longest.second.size())
                longest = t;
        // The command "/<folder>/x", its folder "/<folder>/".
        auto const command_in = [&](std::size_t more) {
            std::size_t const room = path_max - 1 - longest.second.size() - 2;
            return "/" + long_path.substr(0, room + more) + "/x";
        };
        DefaultsCase const cases[] = {
            {"all from the layout", {}, {}, own, ""},
            {"all from the layout of a command with no folder", {}, {}, "desgen-fragments", ""},
            {"all from the layout of a command with no path", {}, {}, "", ""},
            {"a command in the root", {}, {}, "/desgen-fragments", ""},
            {"a variable", {}, {{"BOXGEN", "/v/boxgen"}}, own, " boxgen=variable:/v/boxgen"},
            {"each variable",
             {},
             {{"SCHEDGEN", "/v/1"},
              {"BOXGEN", "/v/2"},
              {"PARITYGEN", "/v/3"},
              {"ENTRYGEN", "/v/4"},
              {"TAILGEN", "/v/5"},
              {"MIXGEN", "/v/6"},
              {"DIGESTS", "/v/d"}},
             own,
             " schedgen=variable:/v/1 boxgen=variable:/v/2 paritygen=variable:/v/3 entrygen=variable:/v/4"
             " tailgen=variable:/v/5 mixgen=variable:/v/6 digests=variable:/v/d"},
            {"an empty variable passed over", {}, {{"SCHEDGEN", ""}, {"DIGESTS", ""}}, own, ""},
            {"the option over the variable",
             {"--schedgen=/o/schedgen", "--digests=/o/d"},
             {{"SCHEDGEN", "/v/schedgen"}, {"DIGESTS", "/v/d"}},
             own,
             " schedgen=option:/o/schedgen digests=option:/o/d"},
            {"a variable of another name passed over", {}, {{"schedgen", "/v/s"}, {"DIGEST", "/v/d"}}, own, ""},
            {"too long a variable", {}, {{"TAILGEN", long_path}}, own, "TAILGEN is too long a path", false},
            {"too long a DIGESTS", {}, {{"DIGESTS", long_path}}, own, "DIGESTS is too long a path", false},
        };
        std::vector<DefaultsCase> all(std::begin(cases), std::end(cases));
        if (!tails.empty()) {
            all.push_back({"the longest paths", {}, {}, command_in(0), ""});
            all.push_back({"a byte too long a path", {}, {}, command_in(1),
                           "the path of " + longest.first + " found from " + command_in(1) + " is too long", false});
        }
        for (auto const &c : all) {
            SCOPED_TRACE(c.what);
            std::vector<std::string> args =
                desgen_test::concat(desgen_test::concat({"desgen-fragments"}, c.options), {"out"});
            auto s = std::make_unique<settings>();
            std::string why;
            ASSERT_STREQ(settings_request(settings_read(args, s.get(), &why)), "run") << why;
            settings_variables = &c.variables;
            std::vector<char> message(path_max + 128, '\0');
            bool const filled =
                fill_defaults(s.get(), l.where, c.own.c_str(), settings_lookup, message.data(), message.size());
            settings_variables = nullptr;
            EXPECT_EQ(filled, c.fills);
            if (!c.fills) {
                EXPECT_STREQ(message.data(), c.want.c_str());
                continue;
            }
            std::string const programs = settings_programs(l.where, c.own);
            std::string const installed = settings_installed(l.where, c.own);
            EXPECT_EQ(s->installed_digests, installed);
            // What comes from the layout, taken out of the summary.
            std::string summary = settings_summary(*s);
            for (int i = 0; i < generator_count; ++i) {
                std::string const from_layout = std::string(" ") + generators[i].program + "=layout:" + programs +
                                                generators[i].program + program_suffix;
                std::size_t const at = summary.find(from_layout);
                if (at != std::string::npos)
                    summary.erase(at, from_layout.size());
            }
            std::string const digests_from_layout = " digests=layout:" + installed;
            if (summary.size() >= digests_from_layout.size() &&
                summary.compare(summary.size() - digests_from_layout.size(), digests_from_layout.size(),
                                digests_from_layout) == 0)
                summary.erase(summary.size() - digests_from_layout.size());
            EXPECT_EQ(summary, "dir=out" + c.want);
        }
    }
}

struct InstalledCase {
    std::vector<std::string> options;
    std::vector<std::pair<std::string, std::string>> variables;
    bool installed;
};

// The digests of the layout, by whatever path names that file; in the
// layouts whose digests are found from the command's folder.
TEST(FrontDoorSettings, TellsTheLayoutsDigestsByTheFile)
{
    for (LayoutCase const &l : settings_layouts) {
        if (l.where.digests_absolute)
            continue;
        SCOPED_TRACE(l.what);
        desgen_test::TempDir dir;
        std::string const own = dir.file("a/bin/desgen-fragments");
        std::string const installed = settings_installed(l.where, own);
        std::filesystem::create_directories(dir.file("a/bin"));
        std::filesystem::create_directories(std::filesystem::path(installed).parent_path());
        desgen_test::write_file(installed, "digests\n");
        desgen_test::write_file(dir.file("other.sha256"), "digests\n");
        // The same file by another path: without the "bin/.." the path takes
        // from the command's folder.
        std::string const other_path = (std::filesystem::path(installed).lexically_normal()).string();
        ASSERT_NE(other_path, installed);
        InstalledCase const cases[] = {
            {{}, {}, true},
            {{"--digests=" + installed}, {}, true},
            {{"--digests=" + other_path}, {}, true},
            {{}, {{"DIGESTS", other_path}}, true},
            {{"--digests=" + dir.file("other.sha256")}, {}, false},
            {{}, {{"DIGESTS", dir.file("other.sha256")}}, false},
            {{"--digests=" + dir.file("missing.sha256")}, {}, false},
        };
        for (auto const &c : cases) {
            std::vector<std::string> args =
                desgen_test::concat(desgen_test::concat({"desgen-fragments"}, c.options), {"out"});
            auto s = std::make_unique<settings>();
            std::string why;
            ASSERT_STREQ(settings_request(settings_read(args, s.get(), &why)), "run") << why;
            settings_variables = &c.variables;
            std::vector<char> message(path_max + 128, '\0');
            ASSERT_TRUE(fill_defaults(s.get(), l.where, own.c_str(), settings_lookup, message.data(), message.size()));
            settings_variables = nullptr;
            EXPECT_EQ(digests_installed(s.get()), c.installed) << "the digests " << s->digests;
        }
    }
}

} // namespace
