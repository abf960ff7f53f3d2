/*
 * Runs the file helpers against real files in a temporary home that each test creates for itself,
 * plus /dev/full for failing writes. Expected failures are checked through the returned status or
 * result, whose reason must not be empty. The umask is state of the whole process, so the folder
 * mode test changes it only inside short scopes. The last test starts a child process to see which
 * descriptors it receives.
 */
#include "toolkit/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/temp_home.h"
#include "toolkit/process.h"

namespace kelvary {
namespace {

namespace fs = std::filesystem;

// Sets the process umask for one scope and puts the previous one back on leaving it, even when an
// ASSERT returns early. It cannot be copied, because a second destructor would restore the mask
// again at the wrong time.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : saved_(umask(mask)) {}
    ~ScopedUmask() { (void)umask(saved_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t saved_;
};

// Keeps the permission bits together with setuid, setgid and sticky, so a stray special bit also
// makes a comparison with 0700 fail.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

TEST(FilesTest, FileSizeFollowsSymlinks) {
    testing::TempHome home;
    const std::string file = home.Write("five.txt", "12345");
    const std::string empty = home.Write("empty.txt", "");
    const std::string folder = home.path() + "folder";
    fs::create_directory(folder);
    fs::create_symlink(file, home.path() + "link-to-file");
    fs::create_symlink(folder, home.path() + "link-to-folder");
    fs::create_symlink(home.path() + "gone", home.path() + "dangling");

    EXPECT_EQ(FileSize(file), 5);
    EXPECT_EQ(FileSize(empty), 0);
    EXPECT_EQ(FileSize(home.path() + "missing"), kFileMissing);
    EXPECT_EQ(FileSize(folder), kFileIsDirectory);
    EXPECT_EQ(FileSize(folder + "/"), kFileIsDirectory);
    EXPECT_EQ(FileSize(home.path() + "link-to-file"), 5);
    EXPECT_EQ(FileSize(home.path() + "link-to-folder"), kFileIsDirectory);
    // The link itself exists, but following it leads to nothing, so it counts as missing.
    EXPECT_EQ(FileSize(home.path() + "dangling"), kFileMissing);
}

TEST(FilesTest, CreateDirectoryIsMode0700WhateverTheUmask) {
    testing::TempHome home;
    {
        ScopedUmask open_mask(0);
        ASSERT_TRUE(CreateDirectory(home.path() + "open"));
    }
    {
        // A mask that takes the owner's own bits still ends in 0700.
        ScopedUmask closed_mask(0777);
        // Under mask 0777 a plain mkdir with mode 0700 would leave mode 0, so the result shows
        // that the mode does not depend on the mask.
        ASSERT_TRUE(CreateDirectory(home.path() + "closed"));
    }
    EXPECT_EQ(ModeOf(home.path() + "open"), 0700u);
    EXPECT_EQ(ModeOf(home.path() + "closed"), 0700u);
}

TEST(FilesTest, CreateDirectoryMakesOneLevelOnly) {
    testing::TempHome home;
    const Status nested = CreateDirectory(home.path() + "a/b");
    EXPECT_FALSE(nested);
    EXPECT_FALSE(nested.reason().empty());
    // A failed nested call must not leave the parent behind.
    EXPECT_FALSE(home.Exists("a"));

    ASSERT_TRUE(CreateDirectory(home.path() + "a"));
    EXPECT_FALSE(CreateDirectory(home.path() + "a")) << "an existing folder is not created";
}

TEST(FilesTest, DeleteFileRemovesAFileAndReportsAMissingOne) {
    testing::TempHome home;
    const std::string file = home.Write("doomed", "x");
    ASSERT_TRUE(DeleteFile(file));
    EXPECT_FALSE(home.Exists("doomed"));
    const Status again = DeleteFile(file);
    EXPECT_FALSE(again);
    EXPECT_NE(again.reason().find(file), std::string::npos) << again.reason();
}

TEST(FilesTest, TextFileEmptiesAnExistingFileAndWritesUtf8AsGiven) {
    testing::TempHome home;
    // The old text is longer than the new one, so a file opened without truncation would keep a
    // tail of it and fail the final comparison.
    const std::string path = home.Write("agent.plist", "old content that is longer than the new");
    Result<TextFile> file = TextFile::Create(path);
    ASSERT_TRUE(file) << file.reason();
    ASSERT_TRUE(file->Write("Grüße ⌘"));
    ASSERT_TRUE(file->Write(" & <b>"));
    ASSERT_TRUE(file->Close());
    EXPECT_EQ(home.Read("agent.plist"), "Grüße ⌘ & <b>");
    EXPECT_FALSE(file->Close()) << "a closed file closes only once";
}

TEST(FilesTest, TextFileCannotBeCreatedInAMissingFolder) {
    testing::TempHome home;
    const Result<TextFile> file = TextFile::Create(home.path() + "no/such/file");
    ASSERT_FALSE(file);
    EXPECT_FALSE(file.reason().empty());
}

TEST(FilesTest, WriteFailureIsReportedByWriteAndByClose) {
    // /dev/full accepts the open and refuses every write.
    Result<TextFile> file = TextFile::Create("/dev/full");
    ASSERT_TRUE(file) << file.reason();
    EXPECT_FALSE(file->Write("text"));
    // Close must fail too, so a caller that checks only Close still learns that the text was not
    // stored.
    const Status closed = file->Close();
    EXPECT_FALSE(closed);
    EXPECT_FALSE(closed.reason().empty());
}

TEST(FilesTest, OpenTextFileIsNotInheritedByStartedPrograms) {
    testing::TempHome home;
    const std::string path = home.path() + "private.txt";
    Result<TextFile> file = TextFile::Create(path);
    ASSERT_TRUE(file) << file.reason();

    // The file is still open here. In the child, /proc/self means ls itself, and -l prints the
    // target of each descriptor, so an inherited one would show the path.
    Result<ProcessHandle> ls = StartProcess("ls", {"-l", "/proc/self/fd/"}, "", true);
    ASSERT_TRUE(ls) << ls.reason();
    int lines = 0;
    while (std::optional<std::string> line = ls->ReadLine()) {
        ++lines;
        EXPECT_EQ(line->find(path), std::string::npos) << *line;
    }
    EXPECT_EQ(ls->Close(), 0);
    // Without this check the loop would pass on empty output, having compared nothing.
    EXPECT_GT(lines, 3) << "ls listed no descriptors";
    ASSERT_TRUE(file->Close());
}

}  // namespace
}  // namespace kelvary
