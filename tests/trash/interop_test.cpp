// Both ways with the other Trash users of a Linux desktop, run as real processes on the same
// private home: trash-cli (trash-put, trash-list, trash-restore, trash-empty) and GLib's
// `gio trash`. How each counts: this engine and the file manager count the entries of files/;
// trash-cli lists (and so counts) the .trashinfo files.

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "run_process.h"
#include "trash_engine/environment.h"
#include "trash_engine/trash_info.h"
#include "trash_fixture.h"

namespace kelvary::trash::testing {
namespace {

namespace fs = std::filesystem;

class InteropTest : public TrashTest {
protected:
    ProcessRun Run(const std::vector<std::string>& argv, const std::string& input = "") const {
        // GIO_USE_VFS=local: GLib puts into the Trash by itself, without a gvfs daemon.
        return RunProcess(argv,
                          {"HOME=" + env_.home, "XDG_DATA_HOME=" + env_.data_home,
                           "GIO_USE_VFS=local", "LC_ALL=C.UTF-8"},
                          input, env_.home);
    }

    // trash-list's lines for items that came from this test's home: original path -> date.
    std::map<std::string, std::string> TrashCliListing() const {
        const ProcessRun run = Run({"trash-list"});
        EXPECT_EQ(run.exit_code, 0) << run.err;
        std::map<std::string, std::string> listed;
        std::istringstream lines(run.out);
        std::string line;
        while (std::getline(lines, line)) {
            // "YYYY-MM-DD hh:mm:ss /original/path"
            if (line.size() < 21) continue;
            const std::string path = line.substr(20);
            if (path.rfind(env_.home + "/", 0) == 0) listed[path] = line.substr(0, 19);
        }
        return listed;
    }

    std::uint64_t KelvaryCount() const {
        const Result<std::uint64_t> count = Engine().Count();
        EXPECT_TRUE(count) << count.reason();
        return count ? count.value() : 0;
    }
};

TEST_F(InteropTest, TrashCliListsAndRestoresWhatKelvaryPuts) {
    const std::vector<std::string> names = {"plain", "with space", "per%cent",
                                            "caf\xC3\xA9 \xE2\x82\xAC", "folder"};
    std::vector<std::string> originals;
    for (const std::string& name : names) {
        const std::string path =
            name == "folder" ? MakeDir("work/folder") : MakeFile("work/" + name, name);
        if (name == "folder") MakeFile("work/folder/inside", "inside");
        ASSERT_TRUE(Engine().Put(path));
        originals.push_back(path);
    }

    const std::map<std::string, std::string> listed = TrashCliListing();
    ASSERT_EQ(listed.size(), names.size());
    for (const std::string& path : originals) {
        ASSERT_EQ(listed.count(path), 1u) << path;
        std::string date = listed.at(path);
        date[10] = 'T';
        const std::optional<TrashInfo> info = ParseTrashInfo(
            ReadFile(HomeTrash() + "/info/" + path.substr(path.rfind('/') + 1) + ".trashinfo"));
        ASSERT_TRUE(info);
        EXPECT_EQ(date, info->deletion_date) << path;
    }

    // trash-restore offers the items below the folder and restores the one chosen at its prompt.
    for (std::size_t left = names.size(); left > 0; --left) {
        const ProcessRun restore = Run({"trash-restore", Path("work")}, "0\n");
        ASSERT_EQ(restore.exit_code, 0) << restore.out << restore.err;
        ASSERT_NE(restore.out.find("What file to restore"), std::string::npos) << restore.out;
    }
    for (const std::string& path : originals) EXPECT_TRUE(Exists(path)) << path;
    EXPECT_EQ(ReadFile(Path("work/with space")), "with space");
    EXPECT_EQ(ReadFile(Path("work/folder/inside")), "inside");
    EXPECT_EQ(KelvaryCount(), 0u);
    EXPECT_TRUE(Names(HomeTrash() + "/info").empty());
}

TEST_F(InteropTest, TrashEmptyEmptiesWhatKelvaryPuts) {
    ASSERT_TRUE(Engine().Put(MakeFile("a")));
    ASSERT_TRUE(Engine().Put(MakeFile("tree/deeper/b")));
    ASSERT_TRUE(Engine().Put(Path("tree")));
    // trash-empty empties the trash of every volume it finds: it runs where nothing but this
    // test's home can be written, so the machine's own trashes stay as they are.
    const NamespaceRun empty = RunInMountNamespace([&] {
        if (std::string failed = kelvary::testing::MakeMachineReadOnly(env_.home);
            !failed.empty()) {
            return "cannot lock the machine: " + failed;
        }
        const ProcessRun run = Run({"trash-empty"});
        return std::to_string(run.exit_code) + " " + run.err;
    });
    ASSERT_TRUE(empty.isolated) << "trash-empty only runs where it cannot reach the machine's "
                                << "volumes: " << empty.why_not;
    EXPECT_EQ(empty.text, "0 ");
    EXPECT_EQ(KelvaryCount(), 0u);
    EXPECT_TRUE(Names(HomeTrash() + "/info").empty());
}

TEST_F(InteropTest, KelvaryCountsListsAndEmptiesWhatTheOthersPut) {
    MakeFile("from-gio", "g");
    MakeFile("gio folder/inner", "g");
    MakeFile("from trash-cli%", "t");
    fs::create_symlink(Path("gio folder"), Path("gio-link"));
    ProcessRun run = Run({"gio", "trash", Path("from-gio"), Path("gio folder"), Path("gio-link")});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    run = Run({"trash-put", Path("from trash-cli%")});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    ASSERT_FALSE(Exists(Path("from-gio")));
    ASSERT_FALSE(Exists(Path("from trash-cli%")));

    EXPECT_EQ(KelvaryCount(), 4u);
    const Result<std::vector<TrashItem>> items = Engine().List();
    ASSERT_TRUE(items);
    std::vector<std::string> recorded;
    for (const TrashItem& item : items.value()) recorded.push_back(item.original_path);
    std::sort(recorded.begin(), recorded.end());
    EXPECT_EQ(recorded, (std::vector<std::string>{Path("from trash-cli%"), Path("from-gio"),
                                                  Path("gio folder"), Path("gio-link")}));

    const EmptyResult emptied = Engine().Empty();
    EXPECT_EQ(emptied.removed, 4u);
    EXPECT_TRUE(emptied.failures.empty());
    EXPECT_TRUE(TrashCliListing().empty());
    EXPECT_EQ(KelvaryCount(), 0u);
}

TEST_F(InteropTest, WithOrphansEachCountsItsOwnWay) {
    for (const char* name : {"a", "b", "c"}) {
        const ProcessRun run = Run({"trash-put", MakeFile(name)});
        ASSERT_EQ(run.exit_code, 0) << run.err;
    }
    ASSERT_TRUE(fs::remove(HomeTrash() + "/info/b.trashinfo"));  // b: an item without info
    ASSERT_TRUE(fs::remove(HomeTrash() + "/files/c"));           // c: an info without item
    std::ofstream(HomeTrash() + "/files/d") << "d";              // d: an item without info
    // c's record is an old one: one younger than a minute may be a put under way.
    ASSERT_TRUE(MakeOlder(HomeTrash() + "/info/c.trashinfo", 3600));
    constexpr std::uint64_t kInfosWithoutItem = 1;
    constexpr std::uint64_t kItemsWithoutInfo = 2;

    const std::uint64_t listed_by_trash_cli = TrashCliListing().size();
    EXPECT_EQ(listed_by_trash_cli, 2u);  // a and c: every .trashinfo
    EXPECT_EQ(KelvaryCount(), 3u);       // a, b and d: every entry of files/
    EXPECT_EQ(KelvaryCount(), listed_by_trash_cli - kInfosWithoutItem + kItemsWithoutInfo);

    const EmptyResult emptied = Engine().Empty();
    EXPECT_EQ(emptied.removed, 3u);
    EXPECT_TRUE(TrashCliListing().empty());
    EXPECT_EQ(KelvaryCount(), 0u);
}

TEST_F(InteropTest, KelvaryRestoresWhatTrashCliPuts) {
    const std::vector<std::string> names = {"plain", "with space", "per%cent",
                                            "caf\xC3\xA9 \xE2\x82\xAC"};
    std::vector<std::string> args = {KELVARY_TRASH_CLI, "restore"};
    for (const std::string& name : names) {
        const ProcessRun put = Run({"trash-put", MakeFile("work/" + name, name)});
        ASSERT_EQ(put.exit_code, 0) << put.err;
        args.push_back(Path("work/" + name));
    }
    MakeFile("work/folder/inside", "inside");
    ProcessRun run = Run({"trash-put", Path("work/folder")});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    args.push_back("work/folder");
    ASSERT_FALSE(Exists(Path("work/folder")));

    run = RunProcess(args,
                     {"HOME=" + env_.home, "XDG_DATA_HOME=" + env_.data_home,
                      std::string(kTestMountTableVariable) + "=" + env_.mountinfo},
                     "", env_.home);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out + run.err, "");
    for (const std::string& name : names) EXPECT_EQ(ReadFile(Path("work/" + name)), name);
    EXPECT_EQ(ReadFile(Path("work/folder/inside")), "inside");
    EXPECT_TRUE(TrashCliListing().empty());
    EXPECT_EQ(KelvaryCount(), 0u);
}

}  // namespace
}  // namespace kelvary::trash::testing
