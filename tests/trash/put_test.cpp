// Moving items to the Trash: the .trashinfo claimed and written before the move, its exact text,
// collisions (also between processes), symbolic links, long names, failures and refusals (real
// mounts in a private mount namespace), and what a call flushes to disk.

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "trash_engine/path_text.h"
#include "trash_engine/trash_info.h"
#include "trash_fixture.h"

namespace kelvary::trash::testing {
namespace {

namespace fs = std::filesystem;

// Puts items through the engine into a home trash and a second volume's trash, then reads files/
// and info/ back to check names, records, modes and reasons. Tests that need another clock, user
// or mount table change env_ before they ask for Engine(). Work that needs other rights, its own
// mounts or a system call filter runs in a child, which hands its findings back as text for the
// parent to compare. The last test relies on flush_watch, whose handler fills a fixed table during
// the put and whose Log turns that table into lines.
class PutTest : public TrashTest {
protected:
    std::string Info(const std::string& name) const {
        return ReadFile(HomeTrash() + "/info/" + name + ".trashinfo");
    }
    // The path recorded for a trashed name, unescaped by the parser. An info that does not parse
    // gives a text no real path equals, so the comparison fails readably instead of reading an
    // empty optional.
    std::string InfoPath(const std::string& name) const {
        std::optional<TrashInfo> info = ParseTrashInfo(Info(name));
        return info ? info->path : "<no info>";
    }
    // Looks at info/ as well as files/ in both trashes, so a claim left behind by a failed put
    // counts as not empty.
    bool TrashIsEmpty() const {
        return Names(HomeTrash() + "/files").empty() && Names(HomeTrash() + "/info").empty() &&
               Names(VolumeTrash() + "/files").empty() && Names(VolumeTrash() + "/info").empty();
    }
};

TEST_F(PutTest, WritesTheInfoInFullBeforeTheItemMoves) {
    ASSERT_TRUE(Engine().Put(MakeFile("first")));  // creates the trash folders to watch
    const int watch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // Both folders are watched through one inotify descriptor: their events share one queue, so
    // their order in the buffer is the order in which they happened.
    const int info = inotify_add_watch(watch, (HomeTrash() + "/info").c_str(),
                                       IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO);
    const int files = inotify_add_watch(watch, (HomeTrash() + "/files").c_str(),
                                        IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO);
    ASSERT_GE(info, 0);
    ASSERT_GE(files, 0);

    ASSERT_TRUE(Engine().Put(MakeFile("item")));

    // Put has returned by now, so its events are queued and a single read collects them. The
    // buffer is aligned for the event header and has ample room for three short names.
    alignas(inotify_event) char buffer[4096];
    const ssize_t n = read(watch, buffer, sizeof buffer);
    (void)close(watch);
    ASSERT_GT(n, 0);
    std::vector<std::string> events;
    for (char* p = buffer; p < buffer + n;) {
        inotify_event event{};
        // A header is followed by its name, padded with NUL bytes; event.len counts the padding.
        // For "item" the header takes 16 bytes and the padded name 16, so the next event begins 32
        // bytes on, while the string stops at the first NUL.
        std::memcpy(&event, p, sizeof event);
        const std::string name(p + sizeof event);
        const std::string where = event.wd == info ? "info/" : "files/";
        if ((event.mask & IN_CREATE) != 0) events.push_back("create " + where + name);
        if ((event.mask & IN_CLOSE_WRITE) != 0) events.push_back("written " + where + name);
        if ((event.mask & IN_MOVED_TO) != 0) events.push_back("moved in " + where + name);
        p += sizeof event + event.len;
    }
    // The info is created and closed under its final name. The item shows up in files/ as a move
    // alone; a copy would have left a create and a write there.
    EXPECT_EQ(events,
              (std::vector<std::string>{"create info/item.trashinfo", "written info/item.trashinfo",
                                        "moved in files/item"}));
}

TEST_F(PutTest, InfoTextIsExact) {
    // The record's date is the engine's clock at the put, not whatever the wall clock said.
    constexpr std::time_t kPutTime = 1'700'000'000;
    env_.clock = [] { return kPutTime; };
    struct Case {
        std::string name;
        std::string escaped;
    };
    // Escaping works byte by byte: é is the two bytes C3 A9 and becomes %C3%A9. A percent sign in
    // a name becomes %25, so that "b%c" cannot be read back as an escape.
    const std::vector<Case> cases = {
        {"plain-name_1.txt~", "plain-name_1.txt~"},
        {"a b%c", "a%20b%25c"},
        {"caf\xC3\xA9", "caf%C3%A9"},
        {"q?h#s;e=&+,@:!$'()*", "q%3Fh%23s%3Be%3D%26%2B%2C%40%3A%21%24%27%28%29%2A"},
    };
    MakeDir("in dir");
    for (const Case& c : cases) {
        const std::string path = MakeFile("in dir/" + c.name);
        const Result<std::string> moved = Engine().Put(path);
        ASSERT_TRUE(moved) << moved.reason();
        EXPECT_EQ(moved.value(), HomeTrash() + "/files/" + c.name);
        EXPECT_FALSE(Exists(path));

        const std::string text = Info(c.name);
        const std::string head = "[Trash Info]\nPath=" + EscapePath(env_.home) + "/in%20dir/" +
                                 c.escaped + "\nDeletionDate=";
        ASSERT_EQ(text.substr(0, head.size()), head) << text;
        // Everything after the head is compared, so the date and one newline must end the file,
        // with no further key behind them.
        const std::string date = text.substr(head.size());
        EXPECT_EQ(date, FormatDeletionDate(kPutTime) + "\n");
    }
    struct stat st {};
    ASSERT_EQ(stat((HomeTrash() + "/info/a b%c.trashinfo").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The empty part stands for the trash folder itself. All three folders are open to their owner
    // alone, as is the info checked above.
    for (const char* part : {"", "/files", "/info"}) {
        ASSERT_EQ(stat((HomeTrash() + part).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << part;
    }
}

// The number goes before the last extension and starts at 2: archive.tar.gz becomes
// archive.tar.2.gz. The leading dot of .hidden does not begin an extension, so its second copy is
// .hidden.2.
TEST_F(PutTest, CollisionsGiveDistinctCompleteEntries) {
    const std::vector<std::string> names = {"report.txt", ".hidden", "noext", "archive.tar.gz"};
    for (const char* dir : {"one", "two", "three"}) {
        for (const std::string& name : names) {
            const std::string path = MakeFile(std::string(dir) + "/" + name, dir);
            ASSERT_TRUE(Engine().Put(path)) << path;
        }
    }
    // Someone's claim on report.4.txt (an info without its item) and an item without info named
    // like the next .hidden: both are left alone and skipped.
    const std::string claim = HomeTrash() + "/info/report.4.txt.trashinfo";
    // A name is free only when neither info/ nor files/ has it. For the fourth report.txt, the
    // plain name, 2 and 3 are used and 4 is claimed by this info, so it becomes report.5.txt.
    std::ofstream(claim) << "[Trash Info]\nPath=/elsewhere\n";
    std::ofstream(HomeTrash() + "/files/.hidden.4") << "orphan";
    ASSERT_TRUE(Engine().Put(MakeFile("four/report.txt", "four")));
    ASSERT_TRUE(Engine().Put(MakeFile("four/.hidden", "four")));

    EXPECT_EQ(Names(HomeTrash() + "/files"),
              (std::vector<std::string>{
                  ".hidden", ".hidden.2", ".hidden.3", ".hidden.4", ".hidden.5", "archive.tar.2.gz",
                  "archive.tar.3.gz", "archive.tar.gz", "noext", "noext.2", "noext.3",
                  "report.2.txt", "report.3.txt", "report.5.txt", "report.txt"}));
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"report.txt", "one"},    {"report.2.txt", "two"}, {"report.3.txt", "three"},
        {"report.5.txt", "four"}, {".hidden", "one"},      {".hidden.3", "three"},
        {".hidden.5", "four"},    {"noext.2", "two"},      {"archive.tar.3.gz", "three"}};
    for (const auto& [trashed, dir] : expected) {
        EXPECT_EQ(ReadFile(HomeTrash() + "/files/" + trashed), dir) << trashed;
        // Compares the start of the recorded path up to the slash after the folder: for "one" that
        // is the home plus "/one/", three letters and two slashes.
        EXPECT_EQ(InfoPath(trashed).substr(0, env_.home.size() + dir.size() + 2),
                  env_.home + "/" + dir + "/")
            << trashed;
    }
    EXPECT_EQ(InfoPath("report.5.txt"), Path("four/report.txt"));
    EXPECT_EQ(ReadFile(claim), "[Trash Info]\nPath=/elsewhere\n");
    EXPECT_EQ(ReadFile(HomeTrash() + "/files/.hidden.4"), "orphan");
    // Passing over .hidden.4 must not leave an info behind, or the orphan would seem to have come
    // from the new item's place.
    EXPECT_FALSE(Exists(HomeTrash() + "/info/.hidden.4.trashinfo"));
}

TEST_F(PutTest, TwoProcessesPuttingTheSameNamesGetCompleteEntries) {
    constexpr int kItems = 100;
    std::set<std::string> originals;
    for (const char* dir : {"left", "right"}) {
        for (int i = 0; i < kItems; ++i) {
            const std::string path = MakeFile(std::string(dir) + "/f" + std::to_string(i));
            // Each file holds its own original path, so later the content of a trashed file can be
            // held against the path in its info.
            std::ofstream(path, std::ios::trunc) << path;
            originals.insert(path);
        }
    }
    ASSERT_TRUE(Engine().Put(MakeFile("warm-up")));  // both start with the trash in place
    // The warm-up entry is taken out again so that the final counts are exactly the 200 files of
    // the two children.
    ASSERT_TRUE(fs::remove(HomeTrash() + "/files/warm-up"));
    ASSERT_TRUE(fs::remove(HomeTrash() + "/info/warm-up.trashinfo"));

    // The pipe is a starting gate: each child blocks in read until no write end is left open. That
    // is why a child first closes the copy of start[1] it got from fork; keeping it would hold the
    // gate shut.
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    std::vector<pid_t> children;
    for (const char* dir : {"left", "right"}) {
        const pid_t pid = fork();
        if (pid == 0) {
            (void)close(start[1]);
            char go = 0;
            (void)!read(start[0], &go, 1);
            std::vector<std::string> paths;
            for (int i = 0; i < kItems; ++i)
                paths.push_back(Path(std::string(dir) + "/f" + std::to_string(i)));
            int failed = 0;
            for (const PutOutcome& outcome : Engine().Put(paths)) failed += outcome.status ? 0 : 1;
            // _exit ends the child without running the exit handlers and buffered output it
            // inherited from the test run. The exit status is all it reports.
            _exit(failed == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    (void)close(start[0]);
    (void)close(start[1]);  // both read end-of-file at the same moment
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    const std::vector<std::string> files = Names(HomeTrash() + "/files");
    ASSERT_EQ(files.size(), originals.size());
    std::set<std::string> recorded;
    for (const std::string& name : files) {
        const std::string path = InfoPath(name);
        // Both children put f0 to f99, so every name is fought over once. A match here shows that
        // an item and its info came from the same put, not one from each process.
        EXPECT_EQ(ReadFile(HomeTrash() + "/files/" + name), path) << name;
        recorded.insert(path);
    }
    // With equal counts, equal sets mean that no original was lost and none recorded twice.
    EXPECT_EQ(recorded, originals);
    EXPECT_EQ(Names(HomeTrash() + "/info").size(), originals.size());
}

TEST_F(PutTest, SymbolicLinkGoesAsTheLinkWithOrWithoutTrailingSlash) {
    const std::string target = MakeDir("target");
    MakeFile("target/keep", "kept");
    // To the kernel, a trailing slash or "/." means the folder the link points to. The put must
    // drop these endings, or it would act on the target.
    for (const std::string suffix : {"", "/", "//", "/."}) {
        const std::string link = Path("link");
        fs::create_directory_symlink(target, link);
        const Result<std::string> moved = Engine().Put(link + suffix);
        ASSERT_TRUE(moved) << suffix << ": " << moved.reason();
        EXPECT_TRUE(IsSymlink(moved.value())) << suffix;
        EXPECT_FALSE(Exists(link)) << suffix;
        EXPECT_EQ(ReadFile(target + "/keep"), "kept") << suffix;
        // Each round puts the same name, so later links get a numbered name; the info is found
        // through the returned path. It records the link without the suffix.
        EXPECT_EQ(InfoPath(NamePart(moved.value())), link) << suffix;
    }
    fs::create_symlink(Path("nowhere"), Path("dangling"));
    // Followed through its slash, this link would lead to nothing and the put would fail with a
    // missing file.
    ASSERT_TRUE(Engine().Put(Path("dangling/")));
    EXPECT_TRUE(IsSymlink(HomeTrash() + "/files/dangling"));
    EXPECT_EQ(Names(target), std::vector<std::string>{"keep"});
}

TEST_F(PutTest, RelativePathsAreTakenLexicallyFromTheWorkingFolder) {
    MakeFile("work/sub/file");
    MakeDir("work/other");
    const fs::path saved = fs::current_path();
    fs::current_path(Path("work/other"));
    // From work/other, the ".." removes "other" and the "." drops out, which leaves work/sub/file
    // as the recorded path.
    const Result<std::string> moved = Engine().Put("../sub/./file");
    // The working folder belongs to the whole process, so it is restored before the assertion,
    // which may leave the test early.
    fs::current_path(saved);
    ASSERT_TRUE(moved) << moved.reason();
    EXPECT_EQ(InfoPath("file"), Path("work/sub/file"));
}

TEST_F(PutTest, LongNameIsShortenedInTheTrashButRecordedInFull) {
    struct Case {
        std::string what;
        std::string name;
        bool utf8;
    };
    // These 250 bytes fit in a file name, which may have 255, but with the 10 bytes of
    // ".trashinfo" they do not. The trashed name can therefore have at most 245 bytes.
    std::string two_byte;
    for (int i = 0; i < 125; ++i) two_byte += "\xC3\xA9";  // 250 bytes of two-byte characters
    const std::string broken = "\xC3" + std::string(254, '\x80');  // one lead byte, no character
    const std::vector<Case> cases = {
        {"two-byte characters", two_byte, true},
        {"invalid UTF-8", broken, false},
        {"invalid UTF-8 with an extension", broken.substr(0, 251) + ".txt", false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> trashed;
        // The second round puts the same name again, so the number that tells the two apart must
        // also fit within the limit.
        for (int round = 0; round < 2; ++round) {
            const std::string path = MakeFile(c.name);
            const Result<std::string> moved = Engine().Put(path);
            ASSERT_TRUE(moved) << c.what << ": " << moved.reason();
            EXPECT_FALSE(Exists(path)) << c.what;
            const std::string name = NamePart(moved.value());
            // The lower bound catches a name cut much shorter than the limit asks for.
            EXPECT_GE(name.size(), 200u) << c.what;
            EXPECT_LE(name.size() + std::string(".trashinfo").size(), 255u) << c.what;
            EXPECT_EQ(InfoPath(name), path) << c.what;
            if (c.utf8) {
                // Takes the part before the first dot, which leaves out any number added after it,
                // or the whole name if there is no dot. With two bytes to a character, an odd
                // length means that one was split.
                const std::string stem = name.substr(0, name.find('.'));
                EXPECT_EQ(stem.size() % 2, 0u) << "a character was cut in half";
            }
            trashed.push_back(name);
        }
        EXPECT_NE(trashed[0], trashed[1]) << c.what;
    }
}

TEST_F(PutTest, FailuresSayWhyAndChangeNothing) {
    const std::string kept = MakeFile("kept");
    // The inode number shows that the file itself stayed, not a new file with the same name.
    const ino_t kept_inode = InodeOf(kept);
    struct Case {
        std::string path;
        std::string reason;
    };
    // The reasons quote the path as it was given, so an empty path leaves nothing after the colon.
    // "kept" is a file, so a path below it fails as not a directory rather than as missing.
    const std::vector<Case> cases = {
        {Path("missing"), "No such file or directory: " + Path("missing")},
        {Path("no-folder/file"), "No such file or directory: " + Path("no-folder/file")},
        {Path("kept/below"), "Not a directory: " + Path("kept/below")},
        {"", "No such file or directory: "},
    };
    for (const Case& c : cases) {
        const Result<std::string> moved = Engine().Put(c.path);
        ASSERT_FALSE(moved) << c.path;
        EXPECT_EQ(moved.reason(), c.reason);
    }
    EXPECT_EQ(InodeOf(kept), kept_inode);
    // The failures must also take back any claim they made in info/.
    EXPECT_TRUE(TrashIsEmpty());
}

TEST_F(PutTest, PermissionDeniedSaysSoAndChangesNothing) {
    const std::string item = MakeFile("locked/item");
    const std::string folder = MakeFile("locked/folder/inside");
    // Moving an entry out of a folder needs write permission on that folder. Both entries of
    // "locked" are therefore stuck, even though locked/folder is writable itself.
    ASSERT_EQ(chmod(Path("locked").c_str(), 0555), 0);
    ASSERT_EQ(chmod(Path("locked/folder").c_str(), 0755), 0);
    const std::string movable_dir = MakeDir("open/readonly-dir");
    // Moving a folder to a new parent rewrites its ".." entry, so Linux wants write permission on
    // the folder being moved as well. This one fails although its parent allows the move.
    ASSERT_EQ(chmod(movable_dir.c_str(), 0555), 0);

    const OrdinaryUser user = AsOrdinaryUser();
    const TrashEnvironment& env = user.env;
    // Root is not held back by these modes, so the puts run as another user when there is one to
    // switch to. That user must own the read-only folder and be able to write to its parent;
    // otherwise the move would fail for a different reason.
    if (user.run_as != static_cast<uid_t>(-1)) {
        ASSERT_EQ(chown(movable_dir.c_str(), kOtherUid, kOtherUid), 0);
        ASSERT_EQ(chmod(Path("open").c_str(), 0777), 0);
    }
    const ChildRun run = RunInChild(
        [&] {
            std::string out;
            for (const std::string& path : {item, Path("locked/folder"), movable_dir}) {
                const Result<std::string> moved = TrashEngine(env).Put(path);
                out += moved ? "moved " + path : moved.reason();
                out += '\n';
            }
            return out;
        },
        user.run_as);
    ASSERT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.text, "Permission denied: " + item + "\nPermission denied: " +
                            Path("locked/folder") + "\nPermission denied: " + movable_dir + "\n");
    EXPECT_TRUE(Exists(item));
    EXPECT_TRUE(Exists(folder));
    EXPECT_TRUE(Exists(movable_dir));
    EXPECT_TRUE(Names(env.data_home + "/Trash/files").empty());
    EXPECT_TRUE(Names(env.data_home + "/Trash/info").empty());
}

TEST_F(PutTest, NoTrashOnTheVolumeLeavesTheItemInPlace) {
    // The second volume's own trash belongs to someone else.
    const std::string item = MakeFile("vol/item");
    const std::string trash = VolumeTrash();
    ASSERT_TRUE(fs::create_directory(trash));
    if (geteuid() == 0) {
        ASSERT_EQ(chown(trash.c_str(), 4321, 4321), 0);
    } else {
        // Only root can give a folder away. Otherwise the engine's uid is raised by one, which
        // makes the tester's own folder look foreign, and the folder is renamed because its name
        // carries the uid.
        std::cout << "not root: cannot give " << trash << " away; the engine is told it is "
                  << "another user instead\n";
        env_.uid = geteuid() + 1;
        fs::rename(trash, Path("vol/.Trash-" + std::to_string(env_.uid)));
    }
    Result<std::string> moved = Engine().Put(item);
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.reason(), "No trash on the volume of " + item + " (" +
                                  Path("vol/.Trash-" + std::to_string(env_.uid)) +
                                  " belongs to another user)");
    EXPECT_TRUE(Exists(item));
    // The home trash is not used as a substitute: an item stays where it is when its own volume
    // has no usable trash.
    EXPECT_FALSE(Exists(HomeTrash()));

    // A volume of a kind that never holds a trash.
    SetMounts({{env_.home, 250, 1, "ext4"}, {Path("vol"), 250, 2, "sysfs"}});
    moved = Engine().Put(item);
    ASSERT_FALSE(moved);
    // No trash folder was looked at and turned down here, so the reason has no parenthesis.
    EXPECT_EQ(moved.reason(), "No trash on the volume of " + item);
    EXPECT_TRUE(Exists(item));
    EXPECT_FALSE(Exists(HomeTrash()));
}

TEST_F(PutTest, RefusesTheTrashWhatIsInItAndWhatHoldsIt) {
    ASSERT_TRUE(Engine().Put(MakeFile("in-home-trash")));
    ASSERT_TRUE(Engine().Put(MakeFile("vol/in-volume-trash")));
    const std::string volume_trash = VolumeTrash();
    ASSERT_TRUE(Exists(volume_trash + "/files/in-volume-trash"));
    struct Case {
        std::string path;
        std::string reason;
    };
    // Each path meets its own rule: the Trash itself, something inside it, and a folder above it
    // are refused with different words. A trailing slash does not get round the home rule, and the
    // reason repeats it as given.
    const std::vector<Case> cases = {
        {"/", "Cannot move the root folder to the Trash: /"},
        {env_.home, "Cannot move the home folder to the Trash: " + env_.home},
        {env_.home + "/", "Cannot move the home folder to the Trash: " + env_.home + "/"},
        {HomeTrash(), "Cannot move the Trash to the Trash: " + HomeTrash()},
        {HomeTrash() + "/files/in-home-trash",
         "Cannot move an item that is in the Trash: " + HomeTrash() + "/files/in-home-trash"},
        {HomeTrash() + "/info",
         "Cannot move an item that is in the Trash: " + HomeTrash() + "/info"},
        {env_.data_home, "Cannot move a folder that holds the Trash: " + env_.data_home},
        {volume_trash, "Cannot move the Trash to the Trash: " + volume_trash},
        {volume_trash + "/files/in-volume-trash",
         "Cannot move an item that is in the Trash: " + volume_trash + "/files/in-volume-trash"},
        {Path("vol"), "Cannot move a mount point to the Trash: " + Path("vol")},
    };
    for (const Case& c : cases) {
        const Result<std::string> moved = Engine().Put(c.path);
        ASSERT_FALSE(moved) << c.path;
        EXPECT_EQ(moved.reason(), c.reason);
        EXPECT_TRUE(Exists(c.path)) << c.path;
    }
    // The two items put at the start must still be the only ones, so no refused path was moved or
    // numbered into a trash.
    EXPECT_EQ(Names(HomeTrash() + "/files"), std::vector<std::string>{"in-home-trash"});
    EXPECT_EQ(Names(volume_trash + "/files"), std::vector<std::string>{"in-volume-trash"});
}

TEST_F(PutTest, ItemOnAnotherVolumeGoesToThatVolumesTrashWithARelativePath) {
    const std::string item = MakeFile("vol/sub dir/item");
    const Result<std::string> moved = Engine().Put(item);
    ASSERT_TRUE(moved) << moved.reason();
    EXPECT_EQ(moved.value(), VolumeTrash() + "/files/item");
    // The path is relative to the volume's top folder, so it has no leading slash. The 36
    // characters are 13 for the header line, 20 for the path line and 3 of "DeletionDate", enough
    // to show that the path ends there.
    EXPECT_EQ(ReadFile(VolumeTrash() + "/info/item.trashinfo").substr(0, 36),
              "[Trash Info]\nPath=sub%20dir/item\nDel");
    struct stat st {};
    ASSERT_EQ(stat(VolumeTrash().c_str(), &st), 0);
    // The wider mask also covers the setuid, setgid and sticky bits, none of which may be set on
    // the folder.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_FALSE(Exists(HomeTrash()));
}

TEST_F(PutTest, BatchReportsEachOutcomeAndStopsWhenAsked) {
    const std::vector<std::string> paths = {MakeFile("a"), Path("missing"), MakeFile("c")};
    std::vector<std::string> heard;
    const std::vector<PutOutcome> outcomes =
        Engine().Put(paths, [&heard](const PutOutcome& outcome) {
            heard.push_back(outcome.path);
            // Returning false stops the batch after the outcome just reported. "a" succeeds,
            // "missing" fails and ends the call, so "c" is not tried and there are two outcomes
            // for three paths.
            return outcome.status.ok();
        });
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(heard, (std::vector<std::string>{paths[0], paths[1]}));
    EXPECT_TRUE(outcomes[0].status);
    EXPECT_EQ(outcomes[0].trashed_as, HomeTrash() + "/files/a");
    EXPECT_EQ(outcomes[1].status.reason(), "No such file or directory: " + paths[1]);
    EXPECT_TRUE(Exists(paths[2]));

    // Without a callback a failure does not stop the batch: "a" is already gone and "missing"
    // still fails, yet "c" is moved.
    const std::vector<PutOutcome> all = Engine().Put(paths);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_FALSE(all[0].status);
    EXPECT_FALSE(all[1].status);
    EXPECT_TRUE(all[2].status);
}

TEST_F(PutTest, RefusesAFolderWithAFilesystemMountedBelowIt) {
    // The realistic case: a folder holding a bind mount of the home's own files (a chroot).
    const std::string precious = MakeFile("precious/a", "precious");
    MakeDir("chroot/home/user");
    MakeDir("outer/inner/mnt");
    MakeFile("out/file");  // a folder whose name begins like the one with the mount
    const std::string plain = MakeFile("plain");
    const NamespaceRun run = RunInMountNamespace([&]() -> std::string {
        if (std::string failed = MountTmpfs(Path("outer/inner/mnt")); !failed.empty()) {
            return "cannot mount: " + failed;
        }
        std::ofstream(Path("outer/inner/mnt/kept")) << "kept";
        if (mount(Path("precious").c_str(), Path("chroot/home/user").c_str(), nullptr, MS_BIND,
                  nullptr) != 0) {
            return std::string("cannot bind: ") + std::strerror(errno);
        }
        // This child's own table, which only it can see (copied: the test run forbids an
        // engine to read a table of /proc).
        TrashEnvironment env = env_;
        env.mountinfo = Path("child-mountinfo");
        // The copy does not follow later mounts, so it must be taken again after each change; with
        // the old copy the last put would still see the mount on outer/inner/mnt. The lambda reads
        // env by reference, so it writes where the engine will look.
        const auto take_table = [&env] {
            std::ofstream(env.mountinfo, std::ios::trunc) << ReadFile("/proc/self/mountinfo");
        };
        take_table();
        // Read inside the child, so the engine works under the uid that the child really has
        // there.
        env.uid = geteuid();
        std::string out;
        const std::vector<std::string> paths = {Path("outer"),  Path("outer/inner/mnt"),
                                                Path("chroot"), Path("chroot/home/user"),
                                                Path("out"),    plain};
        for (const PutOutcome& outcome : TrashEngine(env).Put(paths)) {
            out += outcome.status ? "moved " + outcome.path : outcome.status.reason();
            out += '\n';
        }
        // Reads through both mounts after the refusals, to show that what they hold is still in
        // place.
        out += ReadFile(Path("outer/inner/mnt/kept")) + " " + ReadFile(Path("chroot/home/user/a")) +
               "\n";
        if (umount(Path("outer/inner/mnt").c_str()) != 0) return out + "cannot unmount";
        take_table();
        const Result<std::string> unmounted = TrashEngine(env).Put(Path("outer"));
        return out + (unmounted ? "moved once unmounted" : unmounted.reason());
    });
    if (!run.isolated) {
        std::cout << "no mount namespace here (" << run.why_not << "): nothing was mounted\n";
        EXPECT_EQ(run.exit_code, 0) << run.why_not;
        EXPECT_FALSE(run.why_not.empty());
        return;
    }
    // The lines come in the order of the paths. A refused folder names the mount point below it,
    // while a path that is itself a mount point gets the shorter reason.
    EXPECT_EQ(run.text,
              "Cannot move a folder with a filesystem mounted below it to the Trash: " +
                  Path("outer") + " (a filesystem is mounted at " + Path("outer/inner/mnt") +
                  ")\n"
                  "Cannot move a mount point to the Trash: " +
                  Path("outer/inner/mnt") +
                  "\n"
                  "Cannot move a folder with a filesystem mounted below it to the Trash: " +
                  Path("chroot") + " (a filesystem is mounted at " + Path("chroot/home/user") +
                  ")\n"
                  "Cannot move a mount point to the Trash: " +
                  Path("chroot/home/user") +
                  "\n"
                  "moved " +
                  Path("out") + "\nmoved " + plain +
                  "\n"
                  "kept precious\n"
                  "moved once unmounted");
    EXPECT_EQ(ReadFile(precious), "precious");
    EXPECT_TRUE(Exists(Path("chroot/home/user")));
    EXPECT_EQ(Names(HomeTrash() + "/files"), (std::vector<std::string>{"out", "outer", "plain"}));
    EXPECT_EQ(Names(HomeTrash() + "/info"),
              (std::vector<std::string>{"out.trashinfo", "outer.trashinfo", "plain.trashinfo"}));
}

// What a put asks the kernel to flush, watched in a child: a seccomp filter turns fsync,
// fdatasync, syncfs and sync into SIGSYS, and the handler notes the call with what its descriptor
// names and answers success without flushing anything.
namespace flush_watch {

// One trapped call. The path has a fixed size because a signal handler must not allocate memory.
struct Call {
    long number = 0;
    char path[PATH_MAX] = {};
};
Call calls[64];
std::atomic<int> count{0};  // the engine may flush from several threads at once

// The trap raises SIGSYS in place of running the call. The handler takes the descriptor from the
// saved registers and stores 0 as the return value, which the interrupted code sees as success
// once the handler returns. Only work allowed in a signal handler may be added here.
void Note(int, siginfo_t* info, void* context) {
    auto* machine = &static_cast<ucontext_t*>(context)->uc_mcontext;
#if defined(__x86_64__)
    const long fd = static_cast<long>(machine->gregs[REG_RDI]);
    machine->gregs[REG_RAX] = 0;
#elif defined(__aarch64__)
    // The same register carries the first argument in and the result out, so the descriptor must
    // be read before the 0 is written.
    const long fd = static_cast<long>(machine->regs[0]);
    machine->regs[0] = 0;
#endif
    // fetch_add gives each thread a slot of its own. Calls beyond the table are counted but not
    // kept, and they still return success because the register is already set.
    const int slot = count.fetch_add(1);
    if (slot >= static_cast<int>(std::size(calls))) return;
    Call& call = calls[slot];
    call.number = info->si_syscall;
    // "/proc/self/fd/<fd>" without anything a signal handler may not call.
    char link[32] = "/proc/self/fd/";
    char digits[24];
    int n = 0;
    // The digits come out last first: 37 is stored as '7', '3' and copied back in reverse. The
    // test for n == 0 lets descriptor 0 yield one digit.
    for (long rest = fd; n == 0 || rest > 0; rest /= 10)
        digits[n++] = static_cast<char>('0' + rest % 10);
    std::size_t at = std::strlen(link);
    while (n > 0) link[at++] = digits[--n];
    link[at] = '\0';
    // readlink adds no terminator, so one byte is held back for it. If it fails, the path is left
    // empty.
    const ssize_t length = readlink(link, call.path, sizeof call.path - 1);
    call.path[length > 0 ? length : 0] = '\0';
}

// Empty when the watch is in place, else why not.
std::string Install() {
#if defined(__x86_64__)
    constexpr std::uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr std::uint32_t kArch = AUDIT_ARCH_AARCH64;
#else
    return "no register layout known for this processor";
#endif
    struct sigaction action {};
    action.sa_sigaction = Note;
    action.sa_flags = SA_SIGINFO;
    // The handler must be there before the filter: a trapped call without it would meet the
    // default action of SIGSYS and end the process.
    if (sigaction(SIGSYS, &action, nullptr) != 0) return "sigaction failed";
    // Jump offsets count the instructions to skip. The matching processor skips the first ALLOW
    // and goes on to load the call number; the offsets 4, 3, 2 and 1 all land on the final TRAP.
    // Adding another call to the list means raising the offsets of those before it.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fsync, 4, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fdatasync, 3, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_syncfs, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_sync, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    // Without the no-new-privileges flag, an ordinary process may not install a filter. Neither
    // can be undone, so this belongs in a child. Threads started later inherit the filter, so
    // their flushes are noted too.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        syscall(__NR_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) != 0) {
        return std::string("seccomp: ") + std::strerror(errno);
    }
    return {};
}

std::string Log() {
    std::string out;
    // The count can run past the table, so it is capped before it is used as an index.
    const int noted = std::min(count.load(), static_cast<int>(std::size(calls)));
    for (int i = 0; i < noted; ++i) {
        const long number = calls[i].number;
        out += number == __NR_fsync       ? "fsync "
               : number == __NR_fdatasync ? "fdatasync "
               : number == __NR_syncfs    ? "syncfs "
                                          : "sync ";
        out += calls[i].path;
        out += '\n';
    }
    return out;
}

}  // namespace flush_watch

TEST_F(PutTest, FlushesItsOwnRecordsOnceWhenTheCallEnds) {
    // Two items into the home trash and one into the second volume's.
    const std::vector<std::string> paths = {MakeFile("a"), MakeFile("b"), MakeFile("vol/c")};
    const ChildRun run = RunInChild([&]() -> std::string {
        if (std::string failed = flush_watch::Install(); !failed.empty()) {
            return "cannot watch: " + failed;
        }
        std::string out;
        // Each callback adds the log so far to its line. With nothing flushed yet that is just "a
        // after "; an early flush would add its text to that line and upset the comparison.
        for (const PutOutcome& outcome : Engine().Put(paths, [&out](const PutOutcome& heard) {
                 // Nothing is flushed item by item.
                 out += NamePart(heard.path) + " after " + flush_watch::Log() + "\n";
                 return true;
             })) {
            if (!outcome.status) out += outcome.status.reason() + "\n";
        }
        return out + flush_watch::Log();
    });
    ASSERT_EQ(run.exit_code, 0);
    if (run.text.rfind("cannot watch: ", 0) == 0) {
        std::cout << run.text << ": the put is checked without its flushes\n";
        EXPECT_EQ(Names(HomeTrash() + "/files"), (std::vector<std::string>{"a", "b"}));
        return;
    }
    // The links in /proc/self/fd give paths with symbolic links resolved, so the expected paths
    // are resolved in the same way.
    const std::string home = fs::canonical(HomeTrash()).string();
    const std::string volume = fs::canonical(VolumeTrash()).string();
    std::istringstream lines(run.text);
    std::vector<std::string> heard(3);
    for (std::string& line : heard) std::getline(lines, line);
    EXPECT_EQ(heard, (std::vector<std::string>{"a after ", "b after ", "c after "}));
    // The flushes may come in any order, so they are compared without it; a multiset still notices
    // one that happens twice.
    std::multiset<std::string> flushed;
    for (std::string line; std::getline(lines, line);) flushed.insert(line);
    // Each info is flushed by itself, and each folder once for the whole call: "a" and "b" share a
    // single fsync of the home's info/ and files/. The items' own contents are not flushed.
    EXPECT_EQ(flushed, (std::multiset<std::string>{
                           "fdatasync " + home + "/info/a.trashinfo",
                           "fdatasync " + home + "/info/b.trashinfo",
                           "fdatasync " + volume + "/info/c.trashinfo",
                           "fsync " + home + "/info",
                           "fsync " + home + "/files",
                           "fsync " + volume + "/info",
                           "fsync " + volume + "/files",
                       }))
        << run.text;
}

}  // namespace
}  // namespace kelvary::trash::testing
