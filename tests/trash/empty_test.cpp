// Emptying: symbolic links never followed, read-only folders emptied, a .trashinfo kept while its
// item stays, orphans on both sides and directorysizes removed, deep trees without a crash, and
// nothing of another program's put lost when it happens while the trash is being emptied.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "trash_engine/empty_steps.h"
#include "trash_fixture.h"

namespace kelvary::trash::testing {
namespace {

namespace fs = std::filesystem;

// Builds small trashes under the fixture's folder, empties them and compares the summary and the
// names left on disk. Items arrive through Put or are written straight into files/ and info/,
// which is how orphans and another program's doings are staged. Tests that hinge on permissions
// run the engine in a child as an ordinary user and bring the outcome back as text, since root
// would pass any mode. The later tests step into a running empty, through a callback at a named
// step or through a stop condition, to check that items and records still agree afterwards.
class EmptyTest : public TrashTest {};

// A link is tried as an item itself, inside a trashed folder at two depths, and as an orphan in
// files/. The summary counts entries of files/, so the links inside box add nothing:
// link-to-outside, box and orphan-link make 3.
TEST_F(EmptyTest, SymbolicLinksGoAsLinksAndWhatTheyPointToSurvives) {
    const std::string outside = MakeDir("outside");
    MakeFile("outside/keep", "kept");
    MakeFile("outside/sub/deeper", "kept too");

    fs::create_directory_symlink(outside, Path("link-to-outside"));
    ASSERT_TRUE(Engine().Put(Path("link-to-outside")));
    MakeDir("box/inner");
    fs::create_directory_symlink(outside, Path("box/inner/folder-link"));
    fs::create_symlink(outside + "/keep", Path("box/file-link"));
    ASSERT_TRUE(Engine().Put(Path("box")));
    // A link that landed in files/ without its .trashinfo.
    fs::create_directory_symlink(outside, HomeTrash() + "/files/orphan-link");

    const EmptyResult result = Engine().Empty();
    EXPECT_EQ(Summary(result), "removed 3");
    EXPECT_EQ(ReadFile(outside + "/keep"), "kept");
    EXPECT_EQ(ReadFile(outside + "/sub/deeper"), "kept too");
    // The whole listing is compared, so a target folder that lost an entry or gained one fails
    // here even if the two files read above are intact.
    EXPECT_EQ(Names(outside), (std::vector<std::string>{"keep", "sub"}));
    EXPECT_TRUE(Names(HomeTrash() + "/files").empty());
    EXPECT_TRUE(Names(HomeTrash() + "/info").empty());
}

// The put runs in the child too, so the tree belongs to the user who empties it. Only an owner, or
// root, may change a folder's mode, and emptying depends on that to get into the closed ones.
TEST_F(EmptyTest, ReadOnlyFoldersInsideAreMadeWritableAndGo) {
    const OrdinaryUser user = AsOrdinaryUser();
    const ChildRun run = RunInChild(
        [&user] {
            const std::string base = user.env.home + "/ro";
            fs::create_directories(base + "/readonly/sub");
            fs::create_directories(base + "/unreadable/sub");
            fs::create_directories(base + "/search-only");
            for (const char* file : {"/readonly/f", "/readonly/sub/g", "/unreadable/f",
                                     "/unreadable/sub/g", "/search-only/f", "/plain"}) {
                std::ofstream(base + file) << "x";
            }
            const TrashEngine engine(user.env);
            const Result<std::string> moved = engine.Put(base);
            if (!moved) return "put: " + moved.reason();
            // Modes are tightened after the move, because a folder without write permission may
            // refuse to be moved to another parent. They go from the inside out: once unreadable
            // is 0, its sub can no longer be reached by path to be changed.
            const std::string in_trash = moved.value();
            (void)chmod((in_trash + "/plain").c_str(), 0444);
            (void)chmod((in_trash + "/readonly/sub").c_str(), 0555);
            (void)chmod((in_trash + "/readonly").c_str(), 0555);
            (void)chmod((in_trash + "/unreadable/sub").c_str(), 0);
            (void)chmod((in_trash + "/unreadable").c_str(), 0);
            (void)chmod((in_trash + "/search-only").c_str(), 0111);
            (void)chmod(in_trash.c_str(), 0555);
            // Names still in files/ are appended to the summary, so the exact text \"removed 1\"
            // expected below also proves that nothing is left there and that no failure was
            // reported.
            std::string out = Summary(engine.Empty());
            for (const std::string& left : Names(user.env.data_home + "/Trash/files")) {
                out += "\nleft " + left;
            }
            return out;
        },
        user.run_as);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.text, "removed 1");
}

// Folders of the user's own that the user cannot read, search or write are opened up for their
// owner and go, whatever they hold; a folder that stays all the same (something in it only root
// may remove) keeps the mode it had, and one that needed no change is not changed.
TEST_F(EmptyTest, ClosedFoldersAreOpenedUpAndThoseThatStayKeepTheirModes) {
    const OrdinaryUser user = AsOrdinaryUser();
    // A run_as of uid_t -1 means there is no other user to switch to, because the test was not
    // started by root.
    const bool as_root = user.run_as != static_cast<uid_t>(-1);
    struct Case {
        std::string folder;
        mode_t mode;
        bool stays;
    };
    // Each mode withholds something different from the owner: 0600 lists names but cannot reach
    // them, 0300 reaches and removes but cannot list, 0 does neither, and 0555 lists and reaches
    // but cannot remove.
    std::vector<Case> cases = {{"goes-600", 0600, false},
                               {"goes-300", 0300, false},
                               {"goes-000", 0, false},
                               {"goes-555", 0555, false}};
    if (as_root) {
        // 055 grants access to group and others but none to the owner, and the owner's bits are
        // the ones that apply to the owner. The names carry the mode in decimal: 0755 becomes
        // stays-493 and 055 becomes stays-45.
        for (const mode_t mode : {0755, 0555, 0600, 0, 055}) {
            cases.push_back({"stays-" + std::to_string(mode), static_cast<mode_t>(mode), true});
        }
    } else {
        std::cout << "not root: nothing in one's own trash is out of one's reach; checking only "
                     "that closed folders go\n";
    }
    // Each folder holds a file, a subfolder with a file and a closed subfolder with a file.
    const ChildRun put = RunInChild(
        [&] {
            const std::string box = user.env.home + "/box";
            for (const Case& c : cases) {
                fs::create_directories(box + "/" + c.folder + "/sub");
                fs::create_directories(box + "/" + c.folder + "/closed");
                for (const char* file : {"/f", "/sub/g", "/closed/h"}) {
                    std::ofstream(box + "/" + c.folder + file) << "x";
                }
            }
            const Result<std::string> moved = TrashEngine(user.env).Put(box);
            // A failed put comes back as text that cannot equal the expected path, so the
            // assertion below stops the test before any mode is changed in a wrong place.
            return moved ? moved.value() : "put: " + moved.reason();
        },
        user.run_as);
    const std::string in_trash = put.text;
    ASSERT_EQ(in_trash, user.env.data_home + "/Trash/files/box");
    for (const Case& c : cases) {
        const std::string folder = in_trash + "/" + c.folder;
        // These entries are added by the parent, as root, after the put. The user owns the folder
        // around them but may not write in roots/inner, so the file there holds up roots, the
        // stays- folder and finally box.
        if (c.stays) {
            // Root's, and not the user's to empty.
            ASSERT_TRUE(fs::create_directories(folder + "/roots/inner"));
            std::ofstream(folder + "/roots/inner/file") << "x";
        }
        // closed goes first: with its parent at 0 or 0600, an owner who is not root could not
        // reach it by path any more.
        ASSERT_EQ(chmod((folder + "/closed").c_str(), 0), 0);
        ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
    }

    const ChildRun run = RunInChild(
        [&] {
            const EmptyResult result = TrashEngine(user.env).Empty();
            return "removed " + std::to_string(result.removed) + ", " +
                   std::to_string(result.failures.size()) + " failures";
        },
        user.run_as);
    // As root there are five stays- folders with one unremovable file each, hence 5 failures, and
    // box counts as not removed because it still holds them. Otherwise box goes whole: 1 removed,
    // 0 failures.
    const std::size_t stay = as_root ? 5 : 0;
    EXPECT_EQ(run.text, "removed " + std::to_string(stay == 0 ? 1 : 0) + ", " +
                            std::to_string(stay) + " failures");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const std::string folder = in_trash + "/" + c.folder;
        EXPECT_EQ(Exists(folder), c.stays);
        if (!c.stays) continue;
        struct stat st {};
        ASSERT_EQ(stat(folder.c_str(), &st), 0);
        // The mask drops the file type bits that st_mode also carries, leaving the permissions to
        // compare with the mode set before emptying.
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        // A folder that stays is still emptied as far as possible: f, sub and closed are gone and
        // only root's part remains.
        EXPECT_EQ(Names(folder), std::vector<std::string>{"roots"});
    }
    if (as_root) {
        // box stays as well, but its owner could already list, search and write it, so its mode
        // must be the one it was created with.
        struct stat st {};
        ASSERT_EQ(stat(in_trash.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0755u);
    }
}

TEST_F(EmptyTest, ItemThatCannotBeRemovedKeepsItsInfo) {
    const OrdinaryUser user = AsOrdinaryUser();
    if (user.run_as == static_cast<uid_t>(-1)) {
        // Without root nothing in one's own trash is out of one's reach: what can be checked is
        // that a removed item's info goes with it.
        std::cout << "not root: cannot make a folder the trash's owner may not change; checking "
                     "only that removed items take their info along\n";
        ASSERT_TRUE(Engine().Put(MakeFile("free")));
        EXPECT_EQ(Summary(Engine().Empty()), "removed 1");
        EXPECT_TRUE(Names(HomeTrash() + "/info").empty());
        return;
    }
    const std::string stuck = user.env.home + "/stuck";
    const std::string free_item = user.env.home + "/free";
    ASSERT_TRUE(fs::create_directory(stuck));
    std::ofstream(free_item) << "x";
    // Both items were made by root, so they are handed to the other user, who must be able to move
    // them to the trash in the child.
    ASSERT_EQ(chown(stuck.c_str(), kOtherUid, kOtherUid), 0);
    ASSERT_EQ(chown(free_item.c_str(), kOtherUid, kOtherUid), 0);
    ChildRun run = RunInChild(
        [&] {
            std::string out;
            for (const PutOutcome& o : TrashEngine(user.env).Put({stuck, free_item})) {
                // Put takes a list here and gives one outcome per item. Only failures add text, so
                // an empty string means both were moved.
                out += o.status ? "" : o.status.reason();
            }
            return out;
        },
        user.run_as);
    ASSERT_EQ(run.text, "");
    // Something inside the trashed folder that only root may remove.
    const std::string trash = user.env.data_home + "/Trash";
    // Added after the put and left in root's hands, so the user can trash stuck but cannot clear
    // it out.
    ASSERT_TRUE(fs::create_directories(trash + "/files/stuck/roots/inner"));
    std::ofstream(trash + "/files/stuck/roots/inner/file") << "x";
    std::ofstream(trash + "/files/stuck/own-file") << "x";
    ASSERT_EQ(chown((trash + "/files/stuck/own-file").c_str(), kOtherUid, kOtherUid), 0);

    run = RunInChild([&] { return Summary(TrashEngine(user.env).Empty()); }, user.run_as);
    // The failure names the deepest path that refused, not the item or the folders above it that
    // had to stay in consequence. The 1 removed is free.
    EXPECT_EQ(run.text, "removed 1\nPermission denied: " + trash + "/files/stuck/roots/inner/file");
    EXPECT_EQ(Names(trash + "/files"), std::vector<std::string>{"stuck"});
    // own-file is gone although its item stays, so a failed item may be partly emptied. Its record
    // must remain all the same, as it still describes what is left in files/.
    EXPECT_EQ(Names(trash + "/files/stuck"), std::vector<std::string>{"roots"});
    EXPECT_EQ(Names(trash + "/info"), std::vector<std::string>{"stuck.trashinfo"});
}

TEST_F(EmptyTest, OrphansOnBothSidesAndDirectorysizesGo) {
    // These two puts also create files/ and info/ in both trashes. The streams below need those
    // folders, since opening a file in a missing folder fails without a word.
    ASSERT_TRUE(Engine().Put(MakeFile("normal")));
    ASSERT_TRUE(Engine().Put(MakeFile("vol/on-volume")));
    std::ofstream(HomeTrash() + "/files/item-without-info") << "x";
    fs::create_directories(HomeTrash() + "/files/folder-without-info/sub");
    std::ofstream(HomeTrash() + "/info/info-without-item.trashinfo") << "[Trash Info]\nPath=/x\n";
    std::ofstream(VolumeTrash() + "/info/lost.trashinfo") << "[Trash Info]\nPath=lost\n";
    // Orphans of long ago: a .trashinfo still young may be a put that has not moved its item yet.
    MoveClockAhead(3600);
    std::ofstream(HomeTrash() + "/directorysizes") << "4096 1700000000 folder\n";

    const EmptyResult result = Engine().Empty();
    // Entries of files/ are counted: normal, on-volume, item-without-info and folder-without-info.
    // The two records without an item are removed but add nothing to the number.
    EXPECT_EQ(Summary(result), "removed 4");
    for (const std::string& trash : {HomeTrash(), VolumeTrash()}) {
        // directorysizes is gone, while files/ and info/ themselves are kept for the next put.
        EXPECT_EQ(Names(trash), (std::vector<std::string>{"files", "info"})) << trash;
        EXPECT_TRUE(Names(trash + "/files").empty()) << trash;
        EXPECT_TRUE(Names(trash + "/info").empty()) << trash;
    }
    const Result<std::uint64_t> count = Engine().Count();
    ASSERT_TRUE(count);
    EXPECT_EQ(count.value(), 0u);
}

TEST_F(EmptyTest, DeepTreeGoesWithoutACrash) {
    // Each level adds two bytes, \"/d\", so the path grows by 20000 bytes against a PATH_MAX of
    // 4096 on Linux. Code that recurses per level, or keeps a descriptor open per level, is put
    // under strain by this depth.
    constexpr int kLevels = 10000;
    ASSERT_TRUE(Engine().Put(MakeDir("deep")));
    // Built by descriptors: the whole path is far longer than PATH_MAX.
    int fd = open((HomeTrash() + "/files/deep").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The child is opened before its parent is closed, so no more than two descriptors of the
    // chain are open at once. A file is dropped in at levels 0, 1000 and so on up to 9000, so some
    // folders hold more than the next level.
    for (int level = 0; level < kLevels; ++level) {
        ASSERT_EQ(mkdirat(fd, "d", 0700), 0) << level;
        if (level % 1000 == 0) (void)close(openat(fd, "f", O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
        const int next = openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(next, 0) << level;
        (void)close(fd);
        fd = next;
    }
    (void)close(openat(fd, "bottom", O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
    (void)symlinkat(MakeDir("deep-canary").c_str(), fd, "link");
    MakeFile("deep-canary/keep");
    (void)close(fd);

    const EmptyResult result = Engine().Empty();
    EXPECT_EQ(Summary(result), "removed 1");
    EXPECT_TRUE(Names(HomeTrash() + "/files").empty());
    EXPECT_TRUE(Names(HomeTrash() + "/info").empty());
    // The link at the very bottom points to this folder, so the file survives only if links are
    // not followed at that depth either.
    EXPECT_TRUE(Exists(Path("deep-canary/keep")));
}

TEST_F(EmptyTest, WideTreeGoesAndEveryTrashIsLeftInPlace) {
    MakeDir("wide");
    for (int d = 0; d < 50; ++d) {
        for (int f = 0; f < 20; ++f)
            MakeFile("wide/d" + std::to_string(d) + "/f" + std::to_string(f));
    }
    ASSERT_TRUE(Engine().Put(Path("wide")));
    for (int i = 0; i < 30; ++i) ASSERT_TRUE(Engine().Put(MakeFile("f" + std::to_string(i))));
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(Engine().Put(MakeFile("vol/v" + std::to_string(i))));

    // The folder with its 1000 files is one item, plus 30 files at home and 5 on the volume: 1 +
    // 30 + 5 = 36.
    EXPECT_EQ(Summary(Engine().Empty()), "removed 36");
    EXPECT_TRUE(Names(HomeTrash() + "/files").empty());
    EXPECT_TRUE(Names(VolumeTrash() + "/files").empty());
    EXPECT_TRUE(Names(VolumeTrash() + "/info").empty());
    // Emptying an already empty trash is no failure and removes nothing.
    EXPECT_EQ(Summary(Engine().Empty()), "removed 0");
}

TEST_F(EmptyTest, InfoOfAPutThatHasNotMovedItsItemYetIsLeftAlone) {
    // Another program claims the .trashinfo first and moves its item after: until then the
    // record has no item, and only an orphan older than a minute is taken for a lost one. Its
    // age is its file's own: the time the file says it was modified, set by whoever wrote it or
    // by the clock of another machine, counts for nothing.
    const std::string info = HomeTrash() + "/info/";
    const std::vector<std::string> records = {"plain.trashinfo", "modified-in-2100.trashinfo",
                                              "modified-long-ago.trashinfo"};
    struct Case {
        long age;
        std::vector<std::string> left;
    };
    // 50 and 120 seconds lie on either side of the one minute limit with room to spare, so the
    // time the test itself takes does not tip a case over.
    const std::vector<Case> cases = {{0, records}, {50, records}, {120, {}}, {3600, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.age);
        fs::remove_all(HomeTrash());
        fs::create_directories(HomeTrash() + "/files");
        fs::create_directories(info);
        for (const std::string& name : records) {
            std::ofstream(info + name)
                << "[Trash Info]\nPath=/x\nDeletionDate=2100-01-01T00:00:00\n";
        }
        // A negative age puts the modification about 74 years ahead, and the next line puts one
        // about 31 years back. Were that time used, the first record would outlast the 3600 case
        // and the second would go at age 0.
        ASSERT_TRUE(SetModifiedAgo(info + "modified-in-2100.trashinfo", -2'350'000'000L));
        ASSERT_TRUE(SetModifiedAgo(info + "modified-long-ago.trashinfo", 1'000'000'000L));
        MoveClockAhead(c.age);
        // The count stays 0 even in the cases where all three records are deleted, because a
        // record without an item is not an item.
        EXPECT_EQ(Summary(Engine().Empty()), "removed 0");
        std::vector<std::string> left = c.left;
        std::sort(left.begin(), left.end());
        EXPECT_EQ(Names(info), left);
    }
}

// Another program acts in the trash at one step of emptying; what it put is there afterwards.
struct Interleaving {
    const char* what;
    std::function<void()> before;  // the trash as emptying finds it
    // The callback acts at this step alone; the others pass by untouched.
    EmptyStep step;
    std::function<void()> other_program;
    const char* summary;
    // Names expected in files/ afterwards. Whatever is listed here must also read \"new\", which
    // tells the other program's item from the old one of the same name.
    std::vector<std::string> files;
    std::vector<std::string> infos;
};

TEST_F(EmptyTest, APutWhileEmptyingKeepsItsItemAndItsRecord) {
    const std::string files = HomeTrash() + "/files/";
    const std::string info = HomeTrash() + "/info/";
    // Written without a record, so emptying meets z as an orphan. The content \"old\" marks it as
    // the one that may go.
    const auto orphan_file = [&] { std::ofstream(files + "z") << "old"; };
    const auto put_z = [&] { ASSERT_TRUE(Engine().Put(MakeFile("z", "new"))); };
    const std::vector<Interleaving> cases = {
        {"another program empties an orphan item after the listing and puts one of that name",
         orphan_file,
         EmptyStep::kListed,
         [&] {
             // The name z was listed, but by now it stands for a different file. Removing by name
             // alone would destroy the new item, so the expected count is 0.
             fs::remove(files + "z");
             put_z();
         },
         "removed 0",
         {"z"},
         {"z.trashinfo"}},
        {"an orphan folder is replaced by a put file of that name after the listing",
         [&] { fs::create_directories(files + "z/sub"); },
         EmptyStep::kListed,
         [&] {
             // Here the kind changes as well: what was listed as a folder is a file by the time
             // emptying reaches it.
             fs::remove_all(files + "z");
             put_z();
         },
         "removed 0",
         {"z"},
         {"z.trashinfo"}},
        {"a put takes the name of the orphan item emptying just removed",
         orphan_file,
         EmptyStep::kItemsRemoved,
         put_z,
         "removed 1",
         {"z"},
         {"z.trashinfo"}},
        {"after the items went, another program empties an item's record and a put claims its "
         "name without having moved its item yet",
         [&] { ASSERT_TRUE(Engine().Put(MakeFile("z", "old"))); },
         EmptyStep::kItemsRemoved,
         [&] {
             // The old item has gone and its record is due to follow, but the file now under that
             // name is a fresh claim. It has to be told from the record seen earlier and, being
             // young, kept.
             fs::remove(info + "z.trashinfo");
             std::ofstream(info + "z.trashinfo") << "[Trash Info]\nPath=/new\n";
         },
         "removed 1",
         {},
         {"z.trashinfo"}},
    };
    for (const Interleaving& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(HomeTrash());
        fs::create_directories(files);
        fs::create_directories(info);
        c.before();
        int pauses = 0;
        const EmptyResult result =
            EmptyTrashes(env_, [&](EmptyStep step, const std::string& trash) {
                // Both the step and the trash are checked, so the other program acts in the home
                // trash and not when another trash reaches the same step.
                if (step != c.step || trash != HomeTrash()) return;
                ++pauses;
                c.other_program();
            });
        // Without this a step that was never announced would go unnoticed, and a case could pass
        // with no interference at all.
        EXPECT_EQ(pauses, 1);
        EXPECT_EQ(Summary(result), c.summary);
        EXPECT_EQ(Names(files), c.files);
        EXPECT_EQ(Names(info), c.infos);
        for (const std::string& name : c.files) EXPECT_EQ(ReadFile(files + name), "new");
        if (c.files.empty()) {
            // With no item expected there is no \"new\" content to read, so the record's text
            // shows that it is the claim and not the old record.
            EXPECT_EQ(ReadFile(info + "z.trashinfo"), "[Trash Info]\nPath=/new\n");
        }
    }
}

// A stop asked mid-way ends the empty between two items: what went is gone with its record, and
// every item not tried stays with its own.
TEST_F(EmptyTest, AStopEndsTheEmptyBetweenItemsAndWhatStaysKeepsItsRecord) {
    const std::string files = HomeTrash() + "/files/";
    const std::string info = HomeTrash() + "/info/";
    struct Case {
        std::size_t stop_when_left;  // items left in files/ when the stop is first true
        std::uint64_t removed;
    };
    // Five items are put, a to d and tree, so the number removed is 5 less what is left. With 5
    // the stop is true from the start and nothing goes; with 3 two go, and with 1 four go.
    for (const Case& c : {Case{5, 0}, Case{3, 2}, Case{1, 4}}) {
        SCOPED_TRACE("stop with " + std::to_string(c.stop_when_left) + " left");
        fs::remove_all(HomeTrash());
        for (const char* name : {"a", "b", "c", "d"})
            ASSERT_TRUE(Engine().Put(MakeFile(name, "x")));
        MakeFile("tree/inner/deep", "x");
        ASSERT_TRUE(Engine().Put(Path("tree")));

        // The condition looks at the disk itself, and uses <= so that it stays true once reached
        // however often it is asked.
        const EmptyResult result =
            Engine().Empty([&] { return Names(files).size() <= c.stop_when_left; });

        EXPECT_TRUE(result.stopped);
        EXPECT_TRUE(result.failures.empty()) << Summary(result);
        EXPECT_EQ(result.removed, c.removed);
        // Which items remain depends on the order in which emptying takes them, so the expected
        // records are derived from the names found rather than written down.
        const std::vector<std::string> left = Names(files);
        std::vector<std::string> records;
        for (const std::string& name : left) records.push_back(name + ".trashinfo");
        EXPECT_EQ(left.size(), c.stop_when_left);
        EXPECT_EQ(Names(info), records) << "each item left has its record, and only those";
        // tree may be among those removed, so its content is checked only when it is still there.
        if (std::find(left.begin(), left.end(), "tree") != left.end()) {
            EXPECT_EQ(ReadFile(files + "tree/inner/deep"), "x") << "a folder left is whole";
        }
    }
}

}  // namespace
}  // namespace kelvary::trash::testing
