// The host layer's files as the front door uses them (support/host/files.h):
// a whole file read into a buffer of its own size, and not one byte more;
// folders made a level at a time, however deep, and removed again as far as
// this run made them.
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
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

} // namespace
