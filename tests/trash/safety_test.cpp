// What makes a trash folder safe to use: topdir trashes that are links, lack the sticky bit or
// belong to someone else are neither used, counted nor emptied; any name survives Path=; a real
// second filesystem.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "trash_engine/path_text.h"
#include "trash_fixture.h"

namespace kelvary::trash::testing {
namespace {

namespace fs = std::filesystem;

// Adds a way to plant a trash and a check that the engine leaves it alone. Tests that use both run
// the check before their own Put, since an item put in a usable trash would make the expected
// count of 0 wrong.
class SafetyTest : public TrashTest {
protected:
    // Reads env_.uid on each call, so a test that changes the uid gets the new folder name from
    // then on.
    std::string Uid() const { return std::to_string(env_.uid); }

    // A trash with one item, at `path`, as another program would have left it.
    void MakeTrashWithItem(const std::string& path, const std::string& item) const {
        fs::create_directories(path + "/files");
        fs::create_directories(path + "/info");
        std::ofstream(path + "/files/" + item) << "precious";
        std::ofstream(path + "/info/" + item + ".trashinfo")
            << "[Trash Info]\nPath=" << item << "\n";
    }

    // Count and empty must pass the folder by: nothing of it counted, nothing of it removed.
    void ExpectPassedBy(const std::string& trash, const std::string& item) {
        const Result<std::uint64_t> count = Engine().Count();
        // A failed ASSERT here ends only this helper; the calling test goes on with its next step.
        ASSERT_TRUE(count) << count.reason();
        EXPECT_EQ(count.value(), 0u);
        const EmptyResult emptied = Engine().Empty();
        EXPECT_EQ(emptied.removed, 0u);
        EXPECT_TRUE(emptied.failures.empty());
        EXPECT_EQ(ReadFile(trash + "/files/" + item), "precious");
        EXPECT_TRUE(Exists(trash + "/info/" + item + ".trashinfo"));
    }
};

TEST_F(SafetyTest, SharedTrashWithTheStickyBitIsUsed) {
    ASSERT_TRUE(fs::create_directory(Path("vol/.Trash")));
    // The mode needs a chmod of its own, because create_directory applies the umask and does not
    // set the sticky bit.
    ASSERT_EQ(chmod(Path("vol/.Trash").c_str(), 01777), 0);
    const Result<std::string> moved = Engine().Put(MakeFile("vol/f"));
    ASSERT_TRUE(moved) << moved.reason();
    EXPECT_EQ(moved.value(), Path("vol/.Trash/" + Uid() + "/files/f"));
    struct stat st {};
    ASSERT_EQ(stat(Path("vol/.Trash/" + Uid()).c_str(), &st), 0);
    // The mask drops the file type and keeps the permission and special bits. The per-user folder
    // has to be private, as its parent is writable by everyone.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_FALSE(Exists(VolumeTrash()));
    const Result<std::uint64_t> count = Engine().Count();
    ASSERT_TRUE(count);
    EXPECT_EQ(count.value(), 1u);
    EXPECT_EQ(Engine().Empty().removed, 1u);
}

TEST_F(SafetyTest, SharedTrashWithoutTheStickyBitIsNotUsed) {
    MakeTrashWithItem(Path("vol/.Trash/" + Uid()), "old");
    // 0777 is 01777 less the sticky bit: the folder stays writable by everyone, and the lost bit
    // has to be enough to make Put turn to VolumeTrash().
    ASSERT_EQ(chmod(Path("vol/.Trash").c_str(), 0777), 0);
    ExpectPassedBy(Path("vol/.Trash/" + Uid()), "old");
    const Result<std::string> moved = Engine().Put(MakeFile("vol/f"));
    ASSERT_TRUE(moved) << moved.reason();
    EXPECT_EQ(moved.value(), VolumeTrash() + "/files/f");
}

TEST_F(SafetyTest, SharedTrashThatIsALinkIsNotUsed) {
    MakeTrashWithItem(Path("elsewhere/" + Uid()), "old");
    // The target gets the sticky bit, so its mode would be accepted and the link itself has to
    // cause the refusal.
    ASSERT_EQ(chmod(Path("elsewhere").c_str(), 01777), 0);
    fs::create_directory_symlink(Path("elsewhere"), Path("vol/.Trash"));
    ExpectPassedBy(Path("elsewhere/" + Uid()), "old");
    const Result<std::string> moved = Engine().Put(MakeFile("vol/f"));
    ASSERT_TRUE(moved) << moved.reason();
    EXPECT_EQ(moved.value(), VolumeTrash() + "/files/f");
}

TEST_F(SafetyTest, UserFolderOfTheSharedTrashOwnedBySomeoneElseIsNotUsed) {
    MakeTrashWithItem(Path("vol/.Trash/" + Uid()), "old");
    ASSERT_EQ(chmod(Path("vol/.Trash").c_str(), 01777), 0);
    if (geteuid() == 0) {
        ASSERT_EQ(chown(Path("vol/.Trash/" + Uid()).c_str(), 4321, 4321), 0);
    } else {
        std::cout << "not root: cannot give the folder away; the engine is told it is another "
                     "user instead\n";
        env_.uid = geteuid() + 1;
        // A rename keeps the owner, so the folder still belongs to the real user but now has the
        // name the engine looks for. With an effective uid of 1000, the folder "1000" becomes
        // "1001".
        fs::rename(Path("vol/.Trash/" + std::to_string(geteuid())), Path("vol/.Trash/" + Uid()));
    }
    ExpectPassedBy(Path("vol/.Trash/" + Uid()), "old");
    const Result<std::string> moved = Engine().Put(MakeFile("vol/f"));
    // Without root, a folder this process creates belongs to its effective uid and not to
    // env_.uid, so the fallback to VolumeTrash() is only asserted as root.
    if (geteuid() == 0) {
        ASSERT_TRUE(moved) << moved.reason();
        EXPECT_EQ(moved.value(), VolumeTrash() + "/files/f");
    }
}

TEST_F(SafetyTest, OwnTopdirTrashOwnedBySomeoneElseIsNeitherUsedNorEmptied) {
    MakeTrashWithItem(VolumeTrash(), "old");
    std::string trash = VolumeTrash();
    if (geteuid() == 0) {
        // The iterator does not yield the starting folder itself, which is why that one is given
        // away separately below. lchown changes an entry without following it if it is a link.
        for (const auto& entry : fs::recursive_directory_iterator(trash)) {
            ASSERT_EQ(lchown(entry.path().c_str(), 4321, 4321), 0);
        }
        ASSERT_EQ(chown(trash.c_str(), 4321, 4321), 0);
    } else {
        std::cout << "not root: cannot give the folder away; the engine is told it is another "
                     "user instead\n";
        env_.uid = geteuid() + 1;
        // VolumeTrash() is asked again after the uid change: the planted folder moves from the old
        // path to the one the engine will now look at, still owned by the real user.
        fs::rename(trash, VolumeTrash());
        trash = VolumeTrash();
    }
    ExpectPassedBy(trash, "old");
    const std::string item = MakeFile("vol/f");
    const Result<std::string> moved = Engine().Put(item);
    // Unlike a refused shared trash, a refused own trash leaves nothing to fall back on: Put
    // fails, names the folder and the cause, and leaves the item where it was.
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.reason(),
              "No trash on the volume of " + item + " (" + trash + " belongs to another user)");
    EXPECT_TRUE(Exists(item));
}

TEST_F(SafetyTest, TrashFoldersThatAreLinksAreNeitherUsedNorEmptied) {
    // Both the volume's trash and the home trash point at folders full of someone's files.
    MakeTrashWithItem(Path("target-vol"), "old");
    MakeTrashWithItem(Path("target-home"), "old");
    fs::create_directory_symlink(Path("target-vol"), VolumeTrash());
    // This check has to come before the home trash becomes a link, because from then on Count
    // fails instead of answering 0.
    ExpectPassedBy(Path("target-vol"), "old");
    // The home trash is refused too, but not in silence.
    fs::create_directories(env_.data_home);
    fs::create_directory_symlink(Path("target-home"), HomeTrash());
    const std::string refused = "Cannot use the home trash: " + HomeTrash() + " is a symbolic link";
    const Result<std::uint64_t> count = Engine().Count();
    ASSERT_FALSE(count);
    EXPECT_EQ(count.reason(), refused);
    const EmptyResult emptied = Engine().Empty();
    EXPECT_EQ(emptied.removed, 0u);
    // The exact list also shows that the volume's link adds no failure of its own; only the home
    // trash is reported.
    EXPECT_EQ(emptied.failures, std::vector<std::string>{refused});
    EXPECT_EQ(ReadFile(Path("target-home/files/old")), "precious");

    const std::string on_volume = MakeFile("vol/f");
    Result<std::string> moved = Engine().Put(on_volume);
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.reason(), "No trash on the volume of " + on_volume + " (" + VolumeTrash() +
                                  " is a symbolic link)");
    const std::string at_home = MakeFile("f");
    moved = Engine().Put(at_home);
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.reason(),
              "Cannot use the Trash for " + at_home + " (" + HomeTrash() + " is a symbolic link)");
    EXPECT_TRUE(Exists(on_volume));
    EXPECT_TRUE(Exists(at_home));
    // The targets still hold just the planted item, so neither failed Put wrote through a link.
    EXPECT_EQ(Names(Path("target-vol/files")), std::vector<std::string>{"old"});
    EXPECT_EQ(Names(Path("target-home/files")), std::vector<std::string>{"old"});
}

TEST_F(SafetyTest, AnyNameRoundTripsThroughPath) {
    // Each name stresses the encoding in its own way. For instance, "%41" would come back as "A"
    // if the percent sign were written unescaped, and "a.trashinfo" gets the info file
    // "a.trashinfo.trashinfo".
    const std::vector<std::string> names = {"with space",
                                            "per%cent%41",
                                            "line\nfeed",
                                            "tab\tand\r",
                                            "\xFF\xFE\x80 not UTF-8",
                                            "back\\slash",
                                            "caf\xC3\xA9 \xF0\x9F\x8E\x89",
                                            "?#[]@!$&'()*+,;=",
                                            "-leading-dash",
                                            "trailing space ",
                                            "%",
                                            "a.trashinfo"};
    MakeDir("names");
    for (const std::string& name : names) {
        const std::string path = MakeFile("names/" + name, name);
        const Result<std::string> moved = Engine().Put(path);
        ASSERT_TRUE(moved) << moved.reason();
        const std::string text = ReadFile(HomeTrash() + "/info/" + name + ".trashinfo");
        // Only newlines and the bytes 0x20 to 0x7e pass. A byte such as 0xFF fails whether char is
        // signed (it is below the space) or unsigned (it is above 0x7e). A raw newline in a name
        // would pass here, so that case rests on the comparison of recorded paths at the end.
        const bool printable = std::all_of(
            text.begin(), text.end(), [](char c) { return c == '\n' || (c >= ' ' && c < 0x7f); });
        EXPECT_TRUE(printable) << text;
        ASSERT_TRUE(Engine().Put(MakeFile("vol/" + name, name)));
    }
    const Result<std::vector<TrashItem>> items = Engine().List();
    ASSERT_TRUE(items) << items.reason();
    // The 12 names are trashed once from the home side and once from the volume, which makes 24
    // items.
    ASSERT_EQ(items->size(), 2 * names.size());
    std::vector<std::string> recorded;
    for (const TrashItem& item : items.value()) {
        // Each file was filled with its own name, so its content shows that the stored file and
        // the recorded path belong together.
        EXPECT_EQ(ReadFile(item.trash + "/files/" + item.name), NamePart(item.original_path));
        recorded.push_back(item.original_path);
    }
    std::vector<std::string> expected;
    for (const std::string& name : names) {
        expected.push_back(Path("names/" + name));
        expected.push_back(Path("vol/" + name));
    }
    // Both lists are sorted so that the comparison does not depend on the order in which List()
    // answers.
    std::sort(recorded.begin(), recorded.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(recorded, expected);
}

TEST_F(SafetyTest, RealSecondFilesystemGetsItsOwnTrash) {
    const std::string mount_point = MakeDir("tmpfs volume");
    const std::string item = mount_point + "/sub/item";
    const std::string at_home = MakeFile("at-home");
    const std::string trash = mount_point + "/.Trash-" + Uid();
    // The same steps with a tmpfs really mounted there, in a mount namespace of the test's own,
    // or, where none can be made, in a folder the mount table says is one.
    const auto steps = [&]() -> std::string {
        SetMounts({{env_.home, 250, 1, "ext4"}, {mount_point, 0, 99, "tmpfs"}});
        // Made inside the steps and not earlier, because a tmpfs mounted on the folder hides
        // whatever was there before.
        fs::create_directories(mount_point + "/sub");
        std::ofstream(item) << "on tmpfs";
        // Results are gathered as text instead of being asserted on the spot, since the text is
        // what RunInMountNamespace hands back. Both ways of running the steps then share one
        // comparison.
        std::string out;
        const Result<std::string> moved = Engine().Put(item);
        out += "put: " + (moved ? moved.value() : moved.reason()) + "\n";
        // 27 characters are the 13 of "[Trash Info]" and the 14 of "Path=sub/item", newlines
        // included, so anything written after the path is not compared. The path is relative to
        // the mount point.
        out += "info: " + ReadFile(trash + "/info/item.trashinfo").substr(0, 27);
        const Result<std::string> home_moved = Engine().Put(at_home);
        out += "put: " + (home_moved ? home_moved.value() : home_moved.reason()) + "\n";
        const Result<std::vector<TrashItem>> items = Engine().List();
        if (!items) return out + "list: " + items.reason();
        std::vector<std::string> listed;
        for (const TrashItem& listed_item : items.value()) {
            listed.push_back(listed_item.trash + ": " + listed_item.original_path);
        }
        // Sorting fixes the order of the lines, and the expected text lists the home trash first,
        // so HomeTrash() has to sort before the mount point's path.
        std::sort(listed.begin(), listed.end());
        for (const std::string& line : listed) out += "listed " + line + "\n";
        // The mount point itself has to be refused; if Put accepted it, the new path would show up
        // in the text in place of the reason.
        const Result<std::string> refused = Engine().Put(mount_point);
        out += "put: " + (refused ? refused.value() : refused.reason()) + "\n";
        return out;
    };
    const NamespaceRun run = RunInMountNamespace([&]() -> std::string {
        if (std::string failed = MountTmpfs(mount_point); !failed.empty()) return failed;
        return steps();
    });
    std::string text = run.text;
    if (!run.isolated) {
        std::cout << "cannot mount here (" << run.why_not << "); the same steps run on a folder "
                  << "the mount table says is a tmpfs\n";
        text = steps();
    }
    EXPECT_EQ(text, "put: " + trash + "/files/item\n" + "info: [Trash Info]\nPath=sub/item\n" +
                        "put: " + HomeTrash() + "/files/at-home\n" + "listed " + HomeTrash() +
                        ": " + at_home + "\n" + "listed " + trash + ": " + item + "\n" +
                        "put: Cannot move a mount point to the Trash: " + mount_point + "\n");
}

}  // namespace
}  // namespace kelvary::trash::testing
