// Files dropped on the can: moved to the private Trash in the drag's order, one sound each, the
// first failure stopping the drop with its reason, and the can recounted a second later.

#include "desktop/drop.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "desktop/can_desk.h"
#include "desktop/desktop_trash.h"

namespace kelvary {
namespace {

using headless::JournalKind;
using testing::CanDesk;
using testing::PictureColor;

// The can is shown; what its first build counted has been handled.
struct DropDesk : CanDesk {
    // The queue is emptied here so that events left by the first build cannot be handled during a
    // test's own drop and be mistaken for its effects.
    DropDesk() {
        LoadIconCatalogue(app);
        RebuildDesktopTrash(app);
        DispatchQueued();
    }

    // A new file in the home, not yet in the Trash.
    std::string NewFile(const std::string& name) { return home.Write("drag/" + name, "data"); }

    // Handles the queue straight after the drop, so callers can check moves, sounds and boxes at
    // once; only what waits on a timer still needs the clock advanced. A failed ASSERT returns
    // from this helper alone, and the calling test runs on.
    void Drop(std::vector<std::string> paths) {
        ASSERT_TRUE(tk.DropFiles(DesktopTrashWindow, std::move(paths)));
        DispatchQueued();
    }

    // Reads back through the engine's own listing rather than the folder. A failed listing is
    // recorded as a test failure, so the empty set it returns cannot pass for an empty Trash. Two
    // items with the same original path would count once.
    std::set<std::string> TrashedOriginals() {
        std::set<std::string> originals;
        const auto items = app.trash.List();
        EXPECT_TRUE(items.ok()) << items.reason();
        if (!items.ok()) return originals;
        for (const auto& item : items.value()) originals.insert(item.original_path);
        return originals;
    }

    // The toolkit's sound log grows for the whole life of a desk, so tests compare running totals,
    // not the sounds of the last drop.
    int SystemSounds() const {
        return static_cast<int>(std::count_if(tk.sounds().begin(), tk.sounds().end(),
                                              [](const auto& s) { return s.event_sound; }));
    }
    int FileSounds() const { return static_cast<int>(tk.sounds().size()) - SystemSounds(); }
};

// Uses lstat, so a symbolic link is judged by itself and not by its target: a moved link counts as
// gone although its target remains, and a dangling one still exists.
bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Each row drops three files on a fresh desk. The system sound is counted per item, giving 3,
// while the custom sound gives 1, because the clock stands still and the first play is still
// running when the second and third items move. A missing file falls back to the system sound; an
// undecodable one, or a setting other than 0 and 1, is silent.
TEST(DropSound, EachItemMovedPlaysTheSoundTheSettingsChoose) {
    enum class Sfx { kNone, kGood, kVanished, kUndecodable };
    struct Row {
        const char* what;
        std::uint8_t custom_sound;
        Sfx sfx;
        int system_sounds;
        int file_sounds;
    };
    const std::vector<Row> rows = {
        {"system sound", 0, Sfx::kGood, 3, 0},
        {"custom sound without a file", 1, Sfx::kNone, 3, 0},
        {"custom sound whose file vanished", 1, Sfx::kVanished, 3, 0},
        {"custom sound, once while it plays", 1, Sfx::kGood, 0, 1},
        {"custom sound that cannot be decoded", 1, Sfx::kUndecodable, 0, 0},
        {"neither 0 nor 1", 2, Sfx::kGood, 0, 0},
        {"255", 255, Sfx::kNone, 0, 0},
    };
    for (const Row& row : rows) {
        DropDesk desk;
        AppState& s = desk.app.state;
        s.CustomSound = row.custom_sound;
        // The contents do not matter: the good and the undecodable rows write the same bytes, and
        // only the toolkit call below tells them apart.
        if (row.sfx != Sfx::kNone) s.SfxAppName = desk.home.Write("sounds/ding.aiff", "FORM");
        // Removing the file after its path is stored leaves a name that points at nothing, which
        // is a different case from no name at all.
        if (row.sfx == Sfx::kVanished) {
            ASSERT_EQ(::unlink(s.SfxAppName.c_str()), 0);
        }
        if (row.sfx == Sfx::kUndecodable) desk.tk.SetUndecodableSound(s.SfxAppName);

        desk.Drop({desk.NewFile("a"), desk.NewFile("b"), desk.NewFile("c")});
        // Holds for every row: whatever the sound does, all three files must move.
        EXPECT_EQ(desk.TrashedOriginals().size(), 3u) << row.what;
        EXPECT_EQ(desk.SystemSounds(), row.system_sounds) << row.what;
        EXPECT_EQ(desk.FileSounds(), row.file_sounds) << row.what;
        EXPECT_EQ(s.DropSoundPlayer.has_value(), row.file_sounds > 0) << row.what;
        for (const auto& sound : desk.tk.sounds()) {
            if (sound.event_sound) {
                EXPECT_EQ(sound.event_id, "file-trash") << row.what;
                EXPECT_EQ(sound.file, s.ResourceFolder + "drop.wav") << row.what;
            } else {
                EXPECT_EQ(sound.file, s.SfxAppName) << row.what;
            }
        }
    }
}

// With a length of 400, the drop at 399 finds the sound playing and adds none; one unit later it
// has ended, so the drop at 400 starts the second play.
TEST(DropSound, TheCustomSoundIsNotRestartedWhilePlayingButIsOnceItEnded) {
    DropDesk desk;
    desk.app.state.CustomSound = 1;
    desk.app.state.SfxAppName = desk.home.Write("sounds/ding.aiff", "FORM");
    desk.tk.SetSoundDuration(400);
    desk.Drop({desk.NewFile("a")});
    desk.tk.AdvanceClock(399);
    desk.Drop({desk.NewFile("b")});
    EXPECT_EQ(desk.FileSounds(), 1);
    desk.tk.AdvanceClock(1);
    desk.Drop({desk.NewFile("c")});
    EXPECT_EQ(desk.FileSounds(), 2);
    ASSERT_TRUE(desk.app.state.DropSoundPlayer.has_value());

    // Once it ended, a file that no longer decodes replaces it with nothing, and stays silent.
    desk.tk.AdvanceClock(400);
    desk.tk.SetUndecodableSound(desk.app.state.SfxAppName);
    desk.Drop({desk.NewFile("d")});
    EXPECT_EQ(desk.FileSounds(), 2);
    EXPECT_FALSE(desk.app.state.DropSoundPlayer.has_value());
    EXPECT_FALSE(desk.tk.SoundExists(DropSoundNumber));
    EXPECT_EQ(desk.SystemSounds(), 0);
}

// The Play button plays the chosen file even with the custom sound switched off, shares the one
// player with the drops, and never falls back to the system sound.
TEST(DropSound, PlayCustomSoundPlaysOnlyTheChosenFile) {
    DropDesk desk;
    AppState& s = desk.app.state;
    s.CustomSound = 0;
    PlayCustomSound(desk.app);
    EXPECT_TRUE(desk.tk.sounds().empty()) << "no file chosen";

    s.SfxAppName = desk.home.Write("sounds/ding.aiff", "FORM");
    desk.tk.SetSoundDuration(400);
    PlayCustomSound(desk.app);
    PlayCustomSound(desk.app);
    EXPECT_EQ(desk.FileSounds(), 1) << "restarted while it played";
    // A drop while it plays adds nothing with the custom sound on.
    s.CustomSound = 1;
    // With the setting still 0 this drop would play the system sound, and the last check of the
    // test expects none.
    desk.Drop({desk.NewFile("a")});
    EXPECT_EQ(desk.FileSounds(), 1);

    // The earlier play has to end first; otherwise the silence that follows could come from the
    // no-restart rule instead of the vanished file.
    desk.tk.AdvanceClock(400);
    ASSERT_EQ(::unlink(s.SfxAppName.c_str()), 0);
    PlayCustomSound(desk.app);
    EXPECT_EQ(desk.FileSounds(), 1) << "a vanished file played";
    EXPECT_FALSE(s.DropSoundPlayer.has_value());
    EXPECT_EQ(desk.SystemSounds(), 0);
}

TEST(FileDrop, TheFirstFailureStopsTheDropWithItsReasonAndKeepsWhatMoved) {
    struct Row {
        const char* what;
        bool stays;  // the failed item is still in its place afterwards
        // Makes the second item of the drop, one that cannot go.
        std::function<std::string(DropDesk&)> make_second;
    };
    const std::vector<Row> rows = {
        {"vanished between the drag and the drop", false,
         [](DropDesk& desk) {
             const std::string path = desk.NewFile("second");
             EXPECT_EQ(::unlink(path.c_str()), 0);
             return path;
         }},
        // Refused with the engine's reason, never copied into the home trash.
        {"on a volume that holds no trash", true,
         [](DropDesk& desk) {
             // Appends a mount entry to the table the trash engine is given, so drag/vol counts as
             // a separate volume. It has to be written before the engine is asked about the path.
             // The other entries stay, so the first and third files keep their volume.
             std::ofstream(desk.app.trash.environment().mountinfo, std::ios::app)
                 << "101 100 250:2 / " << desk.home.path() << "drag/vol rw - sysfs sysfs rw\n";
             return desk.NewFile("vol/second");
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        DropDesk desk;
        desk.Trash(1);  // the badge is there to be hidden
        RebuildDesktopTrash(desk.app);
        desk.DispatchQueued();
        ASSERT_TRUE(desk.tk.ControlExists(CountBadge));

        const std::string first = desk.NewFile("first");
        const std::string second = row.make_second(desk);
        // Nothing is wrong with this file: finding it still in place proves that the drop stopped
        // at the second item rather than skipping it.
        const std::string third = desk.NewFile("third");
        // The engine's own reason for that path, as the box must show it.
        const std::string reason = desk.app.trash.Put(second).reason();
        // The direct Put above must fail and leave the item as it was, so that the drop meets the
        // same failure. The path in the reason ties the box to the second item.
        ASSERT_NE(reason.find(second), std::string::npos) << reason;

        // Stays empty if no box opens, so the later comparison with true fails both for a visible
        // badge and for a box that never came.
        std::optional<bool> badge_hidden_in_box;
        // Must be set up before the drop, since the callback runs while the box is open, the only
        // moment the badge is expected to be hidden.
        desk.tk.AnswerMessageBox(0, [&](HeadlessToolkit& tk) {
            badge_hidden_in_box = tk.FindControl(CountBadge)->hidden;
        });
        desk.Drop({first, second, third});

        ASSERT_EQ(desk.tk.boxes().size(), 1u);
        const auto& box = desk.tk.boxes()[0];
        EXPECT_EQ(box.title, "Error!");
        EXPECT_EQ(box.text,
                  "There were some problems moving one more more files into the Trash.\n\r" +
                      reason + "\n");
        EXPECT_EQ(box.flags, 8);
        EXPECT_EQ(badge_hidden_in_box, true);
        EXPECT_FALSE(desk.tk.FindControl(CountBadge)->hidden);
        EXPECT_EQ(desk.tk.KeyWindow(), DesktopTrashWindow);

        // The application came to the front before the box opened.
        const auto& journal = desk.tk.journal();
        const auto box_entry = std::find_if(journal.begin(), journal.end(), [](const auto& e) {
            return e.kind == JournalKind::kBox;
        });
        ASSERT_NE(box_entry, journal.end());
        // Guards the std::prev below, which needs an entry before the box. Checking the direct
        // neighbour also means nothing else may be journalled between coming to the front and the
        // box.
        ASSERT_NE(box_entry, journal.begin());
        EXPECT_EQ(std::prev(box_entry)->kind, JournalKind::kBringToFront);

        const std::set<std::string> trashed = desk.TrashedOriginals();
        EXPECT_EQ(trashed.size(), 2u);  // the one put before, and the first
        EXPECT_EQ(trashed.count(first), 1u);
        EXPECT_FALSE(Exists(first));
        EXPECT_EQ(Exists(second), row.stays);
        EXPECT_TRUE(Exists(third));
        // Only the first item sounded; the one put in at the start went straight to the engine,
        // not through a drop.
        EXPECT_EQ(desk.SystemSounds(), 1);  // none for the failed one
    }
}

TEST(FileDrop, TheCanTurnsFullASecondLater) {
    DropDesk desk;
    ASSERT_EQ(desk.CanColor(), PictureColor(1, false));
    desk.Drop({desk.NewFile("a"), desk.NewFile("b")});
    EXPECT_EQ(desk.tk.KeyWindow(), DesktopTrashWindow);
    // At 900 the recount is not yet due, so handling the queue changes nothing; the next 100
    // completes the second. The queue is handled after each advance so that a timer that fired
    // takes effect before the picture is read.
    desk.tk.AdvanceClock(900);
    desk.DispatchQueued();
    EXPECT_EQ(desk.CanColor(), PictureColor(1, false));
    desk.tk.AdvanceClock(100);
    desk.DispatchQueued();
    EXPECT_EQ(desk.CanColor(), PictureColor(1, true));
    EXPECT_EQ(desk.tk.FindControl(CountBadge)->text, "2");
}

TEST(FileDrop, AnEmptyDropMovesNothingAndStillArmsTheRecount) {
    DropDesk desk;
    // Without this check, a timer already running before the drop would satisfy the last
    // expectation.
    ASSERT_FALSE(desk.tk.RunLoopTimerActive(RecountTimer));
    desk.Drop({""});
    EXPECT_TRUE(desk.tk.boxes().empty());
    EXPECT_TRUE(desk.tk.sounds().empty());
    EXPECT_TRUE(desk.TrashedOriginals().empty());
    EXPECT_TRUE(desk.tk.RunLoopTimerActive(RecountTimer));
}

TEST(FileDrop, EveryKindOfNameAndItemLandsWithItsOriginalPath) {
    DropDesk desk;
    const std::string folder = desk.NewFile("folder/inside");
    const std::string target = desk.NewFile("target");
    const std::string link = desk.home.path() + "drag/link";
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    // Each name must come back byte for byte: a line feed, bytes that are not valid UTF-8, and a
    // literal "%41", which would return as "A" if it were decoded without having been escaped. The
    // folder goes as one item with its file inside.
    const std::vector<std::string> paths = {
        desk.NewFile("with space"),
        desk.NewFile("line\nfeed"),
        desk.NewFile("100% %41"),
        desk.NewFile("latin \xe9\xff"),
        std::filesystem::path(folder).parent_path().string(),
        link,
    };
    desk.Drop(paths);

    EXPECT_TRUE(desk.tk.boxes().empty());
    // Six paths, six sounds: the folder counts once, whatever it holds.
    EXPECT_EQ(desk.SystemSounds(), static_cast<int>(paths.size()));
    EXPECT_EQ(desk.TrashedOriginals(), std::set<std::string>(paths.begin(), paths.end()));
    for (const std::string& path : paths) EXPECT_FALSE(Exists(path)) << path;
    // The link went, not what it points at.
    EXPECT_TRUE(Exists(target));
    const auto items = desk.app.trash.List();
    ASSERT_TRUE(items.ok()) << items.reason();
    // The set comparison above already requires the link to be listed, so this loop cannot find
    // nothing without the test failing there. is_symlink does not follow the link, so a copy of
    // the target's contents would fail.
    for (const auto& item : items.value()) {
        if (item.original_path != link) continue;
        EXPECT_TRUE(std::filesystem::is_symlink(item.trash + "/files/" + item.name));
    }
}

}  // namespace
}  // namespace kelvary
