// The front door's settings: the command line read (read_arguments), then
// the generators and digests that no option named, from the variables or
// beside the command (fill_defaults).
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

char const *const settings_origins[] = {"beside", "variable", "option"};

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
        if (s.program_origin[i] != origin::beside || s.programs[i][0] != '\0')
            text += std::string(" ") + generators[i].program + "=" + settings_origins[int(s.program_origin[i])] +
                    ":" + s.programs[i];
    }
    if (s.digests_origin != origin::beside || s.digests[0] != '\0')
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

// The path of the installed digests beside the command at `own`.
std::string settings_installed(std::string const &own)
{
    if (DESGEN_DIGESTS_IS_ABSOLUTE)
        return DESGEN_DIGESTS_FROM_BIN;
    return own.substr(0, own.rfind('/') + 1) + DESGEN_DIGESTS_FROM_BIN;
}

struct DefaultsCase {
    char const *what;
    std::vector<std::string> options;
    std::vector<std::pair<std::string, std::string>> variables;
    std::string own;
    // Each generator and the digests that do not come from beside `own`,
    // as settings_summary gives them; or the reason of a failure.
    std::string want;
    bool fills = true;
};

TEST(FrontDoorSettings, FillsTheDefaultsFromTheVariablesOrBesideTheCommand)
{
    std::string const long_path(path_max, 'p');
    std::string const own = "/opt/desgen/bin/desgen-fragments";
    DefaultsCase const cases[] = {
        {"all beside", {}, {}, own, ""},
        {"all beside a command with no folder", {}, {}, "desgen-fragments", ""},
        {"all beside a command with no path", {}, {}, "", ""},
        {"beside a command in the root", {}, {}, "/desgen-fragments", ""},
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
        // schedgen's path beside it just one byte too long.
        {"too long a path beside", {}, {}, "/" + long_path.substr(10) + "/x",
         "the path of schedgen beside /" + long_path.substr(10) + "/x is too long", false},
    };
    for (auto const &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = desgen_test::concat(desgen_test::concat({"desgen-fragments"}, c.options), {"out"});
        auto s = std::make_unique<settings>();
        std::string why;
        ASSERT_STREQ(settings_request(settings_read(args, s.get(), &why)), "run") << why;
        settings_variables = &c.variables;
        std::vector<char> message(path_max + 128, '\0');
        bool const filled = fill_defaults(s.get(), c.own.c_str(), settings_lookup, message.data(), message.size());
        settings_variables = nullptr;
        EXPECT_EQ(filled, c.fills);
        if (!c.fills) {
            EXPECT_STREQ(message.data(), c.want.c_str());
            continue;
        }
        std::string const folder = c.own.substr(0, c.own.rfind('/') + 1);
        std::string const installed = settings_installed(c.own);
        EXPECT_EQ(s->installed_digests, installed);
        // What comes from beside the command, taken out of the summary.
        std::string summary = settings_summary(*s);
        for (int i = 0; i < generator_count; ++i) {
            std::string const beside =
                std::string(" ") + generators[i].program + "=beside:" + folder + generators[i].program + program_suffix;
            std::size_t const at = summary.find(beside);
            if (at != std::string::npos)
                summary.erase(at, beside.size());
        }
        std::string const digests_beside = " digests=beside:" + installed;
        if (summary.size() >= digests_beside.size() &&
            summary.compare(summary.size() - digests_beside.size(), digests_beside.size(), digests_beside) == 0)
            summary.erase(summary.size() - digests_beside.size());
        EXPECT_EQ(summary, "dir=out" + c.want);
    }
}

struct InstalledCase {
    std::vector<std::string> options;
    std::vector<std::pair<std::string, std::string>> variables;
    bool installed;
};

TEST(FrontDoorSettings, TellsTheInstalledDigestsByTheFile)
{
    if (DESGEN_DIGESTS_IS_ABSOLUTE)
        GTEST_SKIP() << "the installed digests are at " << DESGEN_DIGESTS_FROM_BIN << ", not beside the command";
    desgen_test::TempDir dir;
    std::string const own = dir.file("bin/desgen-fragments");
    std::string const installed = settings_installed(own);
    std::filesystem::create_directories(dir.file("bin"));
    std::filesystem::create_directories(std::filesystem::path(installed).parent_path());
    desgen_test::write_file(installed, "digests\n");
    desgen_test::write_file(dir.file("other.sha256"), "digests\n");
    // The same file by another path: without the "bin/.." the path takes
    // from the command's folder.
    std::string const other_path =
        (std::filesystem::path(installed).lexically_normal()).string();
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
        std::vector<std::string> args = desgen_test::concat(desgen_test::concat({"desgen-fragments"}, c.options), {"out"});
        auto s = std::make_unique<settings>();
        std::string why;
        ASSERT_STREQ(settings_request(settings_read(args, s.get(), &why)), "run") << why;
        settings_variables = &c.variables;
        std::vector<char> message(path_max + 128, '\0');
        ASSERT_TRUE(fill_defaults(s.get(), own.c_str(), settings_lookup, message.data(), message.size()));
        settings_variables = nullptr;
        EXPECT_EQ(digests_installed(s.get()), c.installed) << "the digests " << s->digests;
    }
}

} // namespace
