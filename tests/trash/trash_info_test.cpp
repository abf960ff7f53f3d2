// The texts the engine reads and writes: Path= escaping, .trashinfo parsing, the mount table and
// lexical paths.

#include "trash_engine/trash_info.h"

#include <gtest/gtest.h>
#include <sys/sysmacros.h>

#include <string>
#include <vector>

#include "trash_engine/mounts.h"
#include "trash_engine/path_text.h"

namespace kelvary::trash {
namespace {

TEST(TrashInfoTextTest, EveryByteRoundTripsAndOnlyUnreservedStayAsTheyAre) {
    std::string all;
    // Byte 0 is left out; the string holds 1 to 255 in rising order, so the kept characters come
    // out sorted too.
    for (int c = 1; c < 256; ++c) all.push_back(static_cast<char>(c));
    const std::string escaped = EscapePath(all);
    EXPECT_EQ(UnescapePath(escaped), all);
    std::string kept;
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        if (escaped[i] == '%') {
            // Skips the two hex digits; the loop's own step then moves past the second one.
            i += 2;
        } else {
            kept.push_back(escaped[i]);
        }
    }
    EXPECT_EQ(kept, "-./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz~");
    // Escaping works byte by byte: the two UTF-8 bytes of one accented letter become two escapes,
    // while the slashes stay.
    EXPECT_EQ(EscapePath("/a b/%/\xC3\xA9\n"), "/a%20b/%25/%C3%A9%0A");
}

TEST(TrashInfoTextTest, UnescapingLeavesBrokenEscapesAlone) {
    // Hex digits count in either case: 4a and 4A are both 'J'.
    EXPECT_EQ(UnescapePath("%41%4a%4A"), "AJJ");
    EXPECT_EQ(UnescapePath("100%"), "100%");
    EXPECT_EQ(UnescapePath("%4"), "%4");
    // Neither non-hex digits nor an escape cut off by the end of the text is decoded, and no
    // character is lost.
    EXPECT_EQ(UnescapePath("%zz%2"), "%zz%2");
    // A plus sign is not a space here, unlike in form encoding.
    EXPECT_EQ(UnescapePath("a+b"), "a+b");
}

TEST(TrashInfoTextTest, ParsingTakesTheTrashInfoGroupAndTheFirstOfEachKey) {
    struct Case {
        std::string text;
        std::optional<std::string> path;
        std::string date;
    };
    // The rows cover CR LF with blanks around "=", repeated keys, and keys in groups before and
    // after the right one. A missing Path= makes the whole record unreadable, whereas a missing
    // DeletionDate= only leaves the date empty: in the "[After]" row the date belongs to another
    // group and is not taken.
    const std::vector<Case> cases = {
        {"[Trash Info]\nPath=/a%20b\nDeletionDate=2024-01-02T03:04:05\n", "/a b",
         "2024-01-02T03:04:05"},
        {"[Trash Info]\r\nPath = /x\r\nDeletionDate=d\r\n", "/x", "d"},
        {"# note\n[Trash Info]\nPath=/first\nPath=/second\nDeletionDate=1\nDeletionDate=2\n",
         "/first", "1"},
        {"[Other]\nPath=/not-this\n[Trash Info]\nPath=/this\n[After]\nDeletionDate=no\n", "/this",
         ""},
        {"Path=/no-group\n", std::nullopt, ""},
        {"[Trash Info]\nDeletionDate=2024-01-02T03:04:05\n", std::nullopt, ""},
        {"", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        const std::optional<TrashInfo> info = ParseTrashInfo(c.text);
        // Stops the test on a mismatch, since c.path is dereferenced below whenever a record was
        // parsed.
        ASSERT_EQ(info.has_value(), c.path.has_value()) << c.text;
        if (!info) continue;
        EXPECT_EQ(info->path, *c.path) << c.text;
        EXPECT_EQ(info->deletion_date, c.date) << c.text;
    }
}

// A record is read whole or not at all: one cut at the limit would give a shorter path.
TEST(TrashInfoTextTest, ARecordLongerThanTheLimitIsUnreadableNeverCut) {
    const std::string head = "[Trash Info]\nDeletionDate=2024-01-02T03:04:05\nPath=/";
    for (const std::size_t size : {kMaxTrashInfoSize - 1, kMaxTrashInfoSize}) {
        // The head, the filler and the closing line break add up to exactly `size` bytes. The head
        // already ends in "/", so the expected path is that slash and the filler. A record of
        // exactly the limit is still accepted.
        const std::string text = head + std::string(size - head.size() - 1, 'a') + "\n";
        const std::optional<TrashInfo> info = ParseTrashInfo(text);
        ASSERT_TRUE(info) << size;
        EXPECT_EQ(info->path, "/" + std::string(size - head.size() - 1, 'a')) << size;
    }
    // Past the limit in the middle of Path=, of DeletionDate=, or after both.
    const std::string long_path = "[Trash Info]\nPath=/" + std::string(kMaxTrashInfoSize, 'a') +
                                  "\nDeletionDate=2024-01-02T03:04:05\n";
    const std::string long_date =
        "[Trash Info]\nPath=/a\nDeletionDate=" + std::string(kMaxTrashInfoSize, '1') + "\n";
    // Path= is complete well inside the limit here, yet the record is still refused: the length of
    // the whole text counts, not that of the fields.
    const std::string long_tail = "[Trash Info]\nPath=/a\n#" + std::string(kMaxTrashInfoSize, ' ');
    for (const std::string& text : {long_path, long_date, long_tail}) {
        EXPECT_FALSE(ParseTrashInfo(text)) << text.substr(0, 40);
        // One byte past the limit is enough to refuse, so a reader that stops at limit + 1 bytes
        // can still tell an oversized record from one that fits.
        EXPECT_FALSE(ParseTrashInfo(std::string_view(text).substr(0, kMaxTrashInfoSize + 1)));
    }
}

TEST(MountTableTest, ParsesFieldsEscapesAndOptionalTags) {
    // The rows carry one, none or two optional tags before the lone "-", so the filesystem type
    // cannot be found by a fixed column. Octal escapes stand for a space (040), a tab (011) and a
    // backslash (134).
    const std::string text =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "23 22 0:5 / /proc rw - proc proc rw\n"
        "40 22 8:17 /sub /media/My\\040Disk\\011x\\134y rw shared:5 master:3 - vfat /dev/sdb1 rw\n"
        "garbage line\n"
        "41 22 0:50 / /run/user/1000/gvfs rw - fuse.gvfsd-fuse gvfsd-fuse rw\n"
        "42 22 0:51 / /mnt/nfs rw - nfs4 server:/x rw\n";
    const std::vector<MountEntry> table = ParseMountTable(text);
    // The garbage line is dropped without ending the parse, so the NFS row after it has index 4.
    ASSERT_EQ(table.size(), 5u);
    EXPECT_EQ(table[0].mount_point, "/");
    EXPECT_EQ(table[0].device, makedev(8, 1));
    EXPECT_EQ(table[2].mount_point, "/media/My Disk\tx\\y");
    EXPECT_EQ(table[2].root, "/sub");
    EXPECT_EQ(table[2].fstype, "vfat");
    EXPECT_EQ(table[2].device, makedev(8, 17));

    std::vector<bool> holds;
    for (const MountEntry& entry : table) holds.push_back(CanHoldTrash(entry));
    // In table order: ext4 yes, proc no, vfat yes, the gvfs FUSE mount no, nfs4 yes. Being remote
    // does not rule a mount out.
    EXPECT_EQ(holds, (std::vector<bool>{true, false, true, false, true}));
    EXPECT_TRUE(IsRemoteFilesystem(table[4].fstype));
    EXPECT_FALSE(IsPseudoFilesystem("tmpfs"));
    // tmpfs itself is not refused as a type, so here the place below /sys decides. The next line
    // shows that the place is matched by whole components: "/system-disk" merely begins with the
    // same letters.
    EXPECT_FALSE(CanHoldTrash(MountEntry{0, "/", "/sys/fs/cgroup", "tmpfs"}));
    EXPECT_TRUE(CanHoldTrash(MountEntry{0, "/", "/system-disk", "ext4"}));
}

TEST(MountTableTest, CoveringMountIsTheLongestPrefixByWholeComponents) {
    const std::vector<MountEntry> table = ParseMountTable(
        "1 0 8:1 / / rw - ext4 a rw\n"
        "2 1 8:2 / /home rw - ext4 b rw\n"
        "3 1 8:3 / /home/user/disk rw - ext4 c rw\n"
        "4 1 0:9 / /home rw - tmpfs d rw\n");
    // Each row has its own minor number, which serves as its label; 0 means that no mount covers
    // the path.
    const auto device_at = [&](const std::string& path) {
        const MountEntry* entry = CoveringMount(table, path);
        return entry != nullptr ? minor(entry->device) : 0u;
    };
    EXPECT_EQ(device_at("/etc/passwd"), 1u);
    // "/homework" shares letters with "/home" but is not below it, so the root mount answers.
    EXPECT_EQ(device_at("/homework"), 1u);
    EXPECT_EQ(device_at("/home"), 9u) << "the later of two mounts on one place is the one seen";
    EXPECT_EQ(device_at("/home/user/file"), 9u);
    EXPECT_EQ(device_at("/home/user/disk/x"), 3u);
    // "disk2" is not inside "disk", so the search falls back to the later mount on /home.
    EXPECT_EQ(device_at("/home/user/disk2"), 9u);
    EXPECT_EQ(CoveringMount({}, "/x"), nullptr);
}

TEST(PathTextTest, NormalisesLexicallyWithoutTouchingTheDisk) {
    struct Case {
        std::string path;
        std::string expected;
    };
    // Relative paths are put below "/cwd", ".." at the root stays at the root, and trailing
    // slashes go. Blanks inside or at the end of a name are part of it and survive.
    const std::vector<Case> cases = {
        {"link/", "/cwd/link"},
        {"link//.", "/cwd/link"},
        {"a/../b", "/cwd/b"},
        {"../../..", "/"},
        {"/x//y/./z/", "/x/y/z"},
        {".", "/cwd"},
        {"/", "/"},
        {"//", "/"},
        {"/..", "/"},
        {"a b/ c ", "/cwd/a b/ c "},
    };
    for (const Case& c : cases) EXPECT_EQ(NormalizeLexically(c.path, "/cwd"), c.expected) << c.path;
    EXPECT_EQ(RelativeTo("/mnt/usb/a/b", "/mnt/usb"), "a/b");
    // The base itself gives an empty string, which differs from the nullopt for a path outside it.
    // With "/" as the base, the result must not lose its first letter.
    EXPECT_EQ(RelativeTo("/mnt/usb", "/mnt/usb"), "");
    EXPECT_EQ(RelativeTo("/mnt/usb2/a", "/mnt/usb"), std::nullopt);
    EXPECT_EQ(RelativeTo("/etc", "/"), "etc");
}

}  // namespace
}  // namespace kelvary::trash
