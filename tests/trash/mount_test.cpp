// Something mounted inside the Trash — a tmpfs, a bind mount of a folder of the same filesystem
// (a trashed chroot holding a bind mount of a home folder), a bind-mounted file — belongs to
// someone else: emptying leaves it with everything it holds, at the first level of files/ and
// deeper, removes the rest and names the place. Real mounts, in a mount namespace of the test's
// own.

#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "trash_fixture.h"

namespace kelvary::trash::testing {
namespace {

namespace fs = std::filesystem;

// Every path below `folder` (into mounts too), relative and sorted, files with their content.
std::string Tree(const std::string& folder) {
    std::vector<std::string> lines;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string line = fs::relative(it->path(), folder).string();
        if (it->is_regular_file()) line += "=" + ReadFile(it->path().string());
        lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

std::string BindMount(const std::string& source, const std::string& where) {
    if (mount(source.c_str(), where.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        return "mount --bind " + source + " " + where + ": " + std::strerror(errno);
    }
    return {};
}

enum class Mounted { kTmpfs, kBoundFolder, kBoundFile };

// What a mounted folder holds, as Tree shows it below the mount point `at`.
std::string Held(const std::string& at) {
    return at + "\n" + at + "/a=precious\n" + at + "/sub\n" + at + "/sub/b=precious too\n";
}

struct MountCase {
    const char* what;
    Mounted kind;
    std::string item;                 // the folder or file of the home that is put into the Trash
    std::string mount_at;             // below files/, inside the item or the item itself
    std::vector<std::string> around;  // more of the item, which goes
    std::string left;                 // files/ afterwards, as Tree shows it
};

class MountTest : public TrashTest {};

TEST_F(MountTest, WhatIsMountedInsideTheTrashStaysWithAllItHolds) {
    const std::vector<MountCase> cases = {
        {"a tmpfs on an item", Mounted::kTmpfs, "top", "top", {}, Held("top")},
        {"a tmpfs deeper",
         Mounted::kTmpfs,
         "box",
         "box/sub/mnt",
         {"box/loose", "box/sub/other/f"},
         "box\nbox/sub\n" + Held("box/sub/mnt")},
        {"a bind mount of a home folder on an item",
         Mounted::kBoundFolder,
         "top",
         "top",
         {},
         Held("top")},
        {"a trashed chroot holding a bind mount of a home folder",
         Mounted::kBoundFolder,
         "chroot",
         "chroot/home/user",
         {"chroot/bin/sh", "chroot/etc/passwd"},
         "chroot\nchroot/home\n" + Held("chroot/home/user")},
        {"a bind-mounted file as an item",
         Mounted::kBoundFile,
         "file",
         "file",
         {},
         "file=precious\n"},
        {"a bind-mounted file deeper",
         Mounted::kBoundFile,
         "box",
         "box/sub/file",
         {"box/loose"},
         "box\nbox/sub\nbox/sub/file=precious\n"},
    };
    for (const MountCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string precious = Path("precious");
        MakeFile("precious/a", "precious");
        MakeFile("precious/sub/b", "precious too");
        const std::string precious_file = MakeFile("precious-file", "precious");
        const bool file_mount = c.kind == Mounted::kBoundFile;
        // The item as it is put, with an empty folder or file where the mount will be.
        if (file_mount) {
            MakeFile(c.mount_at, "");
        } else {
            MakeDir(c.mount_at);
        }
        for (const std::string& more : c.around) MakeFile(more, "goes");
        ASSERT_TRUE(Engine().Put(Path(c.item)));
        ASSERT_TRUE(Engine().Put(MakeFile("plain", "goes")));
        const std::string files = HomeTrash() + "/files";
        const std::string mount_point = files + "/" + c.mount_at;

        const NamespaceRun run = RunInMountNamespace([&]() -> std::string {
            std::string failed;
            if (c.kind == Mounted::kTmpfs) {
                failed = MountTmpfs(mount_point);
                if (failed.empty()) {
                    fs::create_directory(mount_point + "/sub");
                    std::ofstream(mount_point + "/a") << "precious";
                    std::ofstream(mount_point + "/sub/b") << "precious too";
                }
            } else {
                failed = BindMount(file_mount ? precious_file : precious, mount_point);
            }
            if (!failed.empty()) return "cannot mount: " + failed;
            std::string out = Summary(Engine().Empty()) + "\ninfo:";
            for (const std::string& name : Names(HomeTrash() + "/info")) out += " " + name;
            // Tree goes into the mount, so this shows what it holds as well.
            return out + "\nfiles:\n" + Tree(files);
        });
        if (run.isolated) {
            EXPECT_EQ(run.text, "removed 1\nA filesystem is mounted at " + mount_point +
                                    "\ninfo: " + c.item + ".trashinfo\nfiles:\n" + c.left);
        } else {
            std::cout << "no mount namespace here (" << run.why_not << "): nothing was mounted; "
                      << "what would have been mounted is checked untouched\n";
            EXPECT_FALSE(run.why_not.empty());
        }
        // The bound sources, seen from outside once the namespace is gone.
        EXPECT_EQ(Tree(precious), "a=precious\nsub\nsub/b=precious too\n");
        EXPECT_EQ(ReadFile(precious_file), "precious");

        // The next case starts from an empty trash.
        fs::remove_all(HomeTrash());
        fs::remove_all(Path(c.item));
    }
}

TEST_F(MountTest, MountPointItsOwnerMayNotOpenKeepsItsMode) {
    // A folder inside an item that its owner cannot open is made openable by changing its mode
    // by name; a name that is a mount point leads to the mounted folder, which is not the
    // Trash's to change.
    const OrdinaryUser user = AsOrdinaryUser();
    const std::string precious = user.env.home + "/precious";
    const std::string item = user.env.home + "/top";
    ASSERT_TRUE(fs::create_directories(precious + "/sub"));
    ASSERT_TRUE(fs::create_directories(item + "/home/user"));
    std::ofstream(precious + "/a") << "precious";
    std::ofstream(precious + "/sub/b") << "precious too";
    if (user.run_as != static_cast<uid_t>(-1)) {
        for (const std::string& path :
             {precious, precious + "/sub", precious + "/a", precious + "/sub/b", item,
              item + "/home", item + "/home/user"}) {
            ASSERT_EQ(chown(path.c_str(), user.run_as, user.run_as), 0) << path;
        }
    }
    const ChildRun put = RunInChild(
        [&] {
            const Result<std::string> moved = TrashEngine(user.env).Put(item);
            return moved ? std::string() : moved.reason();
        },
        user.run_as);
    ASSERT_EQ(put.text, "");
    ASSERT_EQ(chmod(precious.c_str(), 0), 0);
    const std::string mount_point = user.env.HomeTrashPath() + "/files/top/home/user";

    const NamespaceRun run = RunInMountNamespace([&]() -> std::string {
        if (std::string failed = BindMount(precious, mount_point); !failed.empty()) {
            return "cannot mount: " + failed;
        }
        return RunInChild([&] { return Summary(TrashEngine(user.env).Empty()); }, user.run_as).text;
    });
    if (run.isolated) {
        EXPECT_EQ(run.text, "removed 0\nA filesystem is mounted at " + mount_point);
    } else {
        std::cout << "no mount namespace here (" << run.why_not << "): nothing was mounted\n";
        EXPECT_FALSE(run.why_not.empty());
    }
    struct stat st {};
    ASSERT_EQ(stat(precious.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0u);
    ASSERT_EQ(chmod(precious.c_str(), 0700), 0);
    EXPECT_EQ(Tree(precious), "a=precious\nsub\nsub/b=precious too\n");
}

}  // namespace
}  // namespace kelvary::trash::testing
