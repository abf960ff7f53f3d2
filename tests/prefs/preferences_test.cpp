// The preferences window on the headless desktop, with the program started as it starts for a
// user (real preferences file, real Trash in a private home): what the window shows at opening,
// and what each control does at once, or, for the shortcut fields, when the window closes.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QImage>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/started_app.h"
#include "core/ids.h"
#include "defaults/defaults_store.h"
#include "desktop/icon_catalogue.h"
#include "hotkeys/key_code_map.h"
#include "menubar/status_tooltip.h"
#include "prefs/preferences_layout.h"
#include "prefs/preferences_window.h"
#include "settings/keys.h"
#include "settings/settings.h"
#include "support/private_trash.h"
#include "support/temp_home.h"
#include "toolkit/headless/headless_toolkit.h"
#include "toolkit/hotkey_system.h"
#include "toolkit/shortcut_recording.h"

namespace kelvary::testing {
namespace {

using headless::ControlKind;
using headless::ControlRecord;

// The program started for a user, with what `preset` writes into its preferences file, and the
// preferences window's user actions.
struct PrefsDesk : StartedApp {
    explicit PrefsDesk(const Preset& preset = {}) : StartedApp(preset) {}

    // Goes through the status menu as a user would: choosing the item only queues an event, and
    // the window exists once DispatchQueued has run it. A failed ASSERT leaves this helper but not
    // the test that called it, so the test body carries on after the failure is recorded.
    void Open() {
        ASSERT_TRUE(tk.ChooseMenuItem(MenuPreferences));
        DispatchQueued();
        ASSERT_TRUE(tk.WindowExists(PreferencesWindow));
    }
    // The shortcut fields are stored and their hot keys registered while the queued close is
    // dispatched, so what a close changed may be checked only after this returns.
    void Close() {
        ASSERT_TRUE(tk.PressCloseButton(PreferencesWindow));
        DispatchQueued();
    }
    // Fails when the toolkit does not take the click. A test that needs the event of a disabled
    // control has to post it with PostEvent instead.
    void Click(int control) {
        ASSERT_TRUE(tk.ClickControl(control)) << "control " << control;
        DispatchQueued();
    }
    // The index is the position in the list, counted from 0; for the size and style lists it is
    // also the number that gets stored.
    void Select(int control, int index) {
        ASSERT_TRUE(tk.SelectDropDownItem(control, index)) << "control " << control;
        DispatchQueued();
    }

    const ControlRecord& Control(int n) const {
        // Stands in for a control that is not there, so a wrong number is reported as a failure
        // and the checks that follow read an empty record instead of a null pointer.
        static const ControlRecord kMissing;
        const ControlRecord* c = tk.FindControl(n);
        EXPECT_NE(c, nullptr) << "no control " << n;
        return c != nullptr ? *c : kMissing;
    }
    std::int64_t Stored(std::string_view key) {
        // A second store opened on the same file sees what reached the disk, not what the running
        // program holds in memory. A setting changed only in AppState therefore fails the tests
        // that use this.
        DefaultsStore fresh(home.path() + kPreferencesFile);
        return fresh.IntegerForKey(key);
    }
    std::string StoredText(std::string_view key) {
        DefaultsStore fresh(home.path() + kPreferencesFile);
        return ReadStringSetting(fresh, key);
    }
    const headless::MenuEntry* Item(int id) const { return tk.FindMenuItem(id); }
};

void Set(DefaultsStore& store, std::string_view key, std::int64_t value) {
    store.SetInteger(key, value);
}

// ---- Opening ---------------------------------------------------------------------------------

TEST(OpenPreferences, EveryControlAtItsPlaceWithItsTexts) {
    // No preset, so the window shows the first-run state that PreferencesLayout describes.
    PrefsDesk desk;
    desk.Open();
    const auto* window = desk.tk.FindWindow(PreferencesWindow);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->title, "Preferences");
    EXPECT_EQ(window->flags, 68u);
    EXPECT_TRUE(window->on_top);
    EXPECT_TRUE(window->visible);
    // Centred on the only screen by halves that truncate.
    EXPECT_EQ(window->frame, (Rect{800, 285, 320, 510}));
    // Choosing it again brings the open window back.
    EXPECT_TRUE(desk.Item(MenuPreferences)->enabled);
    const auto* font = desk.tk.FindFont(PreferencesFont);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->size, 12);
    EXPECT_FALSE(font->bold);

    const std::vector<PreferencesRow>& rows = PreferencesLayout();
    const std::vector<int> made = desk.tk.ControlsOf(PreferencesWindow);
    // The loop below looks up each expected row and would miss an extra control; comparing the
    // counts catches that one.
    EXPECT_EQ(made.size(), rows.size());
    for (const PreferencesRow& row : rows) {
        SCOPED_TRACE(row.text.empty() ? std::to_string(row.n) : row.text);
        // Stays null when no label matches, and the ASSERT after the lookup stops the test before
        // the record is used.
        const ControlRecord* c = nullptr;
        if (row.n != kAnyNumber) {
            c = desk.tk.FindControl(row.n);
        } else {
            // Captions have no fixed number, so they are searched for among the numbers the window
            // was really given. The search does not stop at a match: with two equal captions the
            // later one would be compared.
            for (int n : made) {
                const ControlRecord* label = desk.tk.FindControl(n);
                if (label->kind == ControlKind::kTextLabel && label->text == row.text) c = label;
            }
        }
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->window, PreferencesWindow);
        EXPECT_EQ(c->kind, row.kind);
        EXPECT_EQ(c->frame, row.frame);
        // The layout leaves these two kinds without a text; their pictures and entries are checked
        // further down.
        if (row.kind != ControlKind::kImageButton && row.kind != ControlKind::kDropDown) {
            EXPECT_EQ(c->text, row.text);
        }
        EXPECT_EQ(c->font, PreferencesFont);
        if (row.kind == ControlKind::kImageButton) {
            EXPECT_EQ(c->image, HelpIconImage);
        }
    }
    EXPECT_EQ(desk.Control(SoundNameLabel).label_flags, kLabelCentered);
    EXPECT_EQ(desk.Control(SoundNameLabel).text_color, 0xAAAAAAu);
    EXPECT_TRUE(desk.Control(SelectSoundButton).rounded);
    EXPECT_TRUE(desk.Control(PlaySoundButton).rounded);
    // The list holds names while the setting holds minutes, so the two must keep the same order:
    // index 1 is the 60 of a first run, and index 3 stores 240.
    EXPECT_EQ(desk.Control(IntervalCombo).items,
              (std::vector<std::string>{"30 minutes", "1 hour", "2 hours", "4 hours", "8 hours",
                                        "12 hours", "24 hours"}));
    // The order is that of the stored numbers, not of the sizes: "Very Small" stands last because
    // it is stored as 4. Sorting the list would change what existing preferences files mean.
    EXPECT_EQ(desk.Control(SizeCombo).items,
              (std::vector<std::string>{"Small", "Medium", "Large", "Very Large", "Very Small"}));
    // Nine built-in styles, stored as 0 to 8 by position. A tenth entry, "Custom Trash", appears
    // when both of the user's own pictures are there.
    EXPECT_EQ(desk.Control(StyleCombo).items,
              (std::vector<std::string>{"System Trash", "Alley Trash", "Classic Mesh", "Glass Bin",
                                        "Modern Trash", "Wooden Trash", "Mafia Barrel",
                                        "Outdoor Trash", "Pixel Trash"}));
    EXPECT_EQ(desk.Control(ConfirmHelpIcon).tooltip,
              "If enabled, this option will prompt you to confirm that you want to actually empty "
              "your Trash");
    EXPECT_EQ(desk.Control(CountsHelpIcon).tooltip,
              "If enabled, this option will display a count of items currently in the Trash.\n\r"
              "NOTE: Not all of the built-in Desktop Trash styles can show item counts.");
    EXPECT_TRUE(desk.tk.ImageExists(HelpIconImage));
}

TEST(OpenPreferences, FirstRunStates) {
    PrefsDesk desk;
    desk.Open();
    for (int field : {EmptyShortcutField, InspectShortcutField, DeskShortcutField}) {
        EXPECT_EQ(desk.Control(field).text, "");
        EXPECT_EQ(desk.Control(field).placeholder, "add shortcut");
    }
    // For a drop-down, state is the index of the chosen entry, or -1 for none; for a check box it
    // is 0 or 1.
    EXPECT_EQ(desk.Control(IntervalCombo).state, 1) << "1 hour";
    // Auto-emptying is off at a first run, and the interval list is enabled only along with it.
    EXPECT_FALSE(desk.Control(IntervalCombo).enabled);
    EXPECT_EQ(desk.Control(SizeCombo).state, 1) << "Medium";
    // The Desktop Trash is hidden at a first run, and these controls have nothing to act on
    // without it. Showing it from the status menu enables the size and style lists again, even
    // while the window is open.
    for (int control : {SizeCombo, OnTopCheck, RightClickCheck, PlaySoundButton, StyleCombo,
                        CustomSoundCheck, SelectSoundButton, CountsCheck}) {
        EXPECT_FALSE(desk.Control(control).enabled) << control;
    }
    // Confirmation without auto-empty is enabled again after the desktop's rule.
    EXPECT_TRUE(desk.Control(ConfirmCheck).enabled);
    EXPECT_EQ(desk.Control(SoundNameLabel).text, "No custom sound selected");
    EXPECT_TRUE(desk.Control(LoginCheck).enabled);
    EXPECT_EQ(desk.Control(LoginCheck).state, 0);
}

TEST(OpenPreferences, StatesFollowTheStoredSettings) {
    // The preset writes into the preferences file and the home before the program starts; the
    // check runs once the window is open. Settings therefore reach the controls the same way as
    // for a user, through the file.
    struct Case {
        const char* what;
        std::function<void(DefaultsStore&, TempHome&)> preset;
        std::function<void(PrefsDesk&)> check;
    };
    // One row for each rule of the opening that depends on stored values or on files in the home,
    // above all the odd ones: unknown numbers, absent files, and settings that contradict each
    // other.
    const std::vector<Case> cases = {
        {"an interval the list does not offer",
         [](DefaultsStore& s, TempHome&) { Set(s, key::RefreshInterval, 45); },
         [](PrefsDesk& d) { EXPECT_EQ(d.Control(IntervalCombo).state, -1); }},
        {"one custom picture: nine styles",
         [](DefaultsStore&, TempHome& h) {
             (void)h.Write("Library/Preferences/custom_trash1.png", "x");
         },
         [](PrefsDesk& d) { EXPECT_EQ(d.Control(StyleCombo).items.size(), 9u); }},
        {"both custom pictures: ten styles",
         [](DefaultsStore&, TempHome& h) {
             (void)h.Write("Library/Preferences/custom_trash1.png", "x");
             (void)h.Write("Library/Preferences/custom_trash2.png", "x");
         },
         [](PrefsDesk& d) {
             // ASSERT comes first because back() on an empty list would be undefined. The pictures
             // hold just an "x", so the entry depends on the two files being there and not on
             // their being readable.
             ASSERT_EQ(d.Control(StyleCombo).items.size(), 10u);
             EXPECT_EQ(d.Control(StyleCombo).items.back(), "Custom Trash");
         }},
        {"a sound file that was deleted",
         [](DefaultsStore& s, TempHome& h) {
             Set(s, key::ShowTrashOnDesk, 1);
             Set(s, key::CustomSound, 1);
             s.SetString(key::SfxAppName, h.path() + "Music/gone.aiff");
         },
         [](PrefsDesk& d) {
             // The setting stays on although the file is gone: the label says so and Play is
             // disabled, while Select remains enabled so that another file can be chosen.
             EXPECT_EQ(d.Control(SoundNameLabel).text, "Sound file not found!");
             EXPECT_FALSE(d.Control(PlaySoundButton).enabled);
             EXPECT_TRUE(d.Control(SelectSoundButton).enabled);
             EXPECT_EQ(d.Control(CustomSoundCheck).state, 1);
         }},
        {"a sound file that is there",
         [](DefaultsStore& s, TempHome& h) {
             Set(s, key::ShowTrashOnDesk, 1);
             Set(s, key::CustomSound, 1);
             // Four bytes are no playable sound. Opening the window looks only at whether the file
             // exists, so its name is shown and Play is enabled all the same.
             s.SetString(key::SfxAppName, h.Write("Music/ding.aiff", "FORM"));
         },
         [](PrefsDesk& d) {
             EXPECT_EQ(d.Control(SoundNameLabel).text, "ding.aiff");
             EXPECT_TRUE(d.Control(PlaySoundButton).enabled);
         }},
        {"the can hidden and the custom sound on",
         [](DefaultsStore& s, TempHome&) { Set(s, key::CustomSound, 1); },
         [](PrefsDesk& d) {
             // The check box follows the can and is disabled with it, but the Select button
             // follows the custom sound setting alone, so here the two differ.
             EXPECT_FALSE(d.Control(CustomSoundCheck).enabled);
             EXPECT_TRUE(d.Control(SelectSoundButton).enabled);
         }},
        {"auto-empty and confirmation both on",
         [](DefaultsStore& s, TempHome&) {
             Set(s, key::AutoEmptyTrash, 1);
             Set(s, key::ConfirmEmpty, 1);
         },
         [](PrefsDesk& d) {
             // The box shows its stored tick but cannot be changed while auto-emptying is on too.
             // With the confirmation off, auto-emptying leaves the box enabled.
             EXPECT_EQ(d.Control(ConfirmCheck).state, 1);
             EXPECT_FALSE(d.Control(ConfirmCheck).enabled);
             EXPECT_TRUE(d.Control(IntervalCombo).enabled);
             // Auto-empty switched off from the status menu touches only the interval list.
             ASSERT_TRUE(d.tk.ChooseMenuItem(MenuAutoEmpty));
             d.DispatchQueued();
             EXPECT_FALSE(d.Control(IntervalCombo).enabled);
             EXPECT_FALSE(d.Control(ConfirmCheck).enabled);
         }},
        {"values out of range leave their controls alone",
         [](DefaultsStore& s, TempHome&) {
             // None of these values has a place in its control: the size list ends at 4, and the
             // two flags know only 0 and 1.
             Set(s, key::DeskTrashIconSize, 7);
             Set(s, key::StickyTrashWin, 2);
             Set(s, key::CountColor, 5);
         },
         [](PrefsDesk& d) {
             // An index outside the list leaves the drop-down without a choice, and a flag of 2 or
             // 5 does not count as on, so both boxes stay unticked.
             EXPECT_EQ(d.Control(SizeCombo).state, -1);
             EXPECT_EQ(d.Control(OnTopCheck).state, 0);
             EXPECT_EQ(d.Control(CountsCheck).state, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A desk for each case, since the preset must be in place before the program starts and
        // one case must not see the files of another.
        PrefsDesk desk(c.preset);
        desk.Open();
        c.check(desk);
    }
}

TEST(OpenPreferences, OnADarkDesktopTheSoundNameIsADarkerGrey) {
    PrefsDesk desk;
    // The appearance is changed and its event dispatched before the window opens, because this
    // checks the colour picked while the label is created: 0x999999 here, against 0xAAAAAA on a
    // light desktop.
    desk.tk.SimulateAppearanceChange(true);
    desk.DispatchQueued();
    desk.Open();
    EXPECT_EQ(desk.Control(SoundNameLabel).text_color, 0x999999u);
}

TEST(OpenPreferences, CentredOnTheScreenUnderTheMouse) {
    PrefsDesk desk;
    // The second screen has odd sides so that the truncation shows: 1281 / 2 is 640, which gives
    // 640 + 1920 − 160 = 2400, and 1025 / 2 is 512, which gives 512 − 255 = 257.
    desk.tk.SetScreens({{0, 0, 1920, 1080}, {1920, 0, 1281, 1025}});
    // x = 2500 lies on the second screen, which spans 1920 to 3200; on the first one the window
    // would open at x = 800.
    desk.tk.SetMousePosition({2500, 300});
    desk.Open();
    // 1281 / 2 + 1920 − 320 / 2 and 1025 / 2 + 0 − 510 / 2, each half truncated.
    EXPECT_EQ(desk.tk.FindWindow(PreferencesWindow)->frame, (Rect{2400, 257, 320, 510}));
}

// Choosing Preferences again must raise the open window and not rebuild it, because a rebuild
// would fill the fields from the store and lose what was typed. The typed text, the focus and the
// number of controls are all compared for that reason.
TEST(OpenPreferences, ChosenAgainWhileOpenTheSameWindowComesBackWithWhatWasTyped) {
    PrefsDesk desk;
    desk.Open();
    ASSERT_TRUE(desk.tk.TypeShortcut(EmptyShortcutField, "⌘R"));
    ASSERT_TRUE(desk.tk.ChooseMenuItem(MenuShowDesktopTrash));  // another window is key now
    desk.DispatchQueued();
    // Without another window being key first, the check inside the loop would hold even if
    // choosing the item did nothing.
    ASSERT_NE(desk.tk.KeyWindow(), PreferencesWindow);
    // Taken before the two choices, so that the sum after the loop shows one request to come to
    // the front for each of them.
    const int fronts = desk.tk.front_requests();
    // The status menu's item and the application menu's command (a second start sends it).
    for (bool from_status_menu : {true, false}) {
        SCOPED_TRACE(from_status_menu);
        ASSERT_TRUE(from_status_menu ? desk.tk.ChooseMenuItem(MenuPreferences)
                                     : desk.tk.ChooseApplicationMenuCommand(AppMenuPreferences));
        desk.DispatchQueued();
        EXPECT_EQ(desk.tk.KeyWindow(), PreferencesWindow);
        EXPECT_EQ(desk.Control(EmptyShortcutField).text, "⌘R") << "not built again";
        EXPECT_EQ(desk.tk.FocusedControl(PreferencesWindow), EmptyShortcutField);
        EXPECT_EQ(desk.tk.ControlsOf(PreferencesWindow).size(), 25u);
    }
    EXPECT_EQ(desk.tk.front_requests(), fronts + 2);
    // Typing alone stores nothing. The same shortcut is on disk only after the close, which the
    // next two lines show.
    EXPECT_EQ(desk.StoredText(key::ShortKey1), "");
    desk.Close();
    EXPECT_EQ(desk.StoredText(key::ShortKey1), "⌘R");
}

// ---- Closing: the shortcut fields ------------------------------------------------------------

TEST(ClosePreferences, ANewEmptyShortcutReplacesTheOld) {
    PrefsDesk desk([](DefaultsStore& s, TempHome& h) {
        s.SetString(key::ShortKey1, "⌘E");
        (void)h.Write("Documents/x.txt", "x");
    });
    // Key codes come from the map the program uses, so the presses below do not depend on one
    // keyboard's numbers. KeyCodeOf gives an optional, and a key without a code would make this
    // dereference undefined.
    const int e = *KeyCodeOf("E");
    const int r = *KeyCodeOf("R");
    desk.Open();
    ASSERT_TRUE(desk.tk.TypeShortcut(EmptyShortcutField, "⌘R"));
    desk.Close();

    EXPECT_FALSE(desk.tk.WindowExists(PreferencesWindow));
    EXPECT_TRUE(desk.Item(MenuPreferences)->enabled);
    // The font and the help picture go with the window; left behind, they would stay in the
    // toolkit after every close.
    EXPECT_FALSE(desk.tk.FontExists(PreferencesFont));
    EXPECT_FALSE(desk.tk.ImageExists(HelpIconImage));
    EXPECT_EQ(desk.StoredText(key::ShortKey1), "⌘R");
    EXPECT_EQ(desk.app->state.ShortKey1, "⌘R");
    // The menu shows the key in lower case with the modifiers as separate flags, so "⌘R" becomes
    // "r" with command set.
    EXPECT_EQ(desk.Item(MenuEmptyTrash)->key.key, "r");
    EXPECT_TRUE(desk.Item(MenuEmptyTrash)->key.command);
    // Press reports whether a registered hot key took the key. False for ⌘E shows that the old
    // grab was released and not merely joined by the new one.
    EXPECT_FALSE(desk.tk.hotkeys().Press(e, hotkey_modifier::kCommand)) << "the old one is gone";
    EXPECT_TRUE(desk.tk.hotkeys().Press(r, hotkey_modifier::kCommand));
    // Remembers how many events were handed out so far, which is also the index of the next one.
    // The press has only queued its event, and the dispatch below must hand out the hot key's
    // event first.
    const std::size_t before = desk.tk.handed_out_events().size();
    desk.DispatchQueued();
    ASSERT_GT(desk.tk.handed_out_events().size(), before);
    EXPECT_EQ(desk.tk.handed_out_events()[before].kind, EventHotkeyEmpty);
}

// Clearing a field is a change like any other: the close stores the empty text, releases the hot
// key, and takes the shortcut off the menu item and out of the tooltip.
TEST(ClosePreferences, AClearedFieldRemovesTheHotKeyAndItsLabels) {
    PrefsDesk desk([](DefaultsStore& s, TempHome&) {
        s.SetString(key::ShortKey2, "⌃⌥I");
        // With the can hidden the tooltip has no line about double-clicking to inspect, so
        // "Inspect" can come only from the shortcut. With the can shown, the search after the
        // close would find the word in that line.
        Set(s, key::ShowTrashOnDesk, 0);
    });
    // Makes sure the word is there to begin with; otherwise its absence after the close would
    // prove nothing.
    ASSERT_NE(StatusTooltipText(*desk.app).find("Inspect"), std::string::npos);
    desk.Open();
    ASSERT_TRUE(desk.tk.TypeShortcut(InspectShortcutField, ""));
    desk.Close();
    EXPECT_EQ(desk.StoredText(key::ShortKey2), "");
    EXPECT_TRUE(desk.Item(MenuInspectTrash)->key.key.empty());
    EXPECT_EQ(StatusTooltipText(*desk.app).find("Inspect"), std::string::npos);
    EXPECT_FALSE(desk.tk.hotkeys().Press(*KeyCodeOf("I"),
                                         hotkey_modifier::kControl + hotkey_modifier::kOption));
}

// Closing stores and registers the shortcuts again even when nothing was typed. The test makes
// sure that this adds no second menu entry, alters no label and leaves the hot keys working.
TEST(ClosePreferences, ClosingUntouchedChangesNothingVisible) {
    PrefsDesk desk([](DefaultsStore& s, TempHome&) {
        s.SetString(key::ShortKey1, "⌘E");
        s.SetString(key::ShortKey3, "⇧⌘D");
    });
    const auto menu_before = desk.tk.FindMenu(StatusMenu)->entries.size();
    const std::string item_before = desk.Item(MenuShowDesktopTrash)->raw_text;
    desk.Open();
    desk.Close();
    EXPECT_EQ(desk.tk.FindMenu(StatusMenu)->entries.size(), menu_before);
    EXPECT_EQ(desk.Item(MenuShowDesktopTrash)->raw_text, item_before);
    // Pressed after the close, to show that the hot key of an untouched field is still registered.
    EXPECT_TRUE(desk.tk.hotkeys().Press(*KeyCodeOf("D"),
                                        hotkey_modifier::kShift + hotkey_modifier::kCommand));
    EXPECT_EQ(desk.StoredText(key::ShortKey1), "⌘E");
}

// ---- The other controls ----------------------------------------------------------------------

TEST(PreferencesControls, FourHoursRestartsTheTimerAndNamesItInTheTooltip) {
    // Auto-emptying must be on beforehand: it enables the interval list, and the timer to be found
    // below runs for it.
    PrefsDesk desk([](DefaultsStore& s, TempHome&) { Set(s, key::AutoEmptyTrash, 1); });
    desk.Open();
    desk.Select(IntervalCombo, 3);
    EXPECT_EQ(desk.Stored(key::RefreshInterval), 240);
    bool found = false;
    // Timers are told apart by window and number together, so both are compared before the period
    // is read.
    for (const auto& timer : desk.tk.ActiveTimers()) {
        if (timer.window == EventHostWindow && timer.timer == AutoEmptyTimer) {
            found = true;
            // 240 minutes × 60 seconds × 1000 milliseconds = 14,400,000.
            EXPECT_EQ(timer.period_ms, 14'400'000);
        }
    }
    // The period is checked only inside the loop, so without this flag a timer that was never
    // started would pass unnoticed.
    EXPECT_TRUE(found) << "no auto-empty timer";
    EXPECT_NE(StatusTooltipText(*desk.app).find("4 hours"), std::string::npos);
}

TEST(PreferencesControls, SizeAndStyleRebuildTheCanAndAreStored) {
    // The can has to be shown: its window is measured below, and the two lists are disabled while
    // it is hidden. Style 1 is stored so that choosing 5 is a real change.
    PrefsDesk desk([](DefaultsStore& s, TempHome&) {
        Set(s, key::ShowTrashOnDesk, 1);
        Set(s, key::DeskTrashIconStyle, 1);
    });
    desk.Open();
    desk.Select(SizeCombo, 4);
    EXPECT_EQ(desk.Stored(key::DeskTrashIconSize), 4);
    // Index 4 is "Very Small", which makes the can's window 64 wide.
    EXPECT_EQ(desk.tk.FindWindow(DesktopTrashWindow)->frame.width, 64);

    desk.Select(StyleCombo, 5);
    EXPECT_EQ(desk.Stored(key::DeskTrashIconStyle), 5);
    EXPECT_EQ(desk.app->state.DeskTrashIconStyle, 5);
    // Changing the style rebuilds the can as well, and it has to come back in the size chosen
    // before, not in the default one.
    EXPECT_EQ(desk.tk.FindWindow(DesktopTrashWindow)->frame.width, 64);
}

// The user's own pair, written as PNG pictures of the given sides (0: not written).
void WriteCustomPair(TempHome& home, int empty_side, int full_side) {
    // The first of each pair says whether it is the full can's picture, which CustomPicturePath
    // turns into the file's place: custom_trash1.png for the empty can and custom_trash2.png for
    // the full one.
    for (const auto& [full, side] : {std::pair{false, empty_side}, std::pair{true, full_side}}) {
        if (side == 0) continue;
        QImage image(side, side, QImage::Format_ARGB32);
        image.fill(qRgba(10, 20, 30, 255));
        ASSERT_TRUE(
            image.save(QString::fromStdString(CustomPicturePath(home.path(), full)), "PNG"));
    }
}

// Both pictures must be readable and 256 × 256. Choosing the custom style with any other pair
// brings up one box that names each bad picture and what is wrong with it, and leaves the style as
// it was.
TEST(PreferencesControls, ACustomPairThatCannotBeUsedIsExplainedAndNotChosen) {
    struct Case {
        const char* what;
        int empty_side;
        int full_side;
        // Puts an "x" in place of the full picture. Its side is then 0, so that WriteCustomPair
        // leaves that file alone.
        bool full_unreadable;
        // Only the faulty pictures are listed: with 128 and 256 the box has to name the first one.
        std::vector<std::string> told;
    };
    const std::vector<Case> cases = {
        {"both 300 x 300",
         300,
         300,
         false,
         {"custom_trash1.png is 300 \u00d7 300 pixels.",
          "custom_trash2.png is 300 \u00d7 300 pixels."}},
        {"the empty one 128 x 128",
         128,
         256,
         false,
         {"custom_trash1.png is 128 \u00d7 128 pixels."}},
        {"the full one no picture", 256, 0, true, {"custom_trash2.png cannot be read"}},
    };
    for (const Case& c : cases) {
        // Capturing c by reference holds because the row outlives the desk, which is built and
        // destroyed within one turn of the loop.
        PrefsDesk desk([&c](DefaultsStore& s, TempHome& h) {
            Set(s, key::ShowTrashOnDesk, 1);
            Set(s, key::DeskTrashIconStyle, 3);
            WriteCustomPair(h, c.empty_side, c.full_side);
            if (c.full_unreadable) (void)h.Write("Library/Preferences/custom_trash2.png", "x");
        });
        desk.Open();
        // The tenth entry is offered because both files exist; whether they can be used is looked
        // at only when it is chosen.
        ASSERT_EQ(desk.Control(StyleCombo).items.size(), 10u) << c.what;
        // Queued before the choice, because the box comes up while Select is still dispatching the
        // event and takes its answer from this script.
        desk.tk.AnswerMessageBox(box_result::kOk);
        desk.Select(StyleCombo, kCustomStyle);
        ASSERT_EQ(desk.tk.boxes().size(), 1u) << c.what;
        const std::string& text = desk.tk.boxes()[0].text;
        for (const std::string& part : c.told) {
            EXPECT_NE(text.find(part), std::string::npos) << c.what << ": " << text;
        }
        // What is needed, and where the program looks for it.
        for (const std::string& part :
             {std::string("two PNG pictures of 256 \u00d7 256 pixels in ") + desk.home.path() +
                  "Library/Preferences/",
              std::string("custom_trash1.png for the empty can"),
              std::string("custom_trash2.png for the full one")}) {
            EXPECT_NE(text.find(part), std::string::npos) << c.what << ": " << text;
        }
        // The drop-down had already moved to the custom entry when the choice was refused, so it
        // must be set back to 3. The state in memory and the stored number are checked too, since
        // any of the three could drift apart from the others.
        EXPECT_EQ(desk.Control(StyleCombo).state, 3) << c.what;
        EXPECT_EQ(desk.app->state.DeskTrashIconStyle, 3) << c.what;
        EXPECT_EQ(desk.Stored(key::DeskTrashIconStyle), 3) << c.what;
    }
}

TEST(PreferencesControls, ACustomPairFixedWhileRunningIsTakenWhenChosen) {
    // The program starts with a pair that is too large. If the result of that first look were
    // kept, the repaired pictures would be refused later.
    PrefsDesk desk([](DefaultsStore& s, TempHome& h) {
        Set(s, key::ShowTrashOnDesk, 1);
        WriteCustomPair(h, 300, 300);
    });
    desk.Open();
    // Overwrites the same two files while the window is open. Choosing the style has to read them
    // afresh, so no box comes up and the choice is stored.
    WriteCustomPair(desk.home, 256, 256);
    desk.Select(StyleCombo, kCustomStyle);
    EXPECT_TRUE(desk.tk.boxes().empty());
    EXPECT_EQ(desk.Stored(key::DeskTrashIconStyle), kCustomStyle);
    // Looks at the style the can really shows, which may differ from the stored one when the
    // pictures cannot be used.
    EXPECT_EQ(CanStyleShown(*desk.app), kCustomStyle);
}

TEST(PreferencesControls, AStoredCustomStyleThatCannotBeUsedShowsStyleZeroAndIsKept) {
    // The stored choice and the style on show are two things here: the can falls back to
    // kSystemStyle, but the preference is not overwritten, so repaired pictures can be used again.
    PrefsDesk desk([](DefaultsStore& s, TempHome& h) {
        Set(s, key::ShowTrashOnDesk, 1);
        Set(s, key::DeskTrashIconStyle, kCustomStyle);
        WriteCustomPair(h, 300, 300);
    });
    EXPECT_EQ(CanStyleShown(*desk.app), kSystemStyle);
    desk.Open();
    // The list shows the fallback, as the can does, although the store still holds kCustomStyle.
    EXPECT_EQ(desk.Control(StyleCombo).state, kSystemStyle);
    // A rebuild of the can (a new size) leaves the user's choice stored.
    desk.Select(SizeCombo, 2);
    desk.Close();
    // Neither the rebuild for the new size nor the close may write the fallback back as if the
    // user had chosen it.
    EXPECT_EQ(desk.Stored(key::DeskTrashIconStyle), kCustomStyle);
    EXPECT_EQ(desk.app->state.DeskTrashIconStyle, kCustomStyle);
}

TEST(PreferencesControls, CheckBoxesFlipStoreAndApply) {
    // The can is shown because most of these boxes are disabled without it, and because the effect
    // of the first is read from its window.
    PrefsDesk desk([](DefaultsStore& s, TempHome&) { Set(s, key::ShowTrashOnDesk, 1); });
    desk.Open();
    desk.Click(OnTopCheck);
    EXPECT_EQ(desk.Stored(key::StickyTrashWin), 1);
    // Storing is not enough: the window that is already open has to change at once, without a
    // restart.
    EXPECT_TRUE(desk.tk.FindWindow(DesktopTrashWindow)->on_top);
    desk.Click(ConfirmCheck);
    EXPECT_EQ(desk.Stored(key::ConfirmEmpty), 1);
    desk.Click(CountsCheck);
    EXPECT_EQ(desk.Stored(key::CountColor), 1);
    EXPECT_EQ(desk.Control(CountsCheck).state, 1);

    // Clicked twice to see both directions: turning the option on builds the pop-up menu, and
    // turning it off with the can shown removes it again.
    desk.Click(RightClickCheck);
    EXPECT_EQ(desk.Stored(key::RightMenu), 1);
    EXPECT_TRUE(desk.tk.MenuExists(TrashPopupMenu));
    desk.Click(RightClickCheck);
    EXPECT_EQ(desk.Stored(key::RightMenu), 0);
    EXPECT_FALSE(desk.tk.MenuExists(TrashPopupMenu));

    desk.Click(LoginCheck);
    EXPECT_EQ(desk.Stored(key::Login), 1);
    EXPECT_EQ(desk.Control(LoginCheck).state, 1);
}

// The counterpart of switching the option off with the can shown. With the can hidden the setting
// is still stored as 0, but the pop-up menu is left in place.
TEST(PreferencesControls, RightClickOffWithTheCanHiddenKeepsThePopUpMenu) {
    PrefsDesk desk([](DefaultsStore& s, TempHome&) {
        Set(s, key::ShowTrashOnDesk, 1);
        Set(s, key::RightMenu, 1);
    });
    ASSERT_TRUE(desk.tk.MenuExists(TrashPopupMenu));
    // The menu item toggles the can, so choosing it here hides the one that the preset had shown.
    ASSERT_TRUE(desk.tk.ChooseMenuItem(MenuShowDesktopTrash));
    desk.DispatchQueued();
    ASSERT_FALSE(desk.tk.WindowExists(DesktopTrashWindow));
    desk.Open();
    // The check box is disabled with the can hidden; its event still comes from the program.
    desk.tk.PostEvent(kind::kControl, PreferencesWindow, RightClickCheck);
    desk.DispatchQueued();
    // The event does its storing even though the can is not there; only the removal of the menu
    // depends on the can.
    EXPECT_EQ(desk.Stored(key::RightMenu), 0);
    EXPECT_TRUE(desk.tk.MenuExists(TrashPopupMenu));
}

// Opening the window and ticking the box use different rules for Play. Opening wants the file to
// exist, while ticking wants only a path that is not empty, so a deleted file leaves Play disabled
// first and enabled afterwards.
TEST(PreferencesControls, CustomSoundOnWithADeletedFileEnablesPlay) {
    PrefsDesk desk([](DefaultsStore& s, TempHome& h) {
        Set(s, key::ShowTrashOnDesk, 1);
        s.SetString(key::SfxAppName, h.path() + "Music/gone.aiff");
    });
    desk.Open();
    EXPECT_FALSE(desk.Control(PlaySoundButton).enabled);
    desk.Click(CustomSoundCheck);
    EXPECT_EQ(desk.Stored(key::CustomSound), 1);
    EXPECT_TRUE(desk.Control(SelectSoundButton).enabled);
    EXPECT_TRUE(desk.Control(PlaySoundButton).enabled) << "only emptiness is looked at here";
    // Switching the sound off disables both buttons, whatever the path is.
    desk.Click(CustomSoundCheck);
    EXPECT_EQ(desk.Stored(key::CustomSound), 0);
    EXPECT_FALSE(desk.Control(SelectSoundButton).enabled);
    EXPECT_FALSE(desk.Control(PlaySoundButton).enabled);
}

TEST(PreferencesControls, PlayPlaysTheChosenFile) {
    PrefsDesk desk([](DefaultsStore& s, TempHome& h) {
        Set(s, key::ShowTrashOnDesk, 1);
        Set(s, key::CustomSound, 1);
        // The content need not be playable, since the headless toolkit only records which file it
        // was asked to play.
        s.SetString(key::SfxAppName, h.Write("Music/ding.aiff", "FORM"));
    });
    desk.Open();
    desk.Click(PlaySoundButton);
    // ASSERT guards the index on the next line and also shows that one click plays the file once.
    ASSERT_EQ(desk.tk.sounds().size(), 1u);
    EXPECT_EQ(desk.tk.sounds()[0].file, desk.home.path() + "Music/ding.aiff");
}

TEST(PreferencesControls, HelpIconsAndTheSoundLabelChangeNothing) {
    PrefsDesk desk([](DefaultsStore& s, TempHome&) { Set(s, key::ShowTrashOnDesk, 1); });
    desk.Open();
    // The whole file is compared as text, so a changed value in any key would show, not only in
    // the keys these controls belong to.
    const std::string before = desk.home.Read(kPreferencesFile);
    for (int control : {OnTopHelpIcon, ConfirmHelpIcon, RightClickHelpIcon, CountsHelpIcon}) {
        desk.Click(control);
    }
    // A label is not something to click, so its event is posted directly; the handler has to let
    // it pass without an effect.
    desk.tk.PostEvent(kind::kControl, PreferencesWindow, SoundNameLabel);
    desk.DispatchQueued();
    EXPECT_EQ(desk.home.Read(kPreferencesFile), before);
    EXPECT_TRUE(desk.tk.boxes().empty());
    EXPECT_TRUE(desk.tk.sounds().empty());
}

// The window stays open throughout. Its controls must follow a change made from the status menu,
// in both directions, and not only what they were given at opening.
TEST(PreferencesControls, ShowingAndHidingTheCanWhileOpenFollowsInTheControls) {
    PrefsDesk desk;
    desk.Open();
    ASSERT_FALSE(desk.Control(StyleCombo).enabled);
    ASSERT_TRUE(desk.tk.ChooseMenuItem(MenuShowDesktopTrash));
    desk.DispatchQueued();
    EXPECT_TRUE(desk.Control(StyleCombo).enabled);
    EXPECT_TRUE(desk.Control(SizeCombo).enabled);
    ASSERT_TRUE(desk.tk.ChooseMenuItem(MenuShowDesktopTrash));
    desk.DispatchQueued();
    EXPECT_FALSE(desk.Control(StyleCombo).enabled);
}

// ---- The keyboard ----------------------------------------------------------------------------

KeyPress Key(std::string_view key, unsigned modifiers = 0) {
    // The key is named by the text or symbol the fields show, such as "E", "F5" or "⎋", and the
    // modifiers are one set of bits, so several are joined with |.
    return {std::string(key), modifiers};
}

// These are the names of the keys on the keyboard; the constants behind them carry the names of
// the symbols shown, so Super appears as ⌘ and Alt as ⌥.
constexpr unsigned kCtrl = hotkey_modifier::kControl;
constexpr unsigned kAlt = hotkey_modifier::kOption;
constexpr unsigned kShift = hotkey_modifier::kShift;
constexpr unsigned kSuper = hotkey_modifier::kCommand;

// Every control that takes the focus enabled: the can shown, auto-empty on (the interval list)
// with the confirmation off (its box), a custom sound that is there (Play).
void EverythingEnabled(DefaultsStore& s, TempHome& h) {
    Set(s, key::ShowTrashOnDesk, 1);
    Set(s, key::AutoEmptyTrash, 1);
    // With both on, the confirmation box would be disabled at opening and Tab would pass it by, so
    // the order expected by the keyboard test would not hold.
    Set(s, key::ConfirmEmpty, 0);
    Set(s, key::CustomSound, 1);
    // Play is enabled at opening only if this file exists, which is why it is written and not just
    // named.
    s.SetString(key::SfxAppName, h.Write("Music/drop.wav", "RIFF"));
}

TEST(ShortcutFieldKeys, EachPressAndWhatTheFieldEndsWith) {
    PrefsDesk desk([](DefaultsStore& s, TempHome&) { s.SetString(key::ShortKey2, "⌘Z"); });
    desk.Open();
    // The presses go to the field one after the other; text, focus and refusal are then compared
    // as they stand after the last one.
    struct Case {
        const char* what;
        std::vector<KeyPress> presses;
        const char* text;  // the field's text afterwards
        int focus;         // the control with the focus afterwards
        bool refused;      // the field says why it kept its text
    };
    const int field = InspectShortcutField;
    // A shortcut needs Ctrl, Alt or Super, except that function keys also count bare or with
    // Shift. Plain Tab moves on, Escape brings back the earlier text, and Backspace and Delete
    // clear it, but with Ctrl held Tab and Escape are recorded like other keys. The symbols come
    // out as ⌃⌥⇧⌘: Alt+Shift+T gives "⌥⇧T". A key that is taken also clears the refusal left by
    // the one before it.
    const Case cases[] = {
        {"Tab", {Key("Tab")}, "⌘Z", DeskShortcutField, false},
        {"Shift+Tab", {Key("Tab", kShift)}, "⌘Z", EmptyShortcutField, false},
        {"Escape after typing", {Key("E", kCtrl), Key("⎋")}, "⌘Z", field, false},
        {"Backspace", {Key("⌫")}, "", field, false},
        {"Delete", {Key("⌦")}, "", field, false},
        {"bare letter", {Key("E")}, "⌘Z", field, true},
        {"digit", {Key("5")}, "⌘Z", field, true},
        {"Space", {Key("Space")}, "⌘Z", field, true},
        {"Return", {Key("↩")}, "⌘Z", field, true},
        {"arrow", {Key("←")}, "⌘Z", field, true},
        {"Shift+letter", {Key("E", kShift)}, "⌘Z", field, true},
        {"a key with no text", {Key("", kSuper)}, "⌘Z", field, true},
        {"F5", {Key("F5")}, "F5", field, false},
        {"Shift+F5", {Key("F5", kShift)}, "⇧F5", field, false},
        {"F13", {Key("F13")}, "F13", field, false},
        {"Ctrl+E", {Key("E", kCtrl)}, "⌃E", field, false},
        {"Alt+Shift+T", {Key("T", kAlt | kShift)}, "⌥⇧T", field, false},
        {"Super+Space", {Key("Space", kSuper)}, "⌘Space", field, false},
        {"Ctrl+Tab", {Key("Tab", kCtrl)}, "⌃Tab", field, false},
        {"Ctrl+Escape", {Key("⎋", kCtrl)}, "⌃⎋", field, false},
        {"refused, then taken", {Key("E"), Key("E", kCtrl | kSuper)}, "⌃⌘E", field, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Into the field afresh, so Escape has "⌘Z" to go back to.
        ASSERT_TRUE(desk.tk.FocusControl(EmptyShortcutField));
        // Every row starts from "⌘Z". The text is set while the focus is elsewhere, so that
        // entering the field afterwards takes it as the text to return to.
        desk.tk.SetControlText(field, "⌘Z");
        ASSERT_TRUE(desk.tk.FocusControl(field));
        for (const KeyPress& press : c.presses) {
            ASSERT_TRUE(desk.tk.PressKey(PreferencesWindow, press));
        }
        EXPECT_EQ(desk.Control(field).text, c.text);
        EXPECT_EQ(desk.tk.FocusedControl(PreferencesWindow), c.focus);
        // The message is expected exactly where the field kept its text because the key was no
        // shortcut. Moving the focus or pressing Escape also leaves "⌘Z" but must not complain.
        EXPECT_EQ(desk.Control(field).refusal, c.refused ? kShortcutRefusal : "");
        EXPECT_TRUE(desk.tk.queue().empty()) << "a field posts nothing";
    }
    EXPECT_TRUE(desk.tk.WindowExists(PreferencesWindow));
}

TEST(PreferencesKeyboard, OpensWithNoFieldFocusedAndTabGoesThroughEveryControlTopToBottom) {
    PrefsDesk desk(EverythingEnabled);
    desk.Open();
    EXPECT_EQ(desk.tk.FocusedControl(PreferencesWindow), kNone);
    // A stray key at opening records nothing.
    ASSERT_TRUE(desk.tk.PressKey(PreferencesWindow, Key("E", kCtrl)));
    EXPECT_EQ(desk.Control(EmptyShortcutField).text, "");

    // The 18 controls that take the focus: the 25 of the layout without its seven labels.
    const std::vector<int> order = {EmptyShortcutField, InspectShortcutField,
                                    DeskShortcutField,  IntervalCombo,
                                    SizeCombo,          StyleCombo,
                                    OnTopCheck,         OnTopHelpIcon,
                                    ConfirmCheck,       ConfirmHelpIcon,
                                    RightClickCheck,    RightClickHelpIcon,
                                    CustomSoundCheck,   SelectSoundButton,
                                    PlaySoundButton,    CountsCheck,
                                    CountsHelpIcon,     LoginCheck};
    std::vector<int> forward;
    for (std::size_t i = 0; i < order.size(); ++i) {
        ASSERT_TRUE(desk.tk.PressKey(PreferencesWindow, Key("Tab")));
        forward.push_back(desk.tk.FocusedControl(PreferencesWindow));
    }
    EXPECT_EQ(forward, order);
    // One more Tab after the last control wraps round to the first. The backward run below relies
    // on this: from the first control, Shift+Tab goes to the last one, so the list comes out
    // exactly reversed.
    ASSERT_TRUE(desk.tk.PressKey(PreferencesWindow, Key("Tab")));
    EXPECT_EQ(desk.tk.FocusedControl(PreferencesWindow), order.front()) << "round again";
    std::vector<int> backward;
    for (std::size_t i = 0; i < order.size(); ++i) {
        ASSERT_TRUE(desk.tk.PressKey(PreferencesWindow, Key("Tab", kShift)));
        backward.push_back(desk.tk.FocusedControl(PreferencesWindow));
    }
    EXPECT_EQ(backward, std::vector<int>(order.rbegin(), order.rend()));
    EXPECT_TRUE(desk.tk.queue().empty()) << "moving the focus posts nothing";
}

// The keyboard has to lead to the same events as the mouse, so stored values are compared after a
// dispatch and not only what the controls show.
TEST(PreferencesKeyboard, SpaceTogglesACheckBoxAndTheArrowsMoveADropDown) {
    PrefsDesk desk(EverythingEnabled);
    desk.Open();
    ASSERT_TRUE(desk.tk.FocusControl(ConfirmCheck));
    ASSERT_TRUE(desk.tk.PressKey(PreferencesWindow, Key("Space")));
    desk.DispatchQueued();
    EXPECT_EQ(desk.Stored(key::ConfirmEmpty), 1);
    EXPECT_EQ(desk.Control(ConfirmCheck).state, 1);

    ASSERT_TRUE(desk.tk.FocusControl(SizeCombo));
    // Read from the control instead of written as a number, so the test does not depend on the
    // default size. From "Medium", index 1, the arrow leads to 2.
    const int size = desk.Control(SizeCombo).state;
    ASSERT_TRUE(desk.tk.PressKey(PreferencesWindow, Key("↓")));
    desk.DispatchQueued();
    EXPECT_EQ(desk.Stored(key::DeskTrashIconSize), size + 1);

    // A help icon takes Space as a click, which changes nothing.
    const std::string before = desk.home.Read(kPreferencesFile);
    ASSERT_TRUE(desk.tk.FocusControl(CountsHelpIcon));
    ASSERT_TRUE(desk.tk.PressKey(PreferencesWindow, Key("Space")));
    desk.DispatchQueued();
    EXPECT_EQ(desk.home.Read(kPreferencesFile), before);
    EXPECT_TRUE(desk.tk.WindowExists(PreferencesWindow));
}

// Escape has two meanings by focus. In a shortcut field it undoes the typing and the window stays
// open; on another control it closes the window, and that close stores the fields just as the
// close button does.
TEST(PreferencesKeyboard, EscapeInAFieldUndoesItsTypingAndElsewhereClosesLikeTheCloseButton) {
    PrefsDesk desk([](DefaultsStore& s, TempHome&) { s.SetString(key::ShortKey1, "⌘E"); });
    desk.Open();
    ASSERT_TRUE(desk.tk.TypeShortcut(EmptyShortcutField, "⌘R"));
    ASSERT_TRUE(desk.tk.PressKey(PreferencesWindow, Key("⎋")));
    desk.DispatchQueued();
    EXPECT_TRUE(desk.tk.WindowExists(PreferencesWindow)) << "the field took its Escape";
    EXPECT_EQ(desk.Control(EmptyShortcutField).text, "⌘E");

    // The field still has the focus after its Escape, so this records "⌘R" once more, this time to
    // be kept.
    ASSERT_TRUE(desk.tk.PressKey(PreferencesWindow, Key("R", kSuper)));
    // Back round to the last control, Start at Login, which leaves Escape to the window.
    ASSERT_TRUE(desk.tk.PressKey(PreferencesWindow, Key("Tab", kShift)));
    ASSERT_EQ(desk.tk.FocusedControl(PreferencesWindow), LoginCheck);
    ASSERT_TRUE(desk.tk.PressKey(PreferencesWindow, Key("⎋")));
    desk.DispatchQueued();
    EXPECT_FALSE(desk.tk.WindowExists(PreferencesWindow));
    EXPECT_FALSE(desk.tk.FontExists(PreferencesFont));
    // The value typed last is stored and not the one Escape had restored, and the menu, the hot
    // key and the tooltip follow it.
    EXPECT_EQ(desk.StoredText(key::ShortKey1), "⌘R");
    EXPECT_EQ(desk.Item(MenuEmptyTrash)->key.key, "r");
    EXPECT_TRUE(desk.tk.hotkeys().Press(*KeyCodeOf("R"), kSuper));
    EXPECT_NE(StatusTooltipText(*desk.app).find("⌘R will Empty"), std::string::npos);
}

// A close event can arrive after the window is gone, when its fields have no text left to give. It
// must not store that as cleared shortcuts or release the hot keys.
TEST(ClosePreferences, ASecondCloseAfterTheFirstStoresNothingAndKeepsTheHotKeys) {
    PrefsDesk desk([](DefaultsStore& s, TempHome&) {
        s.SetString(key::ShortKey1, "⌘E");
        s.SetString(key::ShortKey3, "⇧⌘D");
    });
    desk.Open();
    // Two presses of the close button before the loop takes either.
    ASSERT_TRUE(desk.tk.PressCloseButton(PreferencesWindow));
    // Posted directly, since the second event has to stand in the queue behind the first before
    // either is dispatched.
    desk.tk.PostEvent(kind::kCloseWindow, PreferencesWindow);
    desk.DispatchQueued();
    // A third close arrives on its own, after the window has gone and the queue was emptied.
    desk.tk.PostEvent(kind::kCloseWindow, PreferencesWindow);
    desk.DispatchQueued();
    EXPECT_EQ(desk.StoredText(key::ShortKey1), "⌘E");
    EXPECT_EQ(desk.StoredText(key::ShortKey3), "⇧⌘D");
    EXPECT_EQ(desk.app->state.ShortKey1, "⌘E");
    EXPECT_EQ(desk.Item(MenuEmptyTrash)->key.key, "e");
    // Both hot keys are tried as well as read back, because a late close could leave the stored
    // text alone and still drop the grabs.
    EXPECT_TRUE(desk.tk.hotkeys().Press(*KeyCodeOf("E"), kSuper));
    EXPECT_TRUE(desk.tk.hotkeys().Press(*KeyCodeOf("D"), kShift | kSuper));
}

// What an older version or a hand edit left: never grabbed from every program, and named nowhere
// as a key, at start-up and after the preferences close untouched.
TEST(StoredShortcuts, ABareKeyIsNeitherRegisteredNorShownAsAKey) {
    // Three shortcuts without Ctrl, Alt or Super: a bare letter, a letter with Shift, and Return.
    // The fields refuse such keys, so they are written straight into the preferences file.
    PrefsDesk desk([](DefaultsStore& s, TempHome&) {
        s.SetString(key::ShortKey1, "E");
        s.SetString(key::ShortKey2, "⇧E");
        s.SetString(key::ShortKey3, "↩");
    });
    // The first turn looks at the state after start-up. The second opens and closes the window
    // first, because closing registers the shortcuts again and could let these in.
    for (bool after_close : {false, true}) {
        SCOPED_TRACE(after_close);
        if (after_close) {
            desk.Open();
            desk.Close();
        }
        // The grabs themselves are looked at, since a bare "E" taken from every program would make
        // the letter impossible to type.
        EXPECT_TRUE(desk.tk.hotkeys().grabs().empty());
        for (int item : {MenuEmptyTrash, MenuInspectTrash, MenuShowDesktopTrash}) {
            EXPECT_TRUE(desk.Item(item)->key.key.empty()) << "item " << item;
        }
        const std::string tooltip = StatusTooltipText(*desk.app);
        // These words stand only in the tooltip's shortcut lines, so none of them may appear,
        // whatever else the text says.
        for (const char* action : {"will Empty", "will Inspect", "will toggle"}) {
            EXPECT_EQ(tooltip.find(action), std::string::npos) << tooltip;
        }
    }
    EXPECT_EQ(desk.StoredText(key::ShortKey2), "⇧E") << "kept as it was, only not used";
}

}  // namespace
}  // namespace kelvary::testing
