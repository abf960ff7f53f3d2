// What makes a trash folder safe to use: topdir trashes that are links, lack the sticky bit or
// belong to someone else are neither used, counted nor emptied; any name survives Path=; a real
// second filesystem.

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "trash/engine/path_text.h"
#include "trash_fixture.h"

namespace kelvary::trash::testing {
namespace {

namespace fs = std::filesystem;

class SafetyTest : public TrashTest {
protected:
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
    ASSERT_EQ(chmod(Path("vol/.Trash").c_str(), 01777), 0);
    const Result<std::string> moved = Engine().Put(MakeFile("vol/f"));
    ASSERT_TRUE(moved) << moved.reason();
    EXPECT_EQ(moved.value(), Path("vol/.Trash/" + Uid() + "/files/f"));
    struct stat st {};
    ASSERT_EQ(stat(Path("vol/.Trash/" + Uid()).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_FALSE(Exists(VolumeTrash()));
    const Result<std::uint64_t> count = Engine().Count();
    ASSERT_TRUE(count);
    EXPECT_EQ(count.value(), 1u);
    EXPECT_EQ(Engine().Empty().removed, 1u);
}

TEST_F(SafetyTest, SharedTrashWithoutTheStickyBitIsNotUsed) {
    MakeTrashWithItem(Path("vol/.Trash/" + Uid()), "old");
    ASSERT_EQ(chmod(Path("vol/.Trash").c_str(), 0777), 0);
    ExpectPassedBy(Path("vol/.Trash/" + Uid()), "old");
    const Result<std::string> moved = Engine().Put(MakeFile("vol/f"));
    ASSERT_TRUE(moved) << moved.reason();
    EXPECT_EQ(moved.value(), VolumeTrash() + "/files/f");
}

TEST_F(SafetyTest, SharedTrashThatIsALinkIsNotUsed) {
    MakeTrashWithItem(Path("elsewhere/" + Uid()), "old");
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
        fs::rename(Path("vol/.Trash/" + std::to_string(geteuid())), Path("vol/.Trash/" + Uid()));
    }
    ExpectPassedBy(Path("vol/.Trash/" + Uid()), "old");
    const Result<std::string> moved = Engine().Put(MakeFile("vol/f"));
    if (geteuid() == 0) {
        ASSERT_TRUE(moved) << moved.reason();
        EXPECT_EQ(moved.value(), VolumeTrash() + "/files/f");
    }
}

TEST_F(SafetyTest, OwnTopdirTrashOwnedBySomeoneElseIsNeitherUsedNorEmptied) {
    MakeTrashWithItem(VolumeTrash(), "old");
    std::string trash = VolumeTrash();
    if (geteuid() == 0) {
        for (const auto& entry : fs::recursive_directory_iterator(trash)) {
            ASSERT_EQ(lchown(entry.path().c_str(), 4321, 4321), 0);
        }
        ASSERT_EQ(chown(trash.c_str(), 4321, 4321), 0);
    } else {
        std::cout << "not root: cannot give the folder away; the engine is told it is another "
                     "user instead\n";
        env_.uid = geteuid() + 1;
        fs::rename(trash, VolumeTrash());
        trash = VolumeTrash();
    }
    ExpectPassedBy(trash, "old");
    const std::string item = MakeFile("vol/f");
    const Result<std::string> moved = Engine().Put(item);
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
    fs::create_directories(env_.data_home);
    fs::create_directory_symlink(Path("target-home"), HomeTrash());
    ExpectPassedBy(Path("target-vol"), "old");
    ExpectPassedBy(Path("target-home"), "old");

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
    EXPECT_EQ(Names(Path("target-vol/files")), std::vector<std::string>{"old"});
    EXPECT_EQ(Names(Path("target-home/files")), std::vector<std::string>{"old"});
}

TEST_F(SafetyTest, AnyNameRoundTripsThroughPath) {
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
        const bool printable = std::all_of(
            text.begin(), text.end(), [](char c) { return c == '\n' || (c >= ' ' && c < 0x7f); });
        EXPECT_TRUE(printable) << text;
        ASSERT_TRUE(Engine().Put(MakeFile("vol/" + name, name)));
    }
    const Result<std::vector<TrashItem>> items = Engine().List();
    ASSERT_TRUE(items) << items.reason();
    ASSERT_EQ(items->size(), 2 * names.size());
    std::vector<std::string> recorded;
    for (const TrashItem& item : items.value()) {
        EXPECT_EQ(ReadFile(item.trash + "/files/" + item.name), NamePart(item.original_path));
        recorded.push_back(item.original_path);
    }
    std::vector<std::string> expected;
    for (const std::string& name : names) {
        expected.push_back(Path("names/" + name));
        expected.push_back(Path("vol/" + name));
    }
    std::sort(recorded.begin(), recorded.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(recorded, expected);
}

// Mounts a tmpfs in a mount namespace of this process alone, and takes it away again.
class PrivateTmpfs {
public:
    explicit PrivateTmpfs(const std::string& where) : where_(where) {
        if (unshare(CLONE_NEWNS) != 0) {
            failure_ = std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
            return;
        }
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            failure_ = std::string("making mounts private: ") + std::strerror(errno);
            return;
        }
        if (mount("kelvary-test", where.c_str(), "tmpfs", 0, "mode=0755") != 0) {
            failure_ = std::string("mount -t tmpfs: ") + std::strerror(errno);
            return;
        }
        mounted_ = true;
    }
    ~PrivateTmpfs() {
        if (mounted_) (void)umount2(where_.c_str(), MNT_DETACH);
    }
    PrivateTmpfs(const PrivateTmpfs&) = delete;
    PrivateTmpfs& operator=(const PrivateTmpfs&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& failure() const { return failure_; }

private:
    std::string where_;
    std::string failure_;
    bool mounted_ = false;
};

TEST_F(SafetyTest, RealSecondFilesystemGetsItsOwnTrash) {
    const std::string mount_point = MakeDir("tmpfs volume");
    PrivateTmpfs tmpfs(mount_point);
    if (tmpfs.mounted()) {
        env_.mountinfo = "/proc/self/mountinfo";
    } else {
        std::cout << "cannot mount here (" << tmpfs.failure() << "); the same steps run on a "
                  << "mount table that says the folder is a tmpfs\n";
        SetMounts({{env_.home, 250, 1, "ext4"}, {mount_point, 0, 99, "tmpfs"}});
    }
    const std::string item = mount_point + "/sub/item";
    fs::create_directories(mount_point + "/sub");
    std::ofstream(item) << "on tmpfs";
    const std::string at_home = MakeFile("at-home");

    const Result<std::string> moved = Engine().Put(item);
    ASSERT_TRUE(moved) << moved.reason();
    const std::string trash = mount_point + "/.Trash-" + Uid();
    EXPECT_EQ(moved.value(), trash + "/files/item");
    EXPECT_EQ(ReadFile(trash + "/info/item.trashinfo").substr(0, 27),
              "[Trash Info]\nPath=sub/item\n");
    const Result<std::string> home_moved = Engine().Put(at_home);
    ASSERT_TRUE(home_moved) << home_moved.reason();
    EXPECT_EQ(home_moved.value(), HomeTrash() + "/files/at-home");

    const Result<std::vector<TrashItem>> items = Engine().List();
    ASSERT_TRUE(items) << items.reason();
    std::vector<std::string> ours;
    for (const TrashItem& listed : items.value()) {
        if (listed.trash == trash || listed.trash == HomeTrash())
            ours.push_back(listed.original_path);
    }
    std::sort(ours.begin(), ours.end());
    EXPECT_EQ(ours, (std::vector<std::string>{at_home, item}));

    if (tmpfs.mounted()) {
        // The real table has the machine's mounts too: the folder only ever holds a mount point
        // then, which is not moved.
        const Result<std::string> refused = Engine().Put(mount_point);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.reason(), "Cannot move a mount point to the Trash: " + mount_point);
    }
}

}  // namespace
}  // namespace kelvary::trash::testing
