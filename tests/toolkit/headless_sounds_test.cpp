// The headless sounds: what LoadSound accepts, how long a numbered sound plays on the virtual
// clock, and the record of every sound started.

#include <gtest/gtest.h>

#include <string>

#include "headless_fixture.h"

namespace kelvary::testing {
namespace {

using headless::JournalKind;

// Plays numbered sounds and event sounds against the virtual clock, so a started sound counts as
// playing until AdvanceClock has moved past its set duration. Loading, starting and freeing act on
// a number, while each start also leaves a record in tk.sounds() and an entry in the journal. The
// tests therefore load first, start, move the clock and then compare both the playing state and
// the records.
class HeadlessSounds : public HeadlessTest {};

TEST_F(HeadlessSounds, LoadAcceptsOnlyAReadableNonEmptyDecodableFile) {
    const std::string good = home.Write("good.aiff", "FORM");
    const std::string empty = home.Write("empty.aiff", "");
    const std::string broken = home.Write("broken.aiff", "not a sound");
    // The four bytes FORM are enough for good.aiff to load, so a decoding failure is arranged by
    // naming the path here, ahead of the load.
    tk.SetUndecodableSound(broken);
    const struct {
        std::string path;
        bool loads;
    } cases[] = {
        {good, true},
        {empty, false},
        {broken, false},
        {home.path() + "missing.aiff", false},
        {home.path() + ".", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tk.LoadSound(7, c.path), c.loads) << c.path;
        EXPECT_EQ(tk.SoundExists(7), c.loads) << c.path;
    }
    // A failed load replaces the sound that was there.
    ASSERT_TRUE(tk.LoadSound(7, good));
    EXPECT_FALSE(tk.LoadSound(7, empty));
    EXPECT_FALSE(tk.SoundExists(7));
    // Loading leaves no record, whether it succeeds or fails; records belong to starts.
    EXPECT_TRUE(tk.sounds().empty());
}

TEST_F(HeadlessSounds, AStartedSoundPlaysForItsDurationAndStartsOverWhenPlayedAgain) {
    const std::string file = home.Write("drop.aiff", "FORM");
    tk.SetSoundDuration(300);
    ASSERT_TRUE(tk.LoadSound(3, file));
    EXPECT_FALSE(tk.SoundPlaying(3));  // loaded, not started
    tk.PlaySoundFromStart(3);
    tk.AdvanceClock(299);
    EXPECT_TRUE(tk.SoundPlaying(3));
    tk.PlaySoundFromStart(3);  // from its start again: another 300 ms
    tk.AdvanceClock(299);
    EXPECT_TRUE(tk.SoundPlaying(3));
    // The second start came at 299, so the end moved from 300 to 599; the clock stands at 598
    // before this step.
    tk.AdvanceClock(1);
    EXPECT_FALSE(tk.SoundPlaying(3));
    EXPECT_TRUE(tk.SoundExists(3));  // ended, still loaded

    tk.PlaySoundFromStart(3);
    tk.FreeSound(3);
    EXPECT_FALSE(tk.SoundPlaying(3));
    EXPECT_FALSE(tk.SoundExists(3));
    tk.PlaySoundFromStart(3);  // nothing left to play
    // The starts at 0, 299 and 599 make three; the one after FreeSound adds nothing.
    EXPECT_EQ(tk.sounds().size(), 3u);
}

TEST_F(HeadlessSounds, EverySoundStartedIsRecordedAndJournalled) {
    const std::string file = home.Write("drop.aiff", "FORM");
    tk.PlayEventSound("file-trash", "/share/drop.wav");
    tk.PlayEventSound("file-trash", "/share/drop.wav");  // overlapping: each one counts
    ASSERT_TRUE(tk.LoadSound(5, file));
    tk.AdvanceClock(40);
    tk.PlaySoundFromStart(5);

    ASSERT_EQ(tk.sounds().size(), 3u);
    const headless::SoundRecord& event = tk.sounds()[0];
    EXPECT_TRUE(event.event_sound);
    EXPECT_EQ(event.event_id, "file-trash");
    EXPECT_EQ(event.file, "/share/drop.wav");
    const headless::SoundRecord& numbered = tk.sounds()[2];
    EXPECT_FALSE(numbered.event_sound);
    EXPECT_EQ(numbered.number, 5);
    EXPECT_EQ(numbered.file, file);
    EXPECT_EQ(numbered.started_ms, 40);

    std::size_t journalled = 0;
    for (const auto& entry : tk.journal()) {
        if (entry.kind != JournalKind::kSound) continue;
        // The index counts sound entries from 0 in starting order, whatever other journal entries
        // stand between them.
        EXPECT_EQ(entry.index, journalled);
        ++journalled;
    }
    EXPECT_EQ(journalled, 3u);
}

}  // namespace
}  // namespace kelvary::testing
