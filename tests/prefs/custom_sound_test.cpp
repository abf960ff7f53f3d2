// Choosing the custom drop sound on the headless desktop: real sound files in a private home,
// the file dialog and the error boxes answered by the test's script.

#include "prefs/custom_sound.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/ids.h"
#include "defaults/defaults_store.h"
#include "settings/keys.h"
#include "settings/settings.h"
#include "support/private_trash.h"
#include "support/scoped_env.h"
#include "support/temp_home.h"
#include "support/tone_file.h"
#include "toolkit/headless/headless_toolkit.h"

namespace kelvary {
namespace {

using headless::BoxKind;
using headless::BoxRecord;
using testing::ScopedEnv;
using testing::TempHome;

constexpr char kDialogTitle[] = "Please choose an audio file to use (.aiff)";
constexpr char kNotAiff[] = "You must select a valid .aiff audio file.\n\rPlease try again!\n";
constexpr char kTooLong[] =
    "You must select a shorter duration audio file.\nThe maximum supported length is 4 "
    "seconds.\n\rPlease try again!\n";
constexpr char kNoDuration[] = "Failed to get audio file duration!\n";

// WriteToneFile adds 16-bit PCM to the format; MP3 layer III's code already holds that bit, so
// the tone is written as an MP3.
static_assert((SF_FORMAT_MPEG_LAYER_III | SF_FORMAT_PCM_16) == SF_FORMAT_MPEG_LAYER_III);

// The paths this process would have with `home` as HOME, after `prepare` laid out the home.
Paths PathsOfHome(const TempHome& home, const std::function<void(const TempHome&)>& prepare) {
    if (prepare) prepare(home);
    ScopedEnv set_home("HOME", home.path());
    ScopedEnv no_config("XDG_CONFIG_HOME", std::nullopt);
    return Paths::FromEnvironment();
}

// The preferences' sound controls as the window shows them while the custom sound is on and an
// earlier file is chosen; that choice is stored, so a test sees what the choice changes on disk.
struct SoundPrefs {
    explicit SoundPrefs(const std::function<void(const TempHome&)>& prepare = {})
        : tk(PathsOfHome(home, prepare)), app(tk, testing::PrivateTrashEnvironment(home)) {
        tk.SetFailureHandler([](const std::string& message) { ADD_FAILURE() << message; });
        tk.SetScreens({{0, 0, 1920, 1080}});
        EXPECT_TRUE(tk.OpenWindow(PreferencesWindow, 100, 100, 320, 510, "Preferences", 68));
        EXPECT_EQ(tk.CreateCheckBox(CustomSoundCheck, PreferencesWindow, {20, 300, 200, 20},
                                    "Custom sound"),
                  CustomSoundCheck);
        EXPECT_EQ(tk.CreatePushButton(SelectSoundButton, PreferencesWindow, {20, 330, 80, 24},
                                      "Select..."),
                  SelectSoundButton);
        EXPECT_EQ(tk.CreateTextLabel(SoundNameLabel, PreferencesWindow, {110, 330, 150, 20},
                                     "earlier.aiff", 0),
                  SoundNameLabel);
        EXPECT_EQ(
            tk.CreatePushButton(PlaySoundButton, PreferencesWindow, {270, 330, 40, 24}, "Play"),
            PlaySoundButton);
        tk.SetControlState(CustomSoundCheck, 1);
        app.state.CustomSound = 1;
        app.state.SfxAppName = home.path() + "earlier.aiff";
        StoreByte(app.defaults, key::CustomSound, 1);
        StoreText(app.defaults, key::SfxAppName, app.state.SfxAppName);
        EXPECT_TRUE(SynchronizeSettings(app.defaults).ok());
    }

    // What another reader of the preferences file finds there now.
    std::int64_t StoredInteger(std::string_view key) {
        DefaultsStore file(home.path() + kPreferencesFile);
        return file.IntegerForKey(key);
    }
    std::string StoredString(std::string_view key) {
        DefaultsStore file(home.path() + kPreferencesFile);
        return file.StringForKey(key);
    }

    std::string Label() const { return tk.ControlText(SoundNameLabel); }
    bool PlayEnabled() const { return tk.FindControl(PlaySoundButton)->enabled; }

    // The Select button's routine with the scripted answers, every one of which must be used.
    void Select() {
        SelectCustomSound(app);
        EXPECT_EQ(tk.PendingAnswerCount(), 0u);
    }

    void ExpectCancelled() {
        EXPECT_EQ(app.state.CustomSound, 0);
        EXPECT_EQ(app.state.SfxAppName, "");
        EXPECT_EQ(StoredInteger(key::CustomSound), 0);
        EXPECT_EQ(StoredString(key::SfxAppName), "");
        EXPECT_EQ(Label(), "No custom sound selected");
        EXPECT_FALSE(PlayEnabled());
        // The check box keeps showing what it showed.
        EXPECT_EQ(tk.ControlState(CustomSoundCheck), 1);
    }

    void ExpectAccepted(const std::string& path, const std::string& label) {
        EXPECT_EQ(app.state.CustomSound, 1);
        EXPECT_EQ(app.state.SfxAppName, path);
        EXPECT_EQ(StoredInteger(key::CustomSound), 1);
        EXPECT_EQ(StoredString(key::SfxAppName), path);
        EXPECT_EQ(Label(), label);
        EXPECT_TRUE(PlayEnabled());
    }

    TempHome home;
    HeadlessToolkit tk;
    App app;
};

TEST(SelectCustomSound, CancellingTurnsTheCustomSoundOffAndForgetsTheFile) {
    SoundPrefs prefs;
    prefs.tk.AnswerOpenFileDialog("");
    prefs.Select();
    ASSERT_EQ(prefs.tk.boxes().size(), 1u);
    const BoxRecord& dialog = prefs.tk.boxes()[0];
    EXPECT_EQ(dialog.kind, BoxKind::kOpenFileDialog);
    EXPECT_EQ(dialog.title, kDialogTitle);
    prefs.ExpectCancelled();
}

// One file chosen: accepted, or refused with its box and then the dialog cancelled. What libsndfile
// reads from the file decides its length, whatever the name says.
TEST(SelectCustomSound, OneFileIsCheckedByItsNameThenByItsLength) {
    enum class Content { kAiff, kWav, kMp3, kText };
    struct Box {
        const char* text;
        int flags;
    };
    struct Row {
        const char* name;
        Content content;
        double seconds;
        std::vector<Box> boxes;
        bool accepted;
        const char* label;
    };
    const Row rows[] = {
        {"bell.aiff", Content::kAiff, 4.9, {}, true, "bell.aiff"},
        {"nearly.aiff", Content::kAiff, 4.9999, {}, true, "nearly.aiff"},
        {"five.aiff", Content::kAiff, 5.0, {{kTooLong, 16}}, false, nullptr},
        {"long.aiff", Content::kAiff, 12.5, {{kTooLong, 16}}, false, nullptr},
        {"bell.AIFF", Content::kAiff, 1.0, {{kNotAiff, 16}}, false, nullptr},
        {"bell.wav", Content::kWav, 1.0, {{kNotAiff, 16}}, false, nullptr},
        // The name passes; libsndfile decodes the MP3 (through mpg123) and its length decides.
        {"bell.aiff.mp3", Content::kMp3, 2.0, {}, true, "bell.aiff.mp3"},
        {"long.aiff.mp3", Content::kMp3, 6.0, {{kTooLong, 16}}, false, nullptr},
        {"wave inside.aiff", Content::kWav, 3.0, {}, true, "wave inside.aiff"},
        {"my sounds/a soft bell.aiff", Content::kAiff, 1.0, {}, true, "a soft bell.aiff"},
        // No length to read (-1): the box says so and the file is taken as a short one.
        {"broken.aiff", Content::kText, 0, {{kNoDuration, 0}}, true, "broken.aiff"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SoundPrefs prefs;
        const std::string path = prefs.home.Write("Music/" + std::string(row.name), "");
        switch (row.content) {
            case Content::kAiff:
                testing::WriteToneFile(path, row.seconds);
                break;
            case Content::kWav:
                testing::WriteToneFile(path, row.seconds, SF_FORMAT_WAV);
                break;
            case Content::kMp3:
                testing::WriteToneFile(path, row.seconds,
                                       SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III);
                break;
            case Content::kText:
                (void)prefs.home.Write("Music/" + std::string(row.name), "not a sound\n");
                break;
        }
        prefs.tk.AnswerOpenFileDialog(path);
        for (std::size_t i = 0; i < row.boxes.size(); ++i) prefs.tk.AnswerMessageBox(0);
        if (!row.accepted) prefs.tk.AnswerOpenFileDialog("");
        prefs.Select();

        const auto& boxes = prefs.tk.boxes();
        ASSERT_EQ(boxes.size(), 1 + row.boxes.size() + (row.accepted ? 0 : 1));
        EXPECT_EQ(boxes[0].kind, BoxKind::kOpenFileDialog);
        for (std::size_t i = 0; i < row.boxes.size(); ++i) {
            const BoxRecord& box = boxes[1 + i];
            EXPECT_EQ(box.kind, BoxKind::kMessageBox);
            EXPECT_EQ(box.title, "Error!");
            EXPECT_EQ(box.text, row.boxes[i].text);
            EXPECT_EQ(box.flags, row.boxes[i].flags);
        }
        if (row.accepted) {
            prefs.ExpectAccepted(path, row.label);
        } else {
            EXPECT_EQ(boxes.back().kind, BoxKind::kOpenFileDialog);
            prefs.ExpectCancelled();
        }
    }
}

TEST(SelectCustomSound, AskAgainAfterEachRefusalUntilAFileIsAccepted) {
    SoundPrefs prefs;
    const std::string capitals = prefs.home.Write("Music/bell.AIFF", "");
    const std::string five = prefs.home.Write("Music/five.aiff", "");
    const std::string short_one = prefs.home.Write("Music/short.aiff", "");
    testing::WriteToneFile(capitals, 1.0);
    testing::WriteToneFile(five, 5.0);
    testing::WriteToneFile(short_one, 4.9);
    prefs.tk.AnswerOpenFileDialog(capitals);
    prefs.tk.AnswerMessageBox(0);
    prefs.tk.AnswerOpenFileDialog(five);
    prefs.tk.AnswerMessageBox(0);
    prefs.tk.AnswerOpenFileDialog(short_one);
    prefs.Select();

    std::vector<std::string> seen;
    for (const BoxRecord& box : prefs.tk.boxes()) {
        seen.push_back(box.kind == BoxKind::kOpenFileDialog ? "dialog" : box.text);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"dialog", kNotAiff, "dialog", kTooLong, "dialog"}));
    prefs.ExpectAccepted(short_one, "short.aiff");
}

// Every showing of the dialog starts in the Documents folder of the user-dirs file, else in
// ~/Documents when there is one, else wherever the desktop's dialog starts (no default path).
TEST(SelectCustomSound, TheDialogStartsInTheDocumentsFolder) {
    struct Row {
        const char* what;
        std::function<void(const TempHome&)> prepare;
        std::string documents;  // below the home; "-" for no default path
    };
    const Row rows[] = {
        {"user-dirs.dirs",
         [](const TempHome& home) {
             (void)home.Write("Documents/.keep", "");
             (void)home.Write(".config/user-dirs.dirs",
                              "XDG_DOCUMENTS_DIR=\"$HOME/Mes papiers\"\n");
         },
         "Mes papiers/"},
        {"~/Documents without user-dirs.dirs",
         [](const TempHome& home) { (void)home.Write("Documents/.keep", ""); }, "Documents/"},
        {"neither", {}, "-"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        SoundPrefs prefs(row.prepare);
        const std::string expected = row.documents == "-" ? "" : prefs.home.path() + row.documents;
        const std::string wav = prefs.home.Write("bell.wav", "");
        prefs.tk.AnswerOpenFileDialog(wav);
        prefs.tk.AnswerMessageBox(0);
        prefs.tk.AnswerOpenFileDialog("");
        prefs.Select();
        int dialogs = 0;
        for (const BoxRecord& box : prefs.tk.boxes()) {
            if (box.kind != BoxKind::kOpenFileDialog) continue;
            ++dialogs;
            EXPECT_EQ(box.title, kDialogTitle);
            EXPECT_EQ(box.text, expected);
        }
        EXPECT_EQ(dialogs, 2);
    }
}

TEST(ProbeSoundDuration, FramesOverRateOrMinusOneWithItsBox) {
    SoundPrefs prefs;
    const std::string tone = prefs.home.Write("tone.aiff", "");
    testing::WriteToneFile(tone, 2.5);
    EXPECT_DOUBLE_EQ(ProbeSoundDuration(prefs.tk, tone), 2.5);
    EXPECT_TRUE(prefs.tk.boxes().empty());

    prefs.tk.AnswerMessageBox(0);
    EXPECT_EQ(ProbeSoundDuration(prefs.tk, prefs.home.path() + "gone.aiff"), -1);
    ASSERT_EQ(prefs.tk.boxes().size(), 1u);
    EXPECT_EQ(prefs.tk.boxes()[0].title, "Error!");
    EXPECT_EQ(prefs.tk.boxes()[0].text, kNoDuration);
    EXPECT_EQ(prefs.tk.boxes()[0].flags, 0);
}

}  // namespace
}  // namespace kelvary
