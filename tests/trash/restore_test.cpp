// Restoring from the Trash: the engine on real trash folders in a private home, and the
// `restore` command as a shell user meets it.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "run_process.h"
#include "trash_engine/trash_info.h"
#include "trash_fixture.h"

namespace kelvary::trash::testing {
namespace {

namespace fs = std::filesystem;

// Checks restoring by trashing files under a private home, giving each record a chosen deletion
// date, looking the items up by the path they came from and handing what was found to Restore. The
// disk, the files/ and info/ folders and the exact refusal text then tell whether the item came
// back or stayed whole. Restore works on an item listed earlier, so whatever is to stand in its
// way is set up between the trashing and the restore. The command tests derive from the same
// fixture and run the real program on the same home, so both see one Trash.
class RestoreTest : public TrashTest {
protected:
    // Trashes a new file at `relative` and records it as trashed at `date`; its name in files/.
    std::string PutVersion(const std::string& relative, const std::string& content,
                           const std::string& date) const {
        // The engine writes its own record on Put; that record is then overwritten with the given
        // date, so tests with two versions of one path have a fixed order whatever the clock says.
        // The name is read from the path Put returns, since a second "report" cannot keep the name
        // of the first. On failure the result is an empty string, with the reason already
        // reported.
        const std::string path = MakeFile(relative, content);
        const Result<std::string> moved = Engine().Put(path);
        EXPECT_TRUE(moved) << moved.reason();
        if (!moved) return {};
        std::string name = moved.value().substr(moved.value().rfind('/') + 1);
        std::ofstream(HomeTrash() + "/info/" + name + ".trashinfo", std::ios::trunc)
            << TrashInfoText(path, date);
        return name;
    }

    // A failed look-up is reported here and comes back as an empty list, so callers assert the
    // size before they index into it.
    std::vector<TrashItem> Versions(const std::string& relative) const {
        const Result<std::vector<TrashItem>> versions = Engine().Versions(Path(relative));
        EXPECT_TRUE(versions) << versions.reason();
        return versions ? versions.value() : std::vector<TrashItem>{};
    }
};

TEST_F(RestoreTest, NewestVersionComesBackFirstAndItsInfoGoes) {
    const std::string older = PutVersion("docs/report", "older", "2024-01-02T03:04:05");
    const std::string newer = PutVersion("docs/report", "newer", "2025-06-07T08:09:10");
    // The extra "./" shows that the path asked for need not be spelled as it was when the file was
    // trashed.
    std::vector<TrashItem> versions = Versions("docs/./report");
    ASSERT_EQ(versions.size(), 2u);
    EXPECT_EQ(versions[0].name, newer);
    EXPECT_EQ(versions[0].deletion_date, "2025-06-07T08:09:10");
    EXPECT_EQ(versions[1].name, older);

    ASSERT_TRUE(Engine().Restore(versions[0]));
    EXPECT_EQ(ReadFile(Path("docs/report")), "newer");
    // Comparing the whole listing proves two things at once: the newer item and its record are
    // gone, and the older pair was not touched.
    EXPECT_EQ(Names(HomeTrash() + "/files"), std::vector<std::string>{older});
    EXPECT_EQ(Names(HomeTrash() + "/info"), std::vector<std::string>{older + ".trashinfo"});

    // The restored file has to leave first, because a restore never replaces what is already at
    // the path.
    ASSERT_TRUE(fs::remove(Path("docs/report")));
    versions = Versions("docs/report");
    ASSERT_EQ(versions.size(), 1u);
    ASSERT_TRUE(Engine().Restore(versions[0]));
    EXPECT_EQ(ReadFile(Path("docs/report")), "older");
    EXPECT_TRUE(Names(HomeTrash() + "/files").empty());
    EXPECT_TRUE(Names(HomeTrash() + "/info").empty());
}

TEST_F(RestoreTest, RefusesWhenTheWayBackIsNotFreeAndKeepsTheItem) {
    struct Case {
        std::string what;
        std::string original;  // relative to the home
        // Runs after the item is trashed. Until then the original path must be free for PutVersion
        // to create its file there.
        std::function<void()> block;
        // The part of the refusal that follows "Cannot restore <path>: ".
        std::string reason;
    };
    // The dangling link is the subtle case: a check that follows links would find nothing at l/doc
    // and take the path for free. The last case has no blocker at all; the parent folder is
    // missing, and the restore must say so rather than create it again.
    const std::vector<Case> cases = {
        {"a file", "f/doc", [&] { MakeFile("f/doc", "mine"); }, "something is already there"},
        {"a folder", "d/doc", [&] { MakeDir("d/doc"); }, "something is already there"},
        {"a dangling symbolic link", "l/doc",
         [&] { fs::create_symlink(Path("l/nowhere"), Path("l/doc")); },
         "something is already there"},
        {"its folder gone", "gone/doc", [&] { fs::remove_all(Path("gone")); },
         "its folder " + Path("gone") + " is gone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = PutVersion(c.original, "trashed", "2024-01-01T00:00:00");
        c.block();
        const std::vector<TrashItem> versions = Versions(c.original);
        ASSERT_EQ(versions.size(), 1u);
        const Status restored = Engine().Restore(versions[0]);
        ASSERT_FALSE(restored);
        EXPECT_EQ(restored.reason(), "Cannot restore " + Path(c.original) + ": " + c.reason);
        // A refusal leaves both halves in place, the item and its record, so the user can clear
        // the way and try again.
        EXPECT_EQ(ReadFile(HomeTrash() + "/files/" + name), "trashed");
        EXPECT_TRUE(Exists(HomeTrash() + "/info/" + name + ".trashinfo"));
    }
    // The other side of each refusal: what stood in the way is unchanged, and the missing folder
    // was not made.
    EXPECT_EQ(ReadFile(Path("f/doc")), "mine");
    EXPECT_TRUE(fs::is_directory(Path("d/doc")));
    EXPECT_TRUE(IsSymlink(Path("l/doc")));
    EXPECT_FALSE(Exists(Path("gone")));
}

TEST_F(RestoreTest, AnyNameAndWholeFoldersComeBack) {
    // A newline, bytes that are not valid UTF-8, and a tab with a backslash: each must survive
    // being written to the record and read back. Each file holds its own name, so a mix-up between
    // items would show in the content.
    const std::vector<std::string> names = {"line\nfeed", "latin1 \xE9\xFF", "tab\tand \\"};
    for (const std::string& name : names) PutVersion("odd/" + name, name, "2024-01-01T00:00:00");
    MakeFile("tree/a/b/leaf", "leaf");
    // The link's target is relative and stays inside the tree, so it must come back as a link,
    // neither followed nor turned into a copy of leaf.
    fs::create_symlink("a/b/leaf", Path("tree/link"));
    ASSERT_TRUE(Engine().Put(Path("tree")));

    for (const std::string& relative :
         {std::string("tree"), "odd/" + names[0], "odd/" + names[1], "odd/" + names[2]}) {
        SCOPED_TRACE(relative);
        const std::vector<TrashItem> versions = Versions(relative);
        ASSERT_EQ(versions.size(), 1u);
        const Status restored = Engine().Restore(versions[0]);
        EXPECT_TRUE(restored) << restored.reason();
    }
    for (const std::string& name : names) EXPECT_EQ(ReadFile(Path("odd/" + name)), name);
    EXPECT_EQ(ReadFile(Path("tree/a/b/leaf")), "leaf");
    EXPECT_TRUE(IsSymlink(Path("tree/link")));
    EXPECT_TRUE(Names(HomeTrash() + "/files").empty());
    EXPECT_TRUE(Names(HomeTrash() + "/info").empty());
}

// Covers both places a volume can keep a user's trash: a folder named by uid inside a shared
// .Trash, and the one VolumeTrash() names. Their records hold paths relative to the top of the
// volume, so "sub/item" has to come back as vol/sub/item.
TEST_F(RestoreTest, TopdirTrashesRestoreTheirRelativePaths) {
    const std::string uid = std::to_string(env_.uid);
    ASSERT_TRUE(fs::create_directories(Path("vol/.Trash")));
    // The shared .Trash needs the sticky bit under the trash specification. chmod sets the mode
    // exactly, where a mode given at creation would be cut by the umask.
    ASSERT_EQ(chmod(Path("vol/.Trash").c_str(), 01777), 0);
    for (const std::string& trash : {Path("vol/.Trash/" + uid), VolumeTrash()}) {
        SCOPED_TRACE(trash);
        // Removes the file the first pass restored; otherwise the second pass would find its path
        // taken.
        fs::remove_all(Path("vol/sub"));
        MakeDir("vol/sub");
        fs::create_directories(trash + "/files");
        fs::create_directories(trash + "/info");
        ASSERT_EQ(chmod(trash.c_str(), 0700), 0);
        // The item and record are written by hand, bypassing Put, so the test decides which trash
        // holds them. The content is the trash's own path, which later proves where the restored
        // file came from.
        std::ofstream(trash + "/files/item") << trash;
        std::ofstream(trash + "/info/item.trashinfo")
            << TrashInfoText("sub/item", "2024-01-01T00:00:00");
        const std::vector<TrashItem> versions = Versions("vol/sub/item");
        // One version on the second pass too, as the first trash was emptied by its own restore.
        ASSERT_EQ(versions.size(), 1u);
        EXPECT_EQ(versions[0].trash, trash);
        const Status restored = Engine().Restore(versions[0]);
        ASSERT_TRUE(restored) << restored.reason();
        EXPECT_EQ(ReadFile(Path("vol/sub/item")), trash);
        EXPECT_TRUE(Names(trash + "/files").empty());
        EXPECT_TRUE(Names(trash + "/info").empty());
    }
}

// A stop between the move and the removal of the .trashinfo leaves the record without its item:
// nothing offers it for restoring, and emptying clears it.
TEST_F(RestoreTest, ARecordLeftWithoutItsItemIsALeftover) {
    const std::string name = PutVersion("doc", "x", "2024-01-01T00:00:00");
    // Plays the interrupted restore by hand: the item is moved back to its place, and the record
    // stays in info/.
    ASSERT_EQ(rename((HomeTrash() + "/files/" + name).c_str(), Path("doc").c_str()), 0);
    EXPECT_TRUE(Versions("doc").empty());
    // The emptying runs with the clock moved ahead, so this covers a leftover that has aged and
    // says nothing about one just written.
    MoveClockAhead(3600);
    const EmptyResult emptied = Engine().Empty();
    EXPECT_TRUE(emptied.failures.empty()) << Summary(emptied);
    EXPECT_TRUE(Names(HomeTrash() + "/info").empty());
    // Clearing the record must not reach the file it names, which is back in the user's home.
    EXPECT_EQ(ReadFile(Path("doc")), "x");
}

TEST_F(RestoreTest, AnItemOnAnotherVolumeIsRefusedNotCopied) {
    const std::string name = PutVersion("elsewhere/doc", "trashed", "2024-01-01T00:00:00");
    // The mount is made in a separate mount namespace, so the rest of the system does not see it.
    // The lambda reports by the text it returns, and the checks on that text are made outside.
    const NamespaceRun run = RunInMountNamespace([&]() -> std::string {
        // Mounted only after the file is trashed: the original folder now lies on another file
        // system than the home Trash, and a plain rename cannot cross that border.
        if (std::string failed = MountTmpfs(Path("elsewhere")); !failed.empty()) return failed;
        const std::vector<TrashItem> versions = Versions("elsewhere/doc");
        if (versions.size() != 1) return "versions: " + std::to_string(versions.size());
        const Status restored = Engine().Restore(versions[0]);
        if (restored) return "restored";
        // A copy left behind adds a suffix to the text, so the comparison below fails even if the
        // refusal itself reads correctly.
        return restored.reason() + (Exists(Path("elsewhere/doc")) ? " (copied)" : "");
    });
    // Without a namespace the test fails with the reason, rather than passing with nothing tried.
    ASSERT_TRUE(run.isolated) << run.why_not;
    EXPECT_EQ(run.text, "Cannot restore " + Path("elsewhere/doc") + ": the Trash " + HomeTrash() +
                            " keeps it on another volume, and it is not copied across");
    EXPECT_EQ(ReadFile(HomeTrash() + "/files/" + name), "trashed");
    EXPECT_TRUE(Exists(HomeTrash() + "/info/" + name + ".trashinfo"));
}

// Between the look-up and the move another program empties the Trash and puts a file of the
// same name: that file is not the one listed, and it stays where it is with its record.
TEST_F(RestoreTest, AnItemThatChangedSinceItWasListedStaysWithItsRecord) {
    struct Case {
        std::string what;
        // Runs between Versions and Restore, so the TrashItem in hand describes a state that no
        // longer holds.
        std::function<void()> other_program;
        std::string left;  // in files/doc afterwards; empty for nothing
    };
    // In the first case the new file takes the freed name "doc", so the name alone proves nothing.
    // In the last, name, content and record all match what was listed, and the file must still be
    // told apart from the one that was there.
    const std::vector<Case> cases = {
        {"emptied, and another file put under the name",
         [&] {
             (void)Engine().Empty();
             ASSERT_TRUE(Engine().Put(MakeFile("elsewhere/doc", "another")));
         },
         "another"},
        {"emptied", [&] { (void)Engine().Empty(); }, ""},
        {"replaced in place by a file of the same content",
         [&] {
             ASSERT_TRUE(fs::remove(HomeTrash() + "/files/doc"));
             std::ofstream(HomeTrash() + "/files/doc") << "listed";
         },
         "listed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with no Trash, so that the item is sure to be called "doc"; the cases
        // and the checks below have that name written in.
        fs::remove_all(HomeTrash());
        fs::remove_all(Path("elsewhere"));
        ASSERT_EQ(PutVersion("doc", "listed", "2024-01-01T00:00:00"), "doc");
        const std::vector<TrashItem> versions = Versions("doc");
        ASSERT_EQ(versions.size(), 1u);
        const std::string record =
            c.left.empty() ? "" : ReadFile(HomeTrash() + "/info/doc.trashinfo");
        c.other_program();
        const Status restored = Engine().Restore(versions[0]);
        ASSERT_FALSE(restored);
        EXPECT_EQ(restored.reason(), "Cannot restore " + Path("doc") +
                                         ": the item in the Trash changed since it was listed: " +
                                         HomeTrash() + "/files/doc");
        EXPECT_FALSE(Exists(Path("doc")));
        if (c.left.empty()) {
            EXPECT_FALSE(Exists(HomeTrash() + "/files/doc"));
            continue;
        }
        EXPECT_EQ(ReadFile(HomeTrash() + "/files/doc"), c.left);
        EXPECT_TRUE(Exists(HomeTrash() + "/info/doc.trashinfo"));
    }
}

// The folder the item came from was replaced by a symbolic link: followed only when it is the
// user's own (or root's) in a folder no one else can change, as the kernel's rule for links in
// shared folders has it.
TEST_F(RestoreTest, ALinkThatReplacedTheFolderIsFollowedOnlyWhenNoOneElseCouldHavePutIt) {
    struct Case {
        std::string what;
        std::string holder;  // the folder holding the link, relative to the home
        mode_t holder_mode;
        uid_t link_owner;
        std::string refused;  // empty when the restore goes through the link
    };
    // The link's owner and the holder's mode are judged separately. With 0777 or 0775 and no
    // sticky bit, someone else could swap the entry, so even the user's own link is refused. With
    // 01777 only the entry's owner, the folder's owner or root can replace it, so the user's own
    // link is followed.
    std::vector<Case> cases = {
        {"the user's own link", "own", 0755, env_.uid, ""},
        {"the user's own link in a sticky folder anyone can write", "sticky", 01777, env_.uid, ""},
        {"a link in a folder anyone can write", "open", 0777, env_.uid,
         "is a symbolic link in a folder that others can write"},
        {"a link in a folder its group can write", "group", 0775, env_.uid,
         "is a symbolic link in a folder that others can write"},
    };
    // Giving a link to another user takes root. Without it those two cases are left out and a line
    // is printed, while the others still run.
    if (geteuid() == 0) {
        cases.push_back({"another user's link in a sticky folder", "sticky-other", 01777, kOtherUid,
                         "is a symbolic link that another user owns"});
        // Here the folder is writable by its owner alone, so the refusal rests only on who owns
        // the link.
        cases.push_back({"another user's link in the user's own folder", "own-other", 0755,
                         kOtherUid, "is a symbolic link that another user owns"});
    } else {
        std::cout << "not root: cannot give a link away; only the folders it sits in are tried\n";
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = PutVersion(c.holder + "/dir/doc", c.what, "2024-01-01T00:00:00");
        // Set with chmod so that the umask cannot remove the group and other write bits the case
        // depends on.
        ASSERT_EQ(chmod(Path(c.holder).c_str(), c.holder_mode), 0);
        const std::string target = MakeDir("target-" + c.holder);
        // fs::remove deletes a folder only when it is empty, which it is once doc has been
        // trashed; the link then takes over its name.
        ASSERT_TRUE(fs::remove(Path(c.holder + "/dir")));
        fs::create_directory_symlink(target, Path(c.holder + "/dir"));
        if (c.link_owner != env_.uid) {
            // lchown changes the link itself; chown would follow it and give away the target
            // folder.
            ASSERT_EQ(lchown(Path(c.holder + "/dir").c_str(), c.link_owner, c.link_owner), 0);
        }
        // The look-up still finds the item by its recorded path although dir is now a link.
        // Whether to go through the link is decided at the restore.
        const std::vector<TrashItem> versions = Versions(c.holder + "/dir/doc");
        ASSERT_EQ(versions.size(), 1u);
        const Status restored = Engine().Restore(versions[0]);
        if (c.refused.empty()) {
            EXPECT_TRUE(restored) << restored.reason();
            EXPECT_EQ(ReadFile(target + "/doc"), c.what);
            continue;
        }
        ASSERT_FALSE(restored);
        // The message names the link, one level above the file, since that is what the user has to
        // look at.
        EXPECT_EQ(restored.reason(), "Cannot restore " + Path(c.holder + "/dir/doc") + ": " +
                                         Path(c.holder + "/dir") + " " + c.refused);
        // Nothing slipped through the link before the refusal.
        EXPECT_TRUE(Names(target).empty());
        EXPECT_EQ(ReadFile(HomeTrash() + "/files/" + name), c.what);
        EXPECT_TRUE(Exists(HomeTrash() + "/info/" + name + ".trashinfo"));
    }
}

class RestoreCliTest : public RestoreTest {
protected:
    // The command gets the fixture's home, data folder and mount table through its environment, so
    // it works on the Trash that PutVersion filled. It starts in the home, which is why a bare
    // "report" and Path("report") mean the same file.
    ProcessRun Run(const std::vector<std::string>& args) const {
        std::vector<std::string> argv = {KELVARY_TRASH_CLI};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunProcess(argv,
                          {"HOME=" + env_.home, "XDG_DATA_HOME=" + env_.data_home,
                           std::string(kTestMountTableVariable) + "=" + env_.mountinfo},
                          "", env_.home);
    }
};

TEST_F(RestoreCliTest, ListsVersionsAndRestoresTheOneAsked) {
    const std::string older = PutVersion("report", "older", "2024-01-02T03:04:05");
    const std::string newer = PutVersion("report", "newer", "2025-06-07T08:09:10");
    ProcessRun run = Run({"restore", "--list", "report"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // One line for each version, newest first: date, original path and place in the Trash, parted
    // by tabs. Listing restores nothing, as the next call still finds the older version.
    EXPECT_EQ(run.out, "2025-06-07T08:09:10\t" + Path("report") + "\t" + HomeTrash() + "/files/" +
                           newer + "\n2024-01-02T03:04:05\t" + Path("report") + "\t" + HomeTrash() +
                           "/files/" + older + "\n");

    // The date reaches past the newest version, which a call without --date would have taken.
    // Success prints nothing on either stream.
    run = Run({"restore", "--date", "2024-01-02T03:04:05", "report"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out + run.err, "");
    EXPECT_EQ(ReadFile(Path("report")), "older");

    // The newer one cannot come back over it; another path in the same call still does.
    PutVersion("other", "other", "2024-01-01T00:00:00");
    run = Run({"restore", "report", Path("other")});
    // One failed path makes the exit code 1 even though the other was restored.
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err,
              "kelvary-trash: Cannot restore " + Path("report") + ": something is already there\n");
    EXPECT_EQ(ReadFile(Path("other")), "other");
    EXPECT_EQ(ReadFile(HomeTrash() + "/files/" + newer), "newer");

    // The newer version is still in the Trash, but the one with this date has left it. A date that
    // matches nothing is an error and does not fall back to another version.
    run = Run({"restore", "--date", "2024-01-02T03:04:05", "report"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, "kelvary-trash: Nothing in the Trash came from " + Path("report") +
                           " at 2024-01-02T03:04:05\n");
    run = Run({"restore", "--list", "never-trashed"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "kelvary-trash: Nothing in the Trash came from " + Path("never-trashed") + "\n");
}

// PATH as list prints it reads back; the bytes as they stand come first.
TEST_F(RestoreCliTest, RestoresAPathAsListPrintsIt) {
    const std::vector<std::string> names = {"line\nfeed", "back\\slash", "\xFF\xFE bytes",
                                            "tab\there", "esc\x1b[0m"};
    for (const std::string& name : names) PutVersion("odd/" + name, name, "2024-01-01T00:00:00");
    const ProcessRun listed = Run({"list"});
    ASSERT_EQ(listed.exit_code, 0) << listed.err;
    std::vector<std::string> printed;  // the path field of each line
    for (std::size_t start = 0; start < listed.out.size();) {
        const std::size_t end = listed.out.find('\n', start);
        const std::string line = listed.out.substr(start, end - start);
        const std::size_t tab = line.find('\t');
        // The path lies between the first and the last tab, which works because list escapes a tab
        // inside a name. For "D\tP\tF" the tabs are at 1 and 3, so the field starts at 2 and is 3
        // - 1 - 1 = 1 character long.
        printed.push_back(line.substr(tab + 1, line.rfind('\t') - tab - 1));
        start = end + 1;
    }
    // A newline printed raw would split its item over two lines and give six entries for five
    // names.
    ASSERT_EQ(printed.size(), names.size());
    for (const std::string& path : printed) {
        SCOPED_TRACE(path);
        EXPECT_EQ(path.find('\n'), std::string::npos);
        // The printed form goes back unchanged. For "line\nfeed" no item has a real backslash and
        // n in that place, so the reading as an escape finds it.
        const ProcessRun run = Run({"restore", path});
        EXPECT_EQ(run.exit_code, 0) << run.err;
    }
    for (const std::string& name : names) EXPECT_EQ(ReadFile(Path("odd/" + name)), name);
    EXPECT_TRUE(Names(HomeTrash() + "/files").empty());

    // Two items whose names read the same once unescaped: a real backslash and n, and a newline.
    PutVersion("pair/a\\nb", "backslash", "2024-01-01T00:00:00");
    PutVersion("pair/a\nb", "newline", "2024-01-01T00:00:00");
    // In plain characters this is a, two backslashes, n, b: the form list gives to the name with
    // one real backslash.
    const std::string backslash_listed = Path("pair/a\\\\nb");
    ProcessRun run = Run({"restore", "--list", backslash_listed});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("\t" + backslash_listed + "\t"), std::string::npos) << run.out;
    // One line means the path was unescaped once only. Unescaping the result again would turn
    // backslash and n into a newline and bring in the second item.
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
    // The argument is a, backslash, n, b, which fits both items. The exact bytes win, so the
    // newline item stays in the Trash.
    ASSERT_EQ(Run({"restore", "pair/a\\nb"}).exit_code, 0);
    EXPECT_EQ(ReadFile(Path("pair/a\\nb")), "backslash");
    EXPECT_FALSE(Exists(Path("pair/a\nb")));
    // The same argument again: no trashed item has these exact bytes any more, so it is now read
    // as an escape and finds the newline item. The file restored a moment ago does not matter,
    // because the two paths differ.
    ASSERT_EQ(Run({"restore", "pair/a\\nb"}).exit_code, 0);
    EXPECT_EQ(ReadFile(Path("pair/a\nb")), "newline");

    // A backslash that starts no escape of list's is the bytes only.
    run = Run({"restore", "pair/a\\qb"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err,
              "kelvary-trash: Nothing in the Trash came from " + Path("pair/a\\qb") + "\n");
}

TEST_F(RestoreCliTest, UsageErrorsExitTwoAndChangeNothing) {
    const std::string name = PutVersion("report", "x", "2024-01-02T03:04:05");
    // A missing path, a missing date, a date with a space in place of the T, two options that
    // exclude each other, and an unknown option. The spaced date is otherwise the item's own, so
    // it is turned down for its form and not for want of a match.
    const std::vector<std::vector<std::string>> wrong = {
        {"restore"},
        {"restore", "--list"},
        {"restore", "--date"},
        {"restore", "--date", "2024-01-02 03:04:05", "report"},
        {"restore", "--list", "--date", "2024-01-02T03:04:05", "report"},
        {"restore", "--force", "report"},
    };
    for (const std::vector<std::string>& args : wrong) {
        const ProcessRun run = Run(args);
        // Exit code 2 sets a wrongly written call apart from code 1, which stands for a restore
        // that was understood but failed.
        EXPECT_EQ(run.exit_code, 2) << args.back();
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("Try 'kelvary-trash --help'."), std::string::npos) << run.err;
    }
    // Five of the calls name the trashed file or would act on it if read loosely, so the item
    // still being there shows that they stopped before any restore.
    EXPECT_TRUE(Exists(HomeTrash() + "/files/" + name));
    EXPECT_NE(Run({"--help"}).out.find("restore --date DATE"), std::string::npos);
}

}  // namespace
}  // namespace kelvary::trash::testing
