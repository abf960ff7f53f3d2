// The preferences window on the headless desktop, with the program started as it starts for a
// user (real preferences file, real Trash in a private home): what the window shows at opening,
// and what each control does at once, or, for the shortcut fields, when the window closes.

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/loop.h"
#include "app/startup.h"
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

namespace kelvary::testing {
namespace {

using headless::ControlKind;
using headless::ControlRecord;

// The program started on a headless desktop (one 1920 × 1080 screen, the mouse on it) with a
// preferences file that holds the first-run defaults, the welcome alert already declined, and
// what `preset` writes over them.
struct PrefsDesk {
    explicit PrefsDesk(const std::function<void(DefaultsStore&, TempHome&)>& preset = {})
        : tk(home.paths()) {
        tk.SetFailureHandler([](const std::string& message) { ADD_FAILURE() << message; });
        tk.SetScreens({{0, 0, 1920, 1080}});
        tk.SetMousePosition({100, 100});
        {
            DefaultsStore store(home.path() + kPreferencesFile);
            AppState first;
            ApplyFirstRunDefaults(store, first);
            store.SetInteger(key::NoWelcome, 1);
            if (preset) preset(store, home);
            EXPECT_TRUE(store.Synchronize().ok());
        }
        app = std::make_unique<App>(tk, PrivateTrashEnvironment(home));
        EXPECT_EQ(Startup(*app), StartupOutcome::kReady);
        DispatchQueued();
    }

    void DispatchQueued() {
        while (!tk.queue().empty()) {
            const auto event = tk.WaitForEvent();
            ASSERT_TRUE(event.has_value());
            (void)DispatchEvent(*app, *event);
        }
    }

    void Open() {
        ASSERT_TRUE(tk.ChooseMenuItem(MenuPreferences));
        DispatchQueued();
        ASSERT_TRUE(tk.WindowExists(PreferencesWindow));
    }
    void Close() {
        ASSERT_TRUE(tk.PressCloseButton(PreferencesWindow));
        DispatchQueued();
    }
    void Click(int control) {
        ASSERT_TRUE(tk.ClickControl(control)) << "control " << control;
        DispatchQueued();
    }
    void Select(int control, int index) {
        ASSERT_TRUE(tk.SelectDropDownItem(control, index)) << "control " << control;
        DispatchQueued();
    }

    const ControlRecord& Control(int n) const {
        static const ControlRecord kMissing;
        const ControlRecord* c = tk.FindControl(n);
        EXPECT_NE(c, nullptr) << "no control " << n;
        return c != nullptr ? *c : kMissing;
    }
    std::int64_t Stored(std::string_view key) {
        DefaultsStore fresh(home.path() + kPreferencesFile);
        return fresh.IntegerForKey(key);
    }
    std::string StoredText(std::string_view key) {
        DefaultsStore fresh(home.path() + kPreferencesFile);
        return ReadStringSetting(fresh, key);
    }
    const headless::MenuEntry* Item(int id) const { return tk.FindMenuItem(id); }

    TempHome home;
    HeadlessToolkit tk;
    std::unique_ptr<App> app;
};

void Set(DefaultsStore& store, std::string_view key, std::int64_t value) {
    store.SetInteger(key, value);
}

// ---- Opening ---------------------------------------------------------------------------------

TEST(OpenPreferences, EveryControlAtItsPlaceWithItsTexts) {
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
    EXPECT_FALSE(desk.Item(MenuPreferences)->enabled);
    const auto* font = desk.tk.FindFont(PreferencesFont);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->size, 12);
    EXPECT_FALSE(font->bold);

    const std::vector<PreferencesRow>& rows = PreferencesLayout();
    const std::vector<int> made = desk.tk.ControlsOf(PreferencesWindow);
    EXPECT_EQ(made.size(), rows.size());
    for (const PreferencesRow& row : rows) {
        SCOPED_TRACE(row.text.empty() ? std::to_string(row.n) : row.text);
        const ControlRecord* c = nullptr;
        if (row.n != kAnyNumber) {
            c = desk.tk.FindControl(row.n);
        } else {
            for (int n : made) {
                const ControlRecord* label = desk.tk.FindControl(n);
                if (label->kind == ControlKind::kTextLabel && label->text == row.text) c = label;
            }
        }
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->window, PreferencesWindow);
        EXPECT_EQ(c->kind, row.kind);
        EXPECT_EQ(c->frame, row.frame);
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
    EXPECT_EQ(desk.Control(IntervalCombo).items,
              (std::vector<std::string>{"30 minutes", "1 hour", "2 hours", "4 hours", "8 hours",
                                        "12 hours", "24 hours"}));
    EXPECT_EQ(desk.Control(SizeCombo).items,
              (std::vector<std::string>{"Small", "Medium", "Large", "Very Large", "Very Small"}));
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
    EXPECT_EQ(desk.Control(IntervalCombo).state, 1) << "1 hour";
    EXPECT_FALSE(desk.Control(IntervalCombo).enabled);
    EXPECT_EQ(desk.Control(SizeCombo).state, 1) << "Medium";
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
    struct Case {
        const char* what;
        std::function<void(DefaultsStore&, TempHome&)> preset;
        std::function<void(PrefsDesk&)> check;
    };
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
             EXPECT_EQ(d.Control(SoundNameLabel).text, "Sound file not found!");
             EXPECT_FALSE(d.Control(PlaySoundButton).enabled);
             EXPECT_TRUE(d.Control(SelectSoundButton).enabled);
             EXPECT_EQ(d.Control(CustomSoundCheck).state, 1);
         }},
        {"a sound file that is there",
         [](DefaultsStore& s, TempHome& h) {
             Set(s, key::ShowTrashOnDesk, 1);
             Set(s, key::CustomSound, 1);
             s.SetString(key::SfxAppName, h.Write("Music/ding.aiff", "FORM"));
         },
         [](PrefsDesk& d) {
             EXPECT_EQ(d.Control(SoundNameLabel).text, "ding.aiff");
             EXPECT_TRUE(d.Control(PlaySoundButton).enabled);
         }},
        {"the can hidden and the custom sound on",
         [](DefaultsStore& s, TempHome&) { Set(s, key::CustomSound, 1); },
         [](PrefsDesk& d) {
             EXPECT_FALSE(d.Control(CustomSoundCheck).enabled);
             EXPECT_TRUE(d.Control(SelectSoundButton).enabled);
         }},
        {"auto-empty and confirmation both on",
         [](DefaultsStore& s, TempHome&) {
             Set(s, key::AutoEmptyTrash, 1);
             Set(s, key::ConfirmEmpty, 1);
         },
         [](PrefsDesk& d) {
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
             Set(s, key::DeskTrashIconSize, 7);
             Set(s, key::StickyTrashWin, 2);
             Set(s, key::CountColor, 5);
         },
         [](PrefsDesk& d) {
             EXPECT_EQ(d.Control(SizeCombo).state, -1);
             EXPECT_EQ(d.Control(OnTopCheck).state, 0);
             EXPECT_EQ(d.Control(CountsCheck).state, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PrefsDesk desk(c.preset);
        desk.Open();
        c.check(desk);
    }
}

TEST(OpenPreferences, OnADarkDesktopTheSoundNameIsADarkerGrey) {
    PrefsDesk desk;
    desk.tk.SimulateAppearanceChange(true);
    desk.DispatchQueued();
    desk.Open();
    EXPECT_EQ(desk.Control(SoundNameLabel).text_color, 0x999999u);
}

TEST(OpenPreferences, CentredOnTheScreenUnderTheMouse) {
    PrefsDesk desk;
    desk.tk.SetScreens({{0, 0, 1920, 1080}, {1920, 0, 1281, 1025}});
    desk.tk.SetMousePosition({2500, 300});
    desk.Open();
    // 1281 / 2 + 1920 − 320 / 2 and 1025 / 2 + 0 − 510 / 2, each half truncated.
    EXPECT_EQ(desk.tk.FindWindow(PreferencesWindow)->frame, (Rect{2400, 257, 320, 510}));
}

TEST(OpenPreferences, OpenedAgainFromTheApplicationMenuItIsBuiltFromTheStoredSettings) {
    PrefsDesk desk;
    desk.Open();
    ASSERT_TRUE(desk.tk.TypeShortcut(EmptyShortcutField, "⌘R"));
    ASSERT_TRUE(desk.tk.ChooseApplicationMenuCommand(AppMenuPreferences));
    desk.DispatchQueued();
    EXPECT_EQ(desk.Control(EmptyShortcutField).text, "") << "what was typed is lost";
    EXPECT_EQ(desk.tk.ControlsOf(PreferencesWindow).size(), 25u);
    EXPECT_EQ(desk.StoredText(key::ShortKey1), "");
}

// ---- Closing: the shortcut fields ------------------------------------------------------------

TEST(ClosePreferences, ANewEmptyShortcutReplacesTheOld) {
    PrefsDesk desk([](DefaultsStore& s, TempHome& h) {
        s.SetString(key::ShortKey1, "⌘E");
        (void)h.Write("Documents/x.txt", "x");
    });
    const int e = *KeyCodeOf("E");
    const int r = *KeyCodeOf("R");
    desk.Open();
    ASSERT_TRUE(desk.tk.TypeShortcut(EmptyShortcutField, "⌘R"));
    desk.Close();

    EXPECT_FALSE(desk.tk.WindowExists(PreferencesWindow));
    EXPECT_TRUE(desk.Item(MenuPreferences)->enabled);
    EXPECT_FALSE(desk.tk.FontExists(PreferencesFont));
    EXPECT_FALSE(desk.tk.ImageExists(HelpIconImage));
    EXPECT_EQ(desk.StoredText(key::ShortKey1), "⌘R");
    EXPECT_EQ(desk.app->state.ShortKey1, "⌘R");
    EXPECT_EQ(desk.Item(MenuEmptyTrash)->key.key, "r");
    EXPECT_TRUE(desk.Item(MenuEmptyTrash)->key.command);
    EXPECT_FALSE(desk.tk.hotkeys().Press(e, hotkey_modifier::kCommand)) << "the old one is gone";
    EXPECT_TRUE(desk.tk.hotkeys().Press(r, hotkey_modifier::kCommand));
    const std::size_t before = desk.tk.handed_out_events().size();
    desk.DispatchQueued();
    ASSERT_GT(desk.tk.handed_out_events().size(), before);
    EXPECT_EQ(desk.tk.handed_out_events()[before].kind, EventHotkeyEmpty);
}

TEST(ClosePreferences, AClearedFieldRemovesTheHotKeyAndItsLabels) {
    PrefsDesk desk([](DefaultsStore& s, TempHome&) {
        s.SetString(key::ShortKey2, "⌃⌥I");
        Set(s, key::ShowTrashOnDesk, 0);
    });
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
    EXPECT_TRUE(desk.tk.hotkeys().Press(*KeyCodeOf("D"),
                                        hotkey_modifier::kShift + hotkey_modifier::kCommand));
    EXPECT_EQ(desk.StoredText(key::ShortKey1), "⌘E");
}

// ---- The other controls ----------------------------------------------------------------------

TEST(PreferencesControls, FourHoursRestartsTheTimerAndNamesItInTheTooltip) {
    PrefsDesk desk([](DefaultsStore& s, TempHome&) { Set(s, key::AutoEmptyTrash, 1); });
    desk.Open();
    desk.Select(IntervalCombo, 3);
    EXPECT_EQ(desk.Stored(key::RefreshInterval), 240);
    bool found = false;
    for (const auto& timer : desk.tk.ActiveTimers()) {
        if (timer.window == EventHostWindow && timer.timer == AutoEmptyTimer) {
            found = true;
            EXPECT_EQ(timer.period_ms, 14'400'000);
        }
    }
    EXPECT_TRUE(found) << "no auto-empty timer";
    EXPECT_NE(StatusTooltipText(*desk.app).find("4 hours"), std::string::npos);
}

TEST(PreferencesControls, SizeAndStyleRebuildTheCanAndAreStored) {
    PrefsDesk desk([](DefaultsStore& s, TempHome&) {
        Set(s, key::ShowTrashOnDesk, 1);
        Set(s, key::DeskTrashIconStyle, 1);
    });
    desk.Open();
    desk.Select(SizeCombo, 4);
    EXPECT_EQ(desk.Stored(key::DeskTrashIconSize), 4);
    EXPECT_EQ(desk.tk.FindWindow(DesktopTrashWindow)->frame.width, 64);

    desk.Select(StyleCombo, 5);
    EXPECT_EQ(desk.Stored(key::DeskTrashIconStyle), 5);
    EXPECT_EQ(desk.app->state.DeskTrashIconStyle, 5);
    EXPECT_EQ(desk.tk.FindWindow(DesktopTrashWindow)->frame.width, 64);
}

TEST(PreferencesControls, CheckBoxesFlipStoreAndApply) {
    PrefsDesk desk([](DefaultsStore& s, TempHome&) { Set(s, key::ShowTrashOnDesk, 1); });
    desk.Open();
    desk.Click(OnTopCheck);
    EXPECT_EQ(desk.Stored(key::StickyTrashWin), 1);
    EXPECT_TRUE(desk.tk.FindWindow(DesktopTrashWindow)->on_top);
    desk.Click(ConfirmCheck);
    EXPECT_EQ(desk.Stored(key::ConfirmEmpty), 1);
    desk.Click(CountsCheck);
    EXPECT_EQ(desk.Stored(key::CountColor), 1);
    EXPECT_EQ(desk.Control(CountsCheck).state, 1);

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

TEST(PreferencesControls, RightClickOffWithTheCanHiddenKeepsThePopUpMenu) {
    PrefsDesk desk([](DefaultsStore& s, TempHome&) {
        Set(s, key::ShowTrashOnDesk, 1);
        Set(s, key::RightMenu, 1);
    });
    ASSERT_TRUE(desk.tk.MenuExists(TrashPopupMenu));
    ASSERT_TRUE(desk.tk.ChooseMenuItem(MenuShowDesktopTrash));
    desk.DispatchQueued();
    ASSERT_FALSE(desk.tk.WindowExists(DesktopTrashWindow));
    desk.Open();
    // The check box is disabled with the can hidden; its event still comes from the program.
    desk.tk.PostEvent(kind::kControl, PreferencesWindow, RightClickCheck);
    desk.DispatchQueued();
    EXPECT_EQ(desk.Stored(key::RightMenu), 0);
    EXPECT_TRUE(desk.tk.MenuExists(TrashPopupMenu));
}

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
    desk.Click(CustomSoundCheck);
    EXPECT_EQ(desk.Stored(key::CustomSound), 0);
    EXPECT_FALSE(desk.Control(SelectSoundButton).enabled);
    EXPECT_FALSE(desk.Control(PlaySoundButton).enabled);
}

TEST(PreferencesControls, PlayPlaysTheChosenFile) {
    PrefsDesk desk([](DefaultsStore& s, TempHome& h) {
        Set(s, key::ShowTrashOnDesk, 1);
        Set(s, key::CustomSound, 1);
        s.SetString(key::SfxAppName, h.Write("Music/ding.aiff", "FORM"));
    });
    desk.Open();
    desk.Click(PlaySoundButton);
    ASSERT_EQ(desk.tk.sounds().size(), 1u);
    EXPECT_EQ(desk.tk.sounds()[0].file, desk.home.path() + "Music/ding.aiff");
}

TEST(PreferencesControls, HelpIconsAndTheSoundLabelChangeNothing) {
    PrefsDesk desk([](DefaultsStore& s, TempHome&) { Set(s, key::ShowTrashOnDesk, 1); });
    desk.Open();
    const std::string before = desk.home.Read(kPreferencesFile);
    for (int control : {OnTopHelpIcon, ConfirmHelpIcon, RightClickHelpIcon, CountsHelpIcon}) {
        desk.Click(control);
    }
    desk.tk.PostEvent(kind::kControl, PreferencesWindow, SoundNameLabel);
    desk.DispatchQueued();
    EXPECT_EQ(desk.home.Read(kPreferencesFile), before);
    EXPECT_TRUE(desk.tk.boxes().empty());
    EXPECT_TRUE(desk.tk.sounds().empty());
}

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

}  // namespace
}  // namespace kelvary::testing
