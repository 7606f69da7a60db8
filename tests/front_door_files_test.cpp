// The host layer's files as the front door uses them (support/host/files.h):
// a whole file read into a buffer of its own size, and not one byte more;
// folders made a level at a time, however deep, and removed again as far as
// this run made them; a path made absolute, and a command's first word
// found as the system finds it.
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "files.h"
#include "run_program.h"

namespace {

// `size` bytes that differ from one place to the next.
std::string files_pattern(std::size_t size)
{
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        text[i] = char(i * 131 + i / 256);
    return text;
}

struct ReadCase {
    std::size_t file;
    std::size_t buffer;
    int err;
};

TEST(FrontDoorFiles, ReadsAWholeFileThatFitsAndRefusesALargerOne)
{
    desgen_test::TempDir dir;
    ReadCase const cases[] = {
        {0, 65536, 0},          {65535, 65536, 0}, {65536, 65536, 0}, {65537, 65536, EFBIG},
        {200000, 65536, EFBIG}, {0, 0, 0},         {1, 0, EFBIG},     {1, 1, 0},
        {2, 1, EFBIG},
    };
    for (auto const &c : cases) {
        SCOPED_TRACE(std::to_string(c.file) + " bytes into " + std::to_string(c.buffer));
        std::string const path = dir.file("file");
        std::string const text = files_pattern(c.file);
        desgen_test::write_file(path, text);
        // Exactly the buffer's bytes: a write past them shows under
        // AddressSanitizer.
        std::vector<char> buffer(c.buffer);
        std::size_t got = 12345;
        EXPECT_EQ(read_whole(path.c_str(), buffer.data(), buffer.size(), &got), c.err);
        if (c.err == 0) {
            ASSERT_EQ(got, c.file);
            EXPECT_TRUE(std::equal(text.begin(), text.end(), buffer.begin())) << "other bytes read";
        }
    }
}

TEST(FrontDoorFiles, ReadsNoFolderFifoOrMissingFile)
{
    desgen_test::TempDir dir;
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0) << std::strerror(errno);
    struct {
        std::string path;
        int err;
    } const cases[] = {
        {dir.path(), EISDIR},
        // A FIFO that no process writes: refused at once, not waited on.
        {dir.file("fifo"), EINVAL},
        {dir.file("missing"), ENOENT},
    };
    for (auto const &c : cases) {
        char buffer[16];
        std::size_t got = 12345;
        EXPECT_EQ(read_whole(c.path.c_str(), buffer, sizeof buffer, &got), c.err) << c.path;
        EXPECT_EQ(got, 0u) << c.path;
    }
}

// Every file and folder under `root`, relative to it, in order; a folder
// with a '/' after it.
std::vector<std::string> files_listing(std::string const &root)
{
    std::vector<std::string> entries;
    if (!std::filesystem::is_directory(root))
        return {"(no " + root + ")"};
    for (auto const &e : std::filesystem::recursive_directory_iterator(root)) {
        std::string const name = std::filesystem::relative(e.path(), root).string();
        entries.push_back(e.is_directory() ? name + "/" : name);
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

// `levels` folders "d", one in the other.
std::string files_deep(int levels)
{
    std::string path = "d";
    for (int level = 1; level < levels; ++level)
        path += "/d";
    return path;
}

struct FoldersCase {
    char const *what;
    std::vector<std::string> before;  // made first: a folder where it ends in '/', else a file
    std::string path;                 // made by make_folders
    int err;
    int made;
    std::string filled;               // a file put there before the folders are removed
    std::vector<std::string> left;    // what is left after remove_made_folders
};

TEST(FrontDoorFiles, MakesFoldersAnyLevelsDeepAndRemovesThoseItMade)
{
    FoldersCase const cases[] = {
        // Far deeper than a recursion of a path's length a level would go.
        {"300 levels", {}, files_deep(300), 0, 300, "", {}},
        {"one level", {}, "a", 0, 1, "", {}},
        {"below folders there", {"x/", "x/y/"}, "x/y/p/q", 0, 2, "", {"x/", "x/y/"}},
        {"a folder there", {"x/"}, "x", 0, 0, "", {"x/"}},
        {"doubled and trailing slashes", {}, "p//q//r/", 0, 3, "", {}},
        {"a file in a folder made", {}, "a/b/c", 0, 3, "a/b/keep", {"a/", "a/b/", "a/b/keep"}},
        {"a file in the deepest", {}, "a/b", 0, 2, "a/b/keep", {"a/", "a/b/", "a/b/keep"}},
        {"through a file", {"f"}, "f/g", ENOTDIR, 0, "", {"f"}},
        {"a file there", {"f"}, "f", ENOTDIR, 0, "", {"f"}},
    };
    for (auto const &c : cases) {
        SCOPED_TRACE(c.what);
        desgen_test::TempDir dir;
        for (std::string const &entry : c.before) {
            if (entry.back() == '/')
                ASSERT_TRUE(std::filesystem::create_directory(dir.file(entry)));
            else
                desgen_test::write_file(dir.file(entry), "file\n");
        }
        std::string const path = dir.file(c.path);
        int made = -1;
        EXPECT_EQ(make_folders(path.c_str(), &made), c.err);
        EXPECT_EQ(made, c.made);
        if (c.err == 0) {
            EXPECT_TRUE(std::filesystem::is_directory(path));
        }
        if (!c.filled.empty())
            desgen_test::write_file(dir.file(c.filled), "kept\n");
        remove_made_folders(path.c_str(), made);
        EXPECT_EQ(files_listing(dir.path()), c.left);
    }
}

std::string absolute(std::string const &path)
{
    static char to[path_max];
    return absolute_path(path.c_str(), to, sizeof to) ? to : "(none)";
}

TEST(FrontDoorFiles, MakesAPathAbsoluteFromTheWorkingFolder)
{
    std::string const here = std::filesystem::current_path().string();
    EXPECT_EQ(absolute("/a/b"), "/a/b");
    EXPECT_EQ(absolute("a/b"), here + "/a/b");
    EXPECT_EQ(absolute("./a"), here + "/a");
    EXPECT_EQ(absolute(".//./a b"), here + "/a b");
    EXPECT_EQ(absolute("../a"), here + "/../a");
    char small[4];
    EXPECT_FALSE(absolute_path("a/b", small, sizeof small));
}

// PATH as a test sets it, and as it was again after.
class PathSetting {
public:
    explicit PathSetting(char const *value)
    {
        char const *old = std::getenv("PATH");
        had_ = old != nullptr;
        if (had_)
            old_ = old;
        if (value != nullptr)
            setenv("PATH", value, 1);
        else
            unsetenv("PATH");
    }
    ~PathSetting()
    {
        if (had_)
            setenv("PATH", old_.c_str(), 1);
        else
            unsetenv("PATH");
    }
    PathSetting(PathSetting const &) = delete;
    PathSetting &operator=(PathSetting const &) = delete;

private:
    bool had_ = false;
    std::string old_;
};

TEST(FrontDoorFiles, FindsACommandsProgramAsTheSystemDoes)
{
    desgen_test::TempDir dir;
    for (char const *folder : {"plain", "runs", "also", "folder"})
        ASSERT_TRUE(std::filesystem::create_directory(dir.file(folder)));
    // A file that cannot run, and a folder of the name, are passed over.
    desgen_test::write_file(dir.file("plain/emu"), "#!/bin/sh\n");
    ASSERT_TRUE(std::filesystem::create_directory(dir.file("folder/emu")));
    for (char const *program : {"runs/emu", "also/emu"}) {
        desgen_test::write_file(dir.file(program), "#!/bin/sh\n");
        ASSERT_EQ(chmod(dir.file(program).c_str(), 0755), 0);
    }
    std::string const search = dir.file("plain") + ":" + dir.file("folder") + "::" + dir.file("runs") + ":" +
                               dir.file("also");
    PathSetting const path(search.c_str());
    char found[path_max];
    ASSERT_TRUE(find_program("emu", found, sizeof found));
    EXPECT_EQ(std::string(found), dir.file("runs/emu"));
    EXPECT_FALSE(find_program("none-such", found, sizeof found));
    EXPECT_FALSE(find_program("", found, sizeof found));
    // A name with a folder is that file, whatever PATH holds.
    ASSERT_TRUE(find_program("sub/emu", found, sizeof found));
    EXPECT_EQ(std::string(found), absolute("sub/emu"));
}

} // namespace
