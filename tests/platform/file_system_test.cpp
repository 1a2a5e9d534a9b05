/*
 * Exercises whole-file reads, directory listing and counting, durable replacement, and directory
 * creation and removal against real files. Each test works in its own temporary directory, which
 * the fixture makes before the test and deletes after it. Files are placed and checked through the
 * standard library, so the functions under test are not judged only by one another.
 */
#include "platform/file_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The directory name joins the process id and the test name, so tests running at the same time in
// separate processes don't share files.
class FileSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::path(::testing::TempDir()) /
               ("fs-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that ended early may have left a directory of this name, and its files would upset
        // the listing counts.
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override { fs::remove_all(root); }

    // Writes the bytes unchanged and returns the full path. The stream is a temporary that closes
    // at the end of its statement, so the file is complete before the caller reads it. A name with
    // a subdirectory needs that directory to exist already.
    std::string put(const std::string& name, const std::string& bytes) {
        std::string path = (root / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // Returns the names sorted, because a directory gives its entries in no fixed order. Sorting
    // is by byte value: a dot, then capitals, then small letters, so Cat.png precedes code.txt.
    std::vector<std::string> list(int32_t kind, const char* patterns, int32_t capacity = 64) {
        std::vector<char[kFileNameSlot]> names(static_cast<size_t>(capacity));
        int32_t n = fileListEntries(root.c_str(), capacity, names.data(), kind, patterns);
        std::vector<std::string> out;
        for (int32_t i = 0; i < n; ++i) out.emplace_back(names[static_cast<size_t>(i)]);
        std::sort(out.begin(), out.end());
        return out;
    }

    fs::path root;
};

TEST_F(FileSystemTest, ReadsWholeFilesWithATrailingZero) {
    // The explicit length keeps the bytes after the embedded zero; without it the string would end
    // at "a".
    std::string bytes("a\0b\r\nc", 6);
    FileContent c = fileReadWhole(put("data.bin", bytes).c_str());
    ASSERT_NE(c.data, nullptr);
    ASSERT_EQ(c.size, 6);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(c.data), 6), bytes);  // no text translation
    // The extra zero lies just past the content and is not counted in size.
    EXPECT_EQ(c.data[6], 0);
    fileContentFree(c);
    EXPECT_EQ(c.data, nullptr);

    // A file longer than one read chunk arrives whole.
    std::string big(5000, 'x');
    // A different last byte shows that the tail arrived, not just the right length.
    big[4999] = 'y';
    c = fileReadWhole(put("big.txt", big).c_str());
    ASSERT_EQ(c.size, 5000);
    EXPECT_EQ(c.data[4999], 'y');
    fileContentFree(c);
}

TEST_F(FileSystemTest, EmptyAndMissingFiles) {
    FileContent empty = fileReadWhole(put("empty", "").c_str());
    ASSERT_NE(empty.data, nullptr);  // only the zero byte; callers treat size 0 as missing
    EXPECT_EQ(empty.size, 0);
    EXPECT_EQ(empty.data[0], 0);
    fileContentFree(empty);

    // A directory can't be read as a file and gives the same empty result as a missing path.
    for (std::string path : {(root / "missing").string(), root.string()}) {
        FileContent none = fileReadWhole(path.c_str());
        EXPECT_EQ(none.data, nullptr) << path;
        EXPECT_EQ(none.size, 0) << path;
    }
}

TEST_F(FileSystemTest, ListsEntriesByKindAndPattern) {
    put("notes.txt", "1");
    put("code.txt", "2");
    put("Cat.png", "3");
    fs::create_directory(root / "sub");
    // Patterns stand one after another, each ended by a zero, and an empty one ends the list. The
    // literal's own closing zero supplies that last one.
    const char cPatterns[] = "c\0C\0";
    struct Case {
        int32_t kind;
        const char* patterns;
        std::vector<std::string> names;
    };
    // A pattern can match at the start of a name, as "c" does in code.txt, or at its end, as "png"
    // does in Cat.png. Patterns filter files only: sub and the dot entries stay although cPatterns
    // is given.
    const Case cases[] = {
        {FileEntryFiles, nullptr, {"Cat.png", "code.txt", "notes.txt"}},
        {3, nullptr, {"Cat.png", "code.txt", "notes.txt"}},
        {FileEntryFiles, cPatterns, {"Cat.png", "code.txt"}},
        {FileEntryFiles, "png\0PNG\0", {"Cat.png"}},
        {FileEntryDirectories, cPatterns, {".", "..", "sub"}},
        {FileEntryAll, cPatterns, {".", "..", "Cat.png", "code.txt", "sub"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(list(c.kind, c.patterns), c.names) << c.kind;
        EXPECT_EQ(fileCountEntries(root.c_str(), c.kind, c.patterns),
                  static_cast<int32_t>(c.names.size()))
            << c.kind;
    }
    // The trailing separator is optional.
    std::string withSlash = root.string() + "/";
    EXPECT_EQ(fileCountEntries(withSlash.c_str(), FileEntryFiles, nullptr), 3);
    // Capacity bounds the list.
    EXPECT_EQ(list(FileEntryFiles, nullptr, 2).size(), 2u);
    // A directory that does not exist, or a file in its place, cannot be enumerated; an empty
    // one can.
    for (const std::string& unread : {(root / "none").string(), (root / "code.txt").string()}) {
        // Counting tells an unreadable path, -1, from an empty directory, 0. Listing returns 0 for
        // an unreadable path, so a caller that needs the difference must count.
        EXPECT_EQ(fileCountEntries(unread.c_str(), FileEntryAll, nullptr), -1) << unread;
        EXPECT_EQ(fileCountEntries(unread.c_str(), FileEntryFiles, nullptr), -1) << unread;
        char names[2][kFileNameSlot];
        EXPECT_EQ(fileListEntries(unread.c_str(), 2, names, FileEntryAll, nullptr), 0) << unread;
    }
    EXPECT_EQ(fileCountEntries((root / "sub").string().c_str(), FileEntryFiles, nullptr), 0);
}

TEST_F(FileSystemTest, TheDriveListIsTheRoot) {
    // The empty path and either kind of slash all mean the list of drives, which here has the
    // single entry "/". It counts as a directory, so asking for files gives 0.
    for (const char* path : {"", "/", "\\"}) {
        char names[4][kFileNameSlot];
        ASSERT_EQ(fileListEntries(path, 4, names, FileEntryDirectories, nullptr), 1) << path;
        EXPECT_STREQ(names[0], "/");
        EXPECT_EQ(fileCountEntries(path, FileEntryFiles, nullptr), 0) << path;
        EXPECT_GT(fileCountEntries(path, FileEntryAll, nullptr), 0) << path;  // the root itself
    }
}

TEST_F(FileSystemTest, DurableReplacementLeavesOnlyTheNewFile) {
    std::string path = put("record", "old contents");
    // Much longer than the old contents and uniform, so any remainder of the old file or a short
    // write would show in the comparison.
    std::string fresh(59508, '\x5A');
    ASSERT_TRUE(
        fileReplaceDurably(path.c_str(), fresh.data(), static_cast<uint32_t>(fresh.size())));
    FileContent c = fileReadWhole(path.c_str());
    ASSERT_EQ(c.size, 59508);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(c.data), 59508), fresh);
    fileContentFree(c);
    // No temporary stays behind.
    std::set<std::string> names;
    // Scans the directory itself, so a temporary under any name would be found.
    for (const auto& e : fs::directory_iterator(root)) names.insert(e.path().filename().string());
    EXPECT_EQ(names, std::set<std::string>{"record"});
    EXPECT_EQ(fileSizeOf(path.c_str()), 59508);

    // A file in a directory that does not exist is not written, and nothing is left.
    std::string lost = (root / "none" / "record").string();
    // The parent directory is not created on the caller's behalf.
    EXPECT_FALSE(fileReplaceDurably(lost.c_str(), "x", 1));
    EXPECT_EQ(fileSizeOf(lost.c_str()), -1);
}

TEST_F(FileSystemTest, MakeDirectoryAndRemove) {
    std::string dir = (root / "database").string();
    EXPECT_TRUE(fileMakeDirectory(dir.c_str()));
    // An existing directory counts as success, so a caller may ask for it each time without
    // checking first.
    EXPECT_TRUE(fileMakeDirectory(dir.c_str()));  // already there
    std::string file = put("database/k", "1");
    EXPECT_TRUE(fileRemove(file.c_str()));
    EXPECT_EQ(fileSizeOf(file.c_str()), -1);
    EXPECT_EQ(fileSizeOf(dir.c_str()), -1);  // a directory has no file size
}

}  // namespace
