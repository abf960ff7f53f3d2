// The folder watch on real folders of a private temporary home, and on the mount table inside a
// private mount namespace.

#include "toolkit/folder_watch.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "support/mount_namespace.h"
#include "support/temp_home.h"

namespace kelvary::testing {
namespace {

namespace fs = std::filesystem;

class FolderWatchTest : public ::testing::Test {
public:
    // A path below the private home, without a trailing slash.
    std::string At(const std::string& relative) const { return home.path() + relative; }
    std::string Root() const { return home.path().substr(0, home.path().size() - 1); }
    void Folder(const std::string& relative) const { fs::create_directories(At(relative)); }
    void Touch(const std::string& relative, const std::string& text = "") const {
        std::ofstream(At(relative)) << text;
    }

protected:
    TempHome home;
    FolderWatch watch;
};

// Each case starts from a watched folder `files` holding `old` and a folder `elsewhere` beside it
// holding `outside`.
struct Case {
    const char* what;
    std::function<void(const FolderWatchTest&)> act;
    bool changes;
};

TEST_F(FolderWatchTest, EntriesComingAndGoingAreChangesAndNothingElseIs) {
    const std::vector<Case> cases = {
        {"a file created", [](const FolderWatchTest& t) { t.Touch("files/new"); }, true},
        {"a folder created", [](const FolderWatchTest& t) { t.Folder("files/sub"); }, true},
        {"a file deleted", [](const FolderWatchTest& t) { fs::remove(t.At("files/old")); }, true},
        {"renamed in",
         [](const FolderWatchTest& t) { fs::rename(t.At("elsewhere/outside"), t.At("files/in")); },
         true},
        {"renamed out",
         [](const FolderWatchTest& t) { fs::rename(t.At("files/old"), t.At("elsewhere/out")); },
         true},
        {"renamed inside",
         [](const FolderWatchTest& t) { fs::rename(t.At("files/old"), t.At("files/young")); },
         true},
        {"a file's content rewritten",
         [](const FolderWatchTest& t) { t.Touch("files/old", "other content"); }, false},
        {"a file created elsewhere", [](const FolderWatchTest& t) { t.Touch("elsewhere/x"); },
         false},
        {"a file created below a subfolder",
         [](const FolderWatchTest& t) { t.Touch("files/deep/x"); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        watch.Stop();  // the clearing up below is no change of the case's
        fs::remove_all(At("files"));
        fs::remove_all(At("elsewhere"));
        Folder("files/deep");
        Folder("elsewhere");
        Touch("files/old");
        Touch("elsewhere/outside");
        watch.Watch({At("files")}, "");
        ASSERT_EQ(watch.WatchedFolders(), std::vector<std::string>{At("files")});
        EXPECT_FALSE(watch.TakeChanges());

        c.act(*this);
        EXPECT_EQ(watch.TakeChanges(), c.changes);
        EXPECT_FALSE(watch.TakeChanges());
    }
}

TEST_F(FolderWatchTest, ABurstOfChangesIsReadToTheEndAndIsOneChange) {
    Folder("files");
    watch.Watch({At("files")}, "");
    for (int i = 0; i < 5000; ++i) Touch("files/f" + std::to_string(i));
    EXPECT_TRUE(watch.TakeChanges());
    pollfd readable{watch.NotifyFd(), POLLIN, 0};
    EXPECT_EQ(poll(&readable, 1, 0), 0) << "events left unread";
    EXPECT_FALSE(watch.TakeChanges());
}

TEST_F(FolderWatchTest, AMissingFolderIsWatchedThroughItsNearestAncestorUntilItExists) {
    const std::string files = At("data/Trash/files");
    watch.Watch({files}, "");
    EXPECT_EQ(watch.WatchedFolders(), std::vector<std::string>{Root()});
    EXPECT_TRUE(watch.problems().empty());
    // Only the one name leading to the folder counts.
    Touch("unrelated");
    EXPECT_FALSE(watch.TakeChanges());

    Folder("data");
    EXPECT_TRUE(watch.TakeChanges());
    watch.Watch({files}, "");
    EXPECT_EQ(watch.WatchedFolders(), std::vector<std::string>{At("data")});

    Folder("data/Trash/files");
    EXPECT_TRUE(watch.TakeChanges());
    watch.Watch({files}, "");
    EXPECT_EQ(watch.WatchedFolders(), std::vector<std::string>{files});
    EXPECT_FALSE(watch.TakeChanges());

    Touch("data/Trash/files/a");
    EXPECT_TRUE(watch.TakeChanges());
}

TEST_F(FolderWatchTest, TheFolderGoingIsAChange) {
    const std::vector<Case> cases = {
        {"deleted", [](const FolderWatchTest& t) { fs::remove(t.At("files")); }, true},
        {"moved away", [](const FolderWatchTest& t) { fs::rename(t.At("files"), t.At("gone")); },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        watch.Stop();
        fs::remove_all(At("files"));
        fs::remove_all(At("gone"));
        Folder("files");
        watch.Watch({At("files")}, "");
        c.act(*this);
        EXPECT_TRUE(watch.TakeChanges());
        EXPECT_FALSE(watch.TakeChanges());
    }
}

TEST_F(FolderWatchTest, ASymbolicLinkInPlaceOfTheFolderIsNotFollowed) {
    Folder("target");
    fs::create_directory_symlink(At("target"), At("files"));
    watch.Watch({At("files")}, "");
    // Its parent stands in, as for a folder that is not there.
    EXPECT_EQ(watch.WatchedFolders(), std::vector<std::string>{Root()});
    Touch("target/x");
    EXPECT_FALSE(watch.TakeChanges());
    // Replacing the link by a real folder is seen.
    fs::remove(At("files"));
    EXPECT_TRUE(watch.TakeChanges());
}

TEST_F(FolderWatchTest, OneFolderNamedTwiceIsWatchedOnceAndKeepsWhatEachNeeds) {
    Folder("files");
    // The folder itself, again with a trailing slash, and two missing folders inside it: one
    // watch, counting every entry (the first) and the two names (the others).
    watch.Watch({At("files"), At("files/"), At("files/a/x"), At("files/b/y")}, "");
    EXPECT_EQ(watch.WatchedFolders(), std::vector<std::string>{At("files")});
    Touch("files/a");
    EXPECT_TRUE(watch.TakeChanges());
    EXPECT_FALSE(watch.TakeChanges());

    // Watching again replaces the set: the old folder no longer counts, the new one does.
    Folder("other");
    watch.Watch({At("other")}, "");
    Touch("files/c");
    EXPECT_FALSE(watch.TakeChanges());
    Touch("other/c");
    EXPECT_TRUE(watch.TakeChanges());
}

TEST_F(FolderWatchTest, AChangeNotTakenBeforeWatchingAgainIsStillReported) {
    Folder("files");
    watch.Watch({At("files")}, "");
    Touch("files/a");
    watch.Watch({At("files")}, "");
    EXPECT_TRUE(watch.TakeChanges());
    EXPECT_FALSE(watch.TakeChanges());
}

TEST_F(FolderWatchTest, AMountTableFileIsWatchedForBeingRewrittenOrReplaced) {
    Touch("mounts", "a\n");
    watch.Watch({}, At("mounts"));
    EXPECT_EQ(watch.MountTableFd(), -1);
    EXPECT_EQ(watch.WatchedFolders(), std::vector<std::string>{Root()});

    Touch("mounts.new", "a\nb\n");  // another name in its folder does not count
    EXPECT_FALSE(watch.TakeChanges());
    fs::rename(At("mounts.new"), At("mounts"));
    EXPECT_TRUE(watch.TakeChanges());
    EXPECT_FALSE(watch.TakeChanges());
    Touch("mounts", "c\n");
    EXPECT_TRUE(watch.TakeChanges());
}

TEST_F(FolderWatchTest, WhatCannotBeWatchedIsSkippedAndNamed) {
    Folder("files");
    watch.Watch({At("files")}, "/proc/self/no-such-table");
    ASSERT_EQ(watch.problems().size(), 1u);
    EXPECT_NE(watch.problems()[0].find("/proc/self/no-such-table"), std::string::npos);
    EXPECT_EQ(watch.WatchedFolders(), std::vector<std::string>{At("files")});
    Touch("files/a");
    EXPECT_TRUE(watch.TakeChanges());
}

TEST_F(FolderWatchTest, StoppedNothingIsWatched) {
    Folder("files");
    watch.Watch({At("files")}, "");
    watch.Stop();
    Touch("files/a");
    EXPECT_FALSE(watch.TakeChanges());
    EXPECT_TRUE(watch.WatchedFolders().empty());
    EXPECT_EQ(watch.NotifyFd(), -1);
}

// Mounting in a private namespace changes its /proc/self/mountinfo, whose descriptor signals it;
// unmounting a watched folder's volume is seen by the folder's own watch even when the mount
// table is a file that does not change.
TEST_F(FolderWatchTest, MountsAndUnmountsAreSeen) {
    Folder("vol");
    Folder("other");
    Folder("vol2");
    Touch("mounts");
    const NamespaceRun run = RunInMountNamespace([this]() -> std::string {
        std::string seen;
        const auto mark = [&seen](bool changed) { seen += changed ? "1" : "0"; };
        if (std::string why = MountTmpfs(At("vol")); !why.empty()) return why;
        fs::create_directory(At("vol/files"));
        FolderWatch in_child;
        in_child.Watch({At("vol/files")}, "/proc/self/mountinfo");
        if (in_child.MountTableFd() < 0) return "mountinfo not watched";
        mark(in_child.TakeChanges());  // 0
        if (std::string why = MountTmpfs(At("other")); !why.empty()) return why;
        mark(in_child.TakeChanges());  // 1: the table changed
        mark(in_child.TakeChanges());  // 0: re-armed
        if (umount(At("vol").c_str()) != 0) return std::string("umount: ") + strerror(errno);
        mark(in_child.TakeChanges());  // 1

        if (std::string why = MountTmpfs(At("vol2")); !why.empty()) return why;
        fs::create_directory(At("vol2/files"));
        mark(in_child.TakeChanges());  // 1: the table changed again
        in_child.Watch({At("vol2/files")}, At("mounts"));
        mark(in_child.TakeChanges());  // 0
        if (umount(At("vol2").c_str()) != 0) return std::string("umount: ") + strerror(errno);
        mark(in_child.TakeChanges());  // 1: the folder's volume went
        return seen;
    });
    if (!run.isolated) {
        std::cerr << "not tested: no private mount namespace: " << run.why_not << "\n";
        return;
    }
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.text, "0101101");
}

}  // namespace
}  // namespace kelvary::testing
