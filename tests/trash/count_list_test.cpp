// Counting and listing: the entries of every files/, read without opening the trash where it
// does not exist, orphans counted the way the file manager counts them; a home trash that exists
// but cannot be used is a failure, never an empty trash.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "trash_engine/trash_info.h"
#include "trash_fixture.h"

namespace kelvary::trash::testing {
namespace {

namespace fs = std::filesystem;

class CountListTest : public TrashTest {};

TEST_F(CountListTest, NothingTrashedCountsZeroAndCreatesNothing) {
    const Result<std::uint64_t> count = Engine().Count();
    ASSERT_TRUE(count) << count.reason();
    EXPECT_EQ(count.value(), 0u);
    const Result<std::vector<TrashItem>> items = Engine().List();
    ASSERT_TRUE(items) << items.reason();
    EXPECT_TRUE(items->empty());
    EXPECT_FALSE(Exists(HomeTrash()));
    EXPECT_FALSE(Exists(VolumeTrash()));
}

TEST_F(CountListTest, CountsEveryTrashAndOrphansAsFilesEntries) {
    for (const char* name : {"a", "b", "c"}) ASSERT_TRUE(Engine().Put(MakeFile(name)));
    ASSERT_TRUE(Engine().Put(MakeDir("folder")));
    for (const char* name : {"v1", "v2"})
        ASSERT_TRUE(Engine().Put(MakeFile(std::string("vol/") + name)));
    // An item without its .trashinfo counts; a .trashinfo without its item does not.
    std::ofstream(HomeTrash() + "/files/orphan-item") << "x";
    std::ofstream(HomeTrash() + "/info/orphan-info.trashinfo")
        << "[Trash Info]\nPath=/gone\nDeletionDate=2020-01-01T00:00:00\n";
    std::ofstream(VolumeTrash() + "/info/lost.trashinfo") << "[Trash Info]\nPath=lost\n";

    const Result<std::uint64_t> count = Engine().Count();
    ASSERT_TRUE(count) << count.reason();
    EXPECT_EQ(count.value(), 4u + 1u + 2u);
}

TEST_F(CountListTest, ListGivesOriginalPathsDecodedAndDates) {
    const std::string odd = MakeFile("na me%41\xFF");
    ASSERT_TRUE(Engine().Put(odd));
    ASSERT_TRUE(Engine().Put(MakeFile("vol/deep/v")));
    std::ofstream(HomeTrash() + "/files/orphan-item") << "x";
    // Written by another program: a relative path in a topdir trash, keys out of order, a
    // repeated key (the first wins), another group before ours.
    std::ofstream(VolumeTrash() + "/files/other") << "x";
    std::ofstream(VolumeTrash() + "/info/other.trashinfo")
        << "[Other]\nPath=wrong\n[Trash Info]\nDeletionDate=2021-02-03T04:05:06\nPath=x/%C3%A9\n"
           "Path=second\n";

    const Result<std::vector<TrashItem>> listed = Engine().List();
    ASSERT_TRUE(listed) << listed.reason();
    std::vector<TrashItem> items = listed.value();
    std::sort(items.begin(), items.end(),
              [](const TrashItem& a, const TrashItem& b) { return a.name < b.name; });
    ASSERT_EQ(items.size(), 4u);

    EXPECT_EQ(items[0].name, "na me%41\xFF");
    EXPECT_EQ(items[0].trash, HomeTrash());
    EXPECT_EQ(items[0].original_path, odd);
    EXPECT_TRUE(items[0].has_info);
    EXPECT_EQ(items[0].deletion_date.size(), 19u);

    EXPECT_EQ(items[1].name, "orphan-item");
    EXPECT_FALSE(items[1].has_info);
    EXPECT_TRUE(items[1].original_path.empty());

    EXPECT_EQ(items[2].name, "other");
    EXPECT_EQ(items[2].original_path, Path("vol/x/\xC3\xA9"));
    EXPECT_EQ(items[2].deletion_date, "2021-02-03T04:05:06");

    EXPECT_EQ(items[3].name, "v");
    EXPECT_EQ(items[3].trash, VolumeTrash());
    EXPECT_EQ(items[3].original_path, Path("vol/deep/v"));
}

TEST_F(CountListTest, UnusableHomeTrashIsReportedAndNothingOfItIsTouched) {
    const OrdinaryUser user = AsOrdinaryUser();
    const bool root = user.run_as != static_cast<uid_t>(-1);
    const auto own = [&](const std::string& path) {
        if (!root) return;
        for (const auto& entry : fs::recursive_directory_iterator(path)) {
            ASSERT_EQ(lchown(entry.path().c_str(), kOtherUid, kOtherUid), 0) << entry.path();
        }
        ASSERT_EQ(lchown(path.c_str(), kOtherUid, kOtherUid), 0) << path;
    };
    // The user's trash on the second volume stays usable: emptying goes on there.
    ASSERT_EQ(chmod(Path("vol").c_str(), 01777), 0);
    const std::string volume_trash = Path("vol/.Trash-" + std::to_string(user.env.uid));

    struct Case {
        const char* what;
        std::function<void(const std::string& trash)> spoil;
        std::string cause;  // after the trash's path
        bool needs_root = false;
    };
    const std::vector<Case> cases = {
        {"files/ unreadable",
         [](const std::string& trash) { ASSERT_EQ(chmod((trash + "/files").c_str(), 0), 0); },
         "/files: Permission denied"},
        {"a symbolic link",
         [](const std::string& trash) {
             fs::rename(trash, trash + ".real");
             fs::create_directory_symlink(trash + ".real", trash);
         },
         " is a symbolic link"},
        {"another user's folder",
         [](const std::string& trash) { ASSERT_EQ(chown(trash.c_str(), 0, 0), 0); },
         " belongs to another user", true},
        {"info/ a regular file",
         [](const std::string& trash) {
             fs::remove_all(trash + "/info");
             std::ofstream(trash + "/info") << "x";
         },
         "/info: Not a directory"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needs_root && !root) {
            std::cout << "not root: cannot give the trash folder to another user (" << c.what
                      << ")\n";
            continue;
        }
        TrashEnvironment env = user.env;
        env.data_home = user.env.home + "/data-" + std::to_string(index++);
        const std::string trash = env.HomeTrashPath();
        fs::create_directories(trash + "/files");
        fs::create_directories(trash + "/info");
        std::ofstream(trash + "/files/kept") << "precious";
        std::ofstream(trash + "/info/kept.trashinfo") << "[Trash Info]\nPath=/kept\n";
        fs::create_directories(volume_trash + "/files");
        fs::create_directories(volume_trash + "/info");
        std::ofstream(volume_trash + "/files/v") << "x";
        own(env.data_home);
        own(volume_trash);
        c.spoil(trash);

        const ChildRun run = RunInChild(
            [&env] {
                const TrashEngine engine(env);
                const Result<std::uint64_t> count = engine.Count();
                const Result<std::vector<TrashItem>> items = engine.List();
                const EmptyResult emptied = engine.Empty();
                std::string out =
                    "count: " + (count ? std::to_string(count.value()) : count.reason());
                out += "\nlist: " + (items ? std::to_string(items->size()) : items.reason());
                out += "\nempty: removed " + std::to_string(emptied.removed);
                for (const std::string& failure : emptied.failures) out += "; " + failure;
                return out;
            },
            user.run_as);
        const std::string reason =
            "Cannot use the home trash: " + (c.cause[0] == '/' ? "cannot open " : std::string()) +
            trash + c.cause;
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.text,
                  "count: " + reason + "\nlist: " + reason + "\nempty: removed 1; " + reason);
        (void)chmod((trash + "/files").c_str(), 0700);
        const std::string real = fs::is_symlink(trash) ? trash + ".real" : trash;
        EXPECT_EQ(ReadFile(real + "/files/kept"), "precious");
        EXPECT_TRUE(Names(volume_trash + "/files").empty());
    }
}

TEST_F(CountListTest, InfoThatIsNotARegularFileListsAsUnreadable) {
    // What a hostile volume can hold under an info file's name: a FIFO (reading it would wait
    // for a writer for ever), a folder, a link to a good info file elsewhere.
    const std::string trash = VolumeTrash();
    const std::string good = MakeFile("good.trashinfo", "[Trash Info]\nPath=/x\n");
    fs::create_directories(trash + "/files");
    fs::create_directories(trash + "/info");
    for (const char* name : {"fifo", "folder", "link", "plain"}) {
        std::ofstream(trash + "/files/" + name) << "x";
    }
    ASSERT_EQ(mkfifo((trash + "/info/fifo.trashinfo").c_str(), 0600), 0);
    fs::create_directory(trash + "/info/folder.trashinfo");
    fs::create_symlink(good, trash + "/info/link.trashinfo");
    std::ofstream(trash + "/info/plain.trashinfo") << "[Trash Info]\nPath=p\n";

    const ChildRun run = RunInChild([this] {
        // Ends the child should the listing wait for ever.
        alarm(20);
        const Result<std::vector<TrashItem>> listed = Engine().List();
        if (!listed) return listed.reason();
        std::vector<std::string> lines;
        for (const TrashItem& item : listed.value()) {
            lines.push_back(item.name + (item.has_info ? " " + item.original_path : " -"));
        }
        std::sort(lines.begin(), lines.end());
        std::string out;
        for (const std::string& line : lines) out += line + "\n";
        return out;
    });
    EXPECT_EQ(run.exit_code, 0) << "the listing did not come back";
    EXPECT_EQ(run.text, "fifo -\nfolder -\nlink -\nplain " + Path("vol/p") + "\n");
}

// A record is read whole: one whose Path= line crosses the limit is unreadable, so nothing is
// listed, or restored, under the shorter path a cut there would give.
TEST_F(CountListTest, RecordCrossingTheSizeLimitListsAsUnreadable) {
    const std::string info = HomeTrash() + "/info/";
    fs::create_directories(HomeTrash() + "/files");
    fs::create_directories(info);
    const std::string head = "[Trash Info]\nDeletionDate=2024-01-02T03:04:05\nPath=";
    const std::string folder = MakeDir("d") + "/";
    // The path that makes a record of `size` bytes.
    const auto path_for = [&](std::size_t size) {
        return folder + std::string(size - head.size() - folder.size() - 1, 'n');
    };
    std::ofstream(HomeTrash() + "/files/fits") << "x";
    std::ofstream(info + "fits.trashinfo") << head + path_for(kMaxTrashInfoSize) + "\n";
    std::ofstream(HomeTrash() + "/files/crosses") << "x";
    std::ofstream(info + "crosses.trashinfo") << head + path_for(kMaxTrashInfoSize + 100) + "\n";

    const Result<std::vector<TrashItem>> listed = Engine().List();
    ASSERT_TRUE(listed) << listed.reason();
    std::vector<std::string> lines;
    for (const TrashItem& item : listed.value()) {
        lines.push_back(item.name + (item.has_info ? " " + item.original_path : " -"));
    }
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines,
              (std::vector<std::string>{"crosses -", "fits " + path_for(kMaxTrashInfoSize)}));
    const Result<std::vector<TrashItem>> versions = Engine().Versions(
        path_for(kMaxTrashInfoSize + 100).substr(0, kMaxTrashInfoSize - head.size()));
    ASSERT_TRUE(versions) << versions.reason();
    EXPECT_TRUE(versions->empty());
}

TEST_F(CountListTest, RelativePathInTheHomeTrashIsBelowTheFolderHoldingIt) {
    for (const std::string& data_home : {env_.data_home, std::string()}) {
        TrashEnvironment env = env_;
        env.data_home = data_home;
        const std::string trash = env.HomeTrashPath();
        fs::create_directories(trash + "/files");
        fs::create_directories(trash + "/info");
        std::ofstream(trash + "/files/r") << "x";
        std::ofstream(trash + "/info/r.trashinfo") << "[Trash Info]\nPath=Documents/r%20x\n";
        const Result<std::vector<TrashItem>> items = TrashEngine(env).List();
        ASSERT_TRUE(items) << items.reason();
        ASSERT_EQ(items->size(), 1u);
        const std::string holder = data_home.empty() ? Path(".local/share") : data_home;
        EXPECT_EQ(items->front().original_path, holder + "/Documents/r x");
    }
}

TEST_F(CountListTest, MountTableWithEscapesIsRead) {
    // A volume whose mount point has a blank, a tab and a backslash in its name.
    const std::string odd = MakeDir("odd \t\\vol");
    SetMounts({{env_.home, 250, 1, "ext4"}, {odd, 250, 3, "vfat"}});
    const Result<std::string> moved = Engine().Put(MakeFile("odd \t\\vol/f"));
    ASSERT_TRUE(moved) << moved.reason();
    EXPECT_EQ(moved.value(), odd + "/.Trash-" + std::to_string(env_.uid) + "/files/f");
    const Result<std::uint64_t> count = Engine().Count();
    ASSERT_TRUE(count);
    EXPECT_EQ(count.value(), 1u);
}

TEST_F(CountListTest, PseudoFilesystemsAndUnreadableMountsArePassedOver) {
    ASSERT_TRUE(Engine().Put(MakeFile("vol/kept")));
    // The same folder now listed as a kernel filesystem and, stacked on it, as proc: neither
    // is looked at. A mount that is gone and one below /proc are tolerated.
    SetMounts({{env_.home, 250, 1, "ext4"},
               {Path("vol"), 250, 2, "ext4"},
               {Path("vol"), 0, 20, "proc"},
               {Path("no-such-mount"), 250, 4, "ext4"},
               {"/proc/fake", 250, 5, "tmpfs"}});
    Result<std::uint64_t> count = Engine().Count();
    ASSERT_TRUE(count) << count.reason();
    EXPECT_EQ(count.value(), 0u);

    // A volume that cannot be read: counting goes on without it.
    SetMounts({{env_.home, 250, 1, "ext4"}, {Path("vol"), 250, 2, "ext4"}});
    ASSERT_EQ(chmod(Path("vol").c_str(), 0), 0);
    uid_t as = static_cast<uid_t>(-1);
    if (geteuid() == 0) {
        std::cout << "running as root, who reads any folder: the count runs as uid " << kOtherUid
                  << '\n';
        ASSERT_EQ(chmod(env_.home.c_str(), 0755), 0);
        as = kOtherUid;
    }
    const ChildRun run = RunInChild(
        [this] {
            const Result<std::uint64_t> n = Engine().Count();
            return n ? std::to_string(n.value()) : n.reason();
        },
        as);
    ASSERT_EQ(chmod(Path("vol").c_str(), 0755), 0);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.text, "0");
    count = Engine().Count();
    ASSERT_TRUE(count);
    EXPECT_EQ(count.value(), 1u);
}

TEST_F(CountListTest, NetworkVolumeIsLookedAtLikeAnyOther) {
    // Network mounts are looked at on a helper thread with a time limit; one that answers counts
    // like a local one.
    SetMounts({{env_.home, 250, 1, "ext4"}, {Path("vol"), 0, 60, "nfs4"}});
    ASSERT_TRUE(Engine().Put(MakeFile("vol/remote")));
    ASSERT_TRUE(Engine().Put(MakeFile("local")));
    const Result<std::uint64_t> count = Engine().Count();
    ASSERT_TRUE(count) << count.reason();
    EXPECT_EQ(count.value(), 2u);
    const EmptyResult emptied = Engine().Empty();
    EXPECT_EQ(emptied.removed, 2u);
    EXPECT_TRUE(emptied.failures.empty());
    EXPECT_TRUE(Names(VolumeTrash() + "/files").empty());
}

TEST_F(CountListTest, BindMountShowingTheSameTrashTwiceCountsItOnce) {
    ASSERT_TRUE(Engine().Put(MakeFile("vol/once")));
    fs::create_directory_symlink(Path("vol"), Path("alias"));
    // The alias resolves to the same trash folder: the same device and inode.
    SetMounts({{env_.home, 250, 1, "ext4"},
               {Path("vol"), 250, 2, "ext4"},
               {Path("alias"), 250, 2, "ext4"}});
    const Result<std::uint64_t> count = Engine().Count();
    ASSERT_TRUE(count);
    EXPECT_EQ(count.value(), 1u);
}

}  // namespace
}  // namespace kelvary::trash::testing

namespace kelvary::trash::testing {
namespace {

class WatchFoldersTest : public TrashTest {};

TEST_F(WatchFoldersTest, EveryTrashOnALocalDiskAndWhereOneWouldAppear) {
    const std::string own = "/.Trash-" + std::to_string(env_.uid) + "/files";
    // Nothing trashed yet: where the home trash and each local volume's would be made.
    SetMounts({{env_.home, 250, 1, "ext4"},
               {Path("vol"), 250, 2, "ext4"},
               {Path("net"), 0, 60, "nfs4"},
               {Path("proc"), 0, 61, "proc"}});
    MakeDir("net");
    MakeDir("proc");
    std::vector<std::string> folders = Engine().FoldersToWatch();
    std::vector<std::string> expected = {HomeTrash() + "/files", env_.home + own,
                                         Path("vol") + own};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folders, expected);

    // A trash on the network volume is not watched even once it exists: a watch is set by path,
    // which would wait on a server that does not answer, and the kernel hears nothing of what
    // other machines change there. The recount sees it.
    ASSERT_TRUE(Engine().Put(MakeFile("net/remote")));
    ASSERT_TRUE(Exists(Path("net") + own + "/remote"));
    EXPECT_EQ(Engine().FoldersToWatch(), expected);
}

}  // namespace
}  // namespace kelvary::trash::testing
