// Who may take the keyboard and raise the can. The program started as for a user, on a headless
// desktop where another program holds the keyboard: only what the user did to Kelvary itself (its
// menu, a drop on the can) takes the keyboard or raises the can; hot keys, timers, recounts, the
// appearance, a wake and the preferences' changes leave both where they were and draw the can
// again in its own window.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/started_app.h"
#include "core/ids.h"
#include "defaults/defaults_store.h"
#include "settings/keys.h"
#include "settings/settings.h"
#include "support/private_trash.h"
#include "support/temp_home.h"
#include "toolkit/headless/headless_toolkit.h"

namespace kelvary::testing {
namespace {

// The program started with the can shown, on the normal level, counts on, no question before an
// empty, and two items in the Trash.
struct FocusDesk : StartedApp {
    explicit FocusDesk(int shown = 1)
        : StartedApp(
              [shown](DefaultsStore& store, TempHome&) {
                  store.SetInteger(key::ShowTrashOnDesk, shown);
                  store.SetInteger(key::StickyTrashWin, 0);
                  store.SetInteger(key::CountColor, 1);
                  store.SetInteger(key::ConfirmEmpty, 0);
                  store.SetInteger(key::DeskTrashIconSize, 0);
              },
              [](App& started, TempHome& own_home) {
                  for (const char* name : {"first", "second"}) {
                      ASSERT_TRUE(started.trash.Put(own_home.Write(name, "x")).ok());
                  }
              }) {}

    void Dispatch(int kind, int object = kNone) {
        (void)DispatchEvent(
            *app, MakeEvent(kind, kind == kind::kTimer ? EventHostWindow : kNone, object));
        DispatchQueued();
    }
    void Trash(int n) {
        for (int i = 0; i < n; ++i) {
            const std::string path = home.Write("f" + std::to_string(serial++), "x");
            ASSERT_TRUE(app->trash.Put(path).ok());
        }
    }
    const headless::WindowRecord* Can() const { return tk.FindWindow(DesktopTrashWindow); }

    int serial = 0;
};

// What a step did to the keyboard and the stacking, measured against the moment before it.
struct Before {
    explicit Before(const FocusDesk& desk)
        : key(desk.tk.KeyWindow()),
          fronts(desk.tk.front_requests()),
          opening(desk.Can() ? desk.Can()->opening : 0),
          raises(desk.Can() ? desk.Can()->raises : 0) {}
    int key;
    int fronts;
    int opening;
    int raises;
};

struct Row {
    const char* what;
    int shown;  // ShowTrashOnDesk at start-up
    std::function<void(FocusDesk&)> prepare;
    std::function<void(FocusDesk&)> act;
    bool takes_focus;
};

void OpenPreferences(FocusDesk& d) {
    ASSERT_TRUE(d.tk.ChooseMenuItem(MenuPreferences));
    d.DispatchQueued();
    ASSERT_EQ(d.tk.KeyWindow(), PreferencesWindow);
}

void Select(FocusDesk& d, int control, int index) {
    ASSERT_TRUE(d.tk.SelectDropDownItem(control, index));
    d.DispatchQueued();
}

void Click(FocusDesk& d, int control) {
    ASSERT_TRUE(d.tk.ClickControl(control));
    d.DispatchQueued();
}

TEST(Focus, OnlyWhatTheUserDidToKelvaryTakesTheKeyboardOrRaisesTheCan) {
    const auto nothing = [](FocusDesk&) {};
    const std::vector<Row> rows = {
        {"Empty hot key", 1, nothing, [](FocusDesk& d) { d.Dispatch(EventHotkeyEmpty); }, false},
        {"Inspect hot key", 1, nothing, [](FocusDesk& d) { d.Dispatch(EventHotkeyInspect); },
         false},
        {"Show/Hide hot key, showing", 0, nothing,
         [](FocusDesk& d) { d.Dispatch(EventHotkeyToggleDesk); }, false},
        {"auto-empty tick", 1, nothing,
         [](FocusDesk& d) { d.Dispatch(kind::kTimer, AutoEmptyTimer); }, false},
        {"recount after a drop", 1, nothing,
         [](FocusDesk& d) {
             d.Trash(1);
             d.Dispatch(EventRecount);
         },
         false},
        {"live view recount, empty to full", 1,
         [](FocusDesk& d) {
             ASSERT_TRUE(d.app->trash.Empty().failures.empty());
             d.Dispatch(EventTrashChangeRecount);
         },
         [](FocusDesk& d) {
             d.Trash(1);
             d.Dispatch(EventTrashChangeRecount);
         },
         false},
        {"appearance change", 1, nothing,
         [](FocusDesk& d) {
             ASSERT_TRUE(d.tk.SimulateAppearanceChange(true));
             d.DispatchQueued();
         },
         false},
        {"wake", 1, nothing, [](FocusDesk& d) { d.Dispatch(EventDidWake); }, false},
        {"preferences: size", 1, OpenPreferences, [](FocusDesk& d) { Select(d, SizeCombo, 2); },
         false},
        {"preferences: style", 1, OpenPreferences, [](FocusDesk& d) { Select(d, StyleCombo, 3); },
         false},
        {"preferences: on top", 1, OpenPreferences, [](FocusDesk& d) { Click(d, OnTopCheck); },
         false},
        {"preferences: counts", 1, OpenPreferences, [](FocusDesk& d) { Click(d, CountsCheck); },
         false},
        {"preferences closed", 1, OpenPreferences,
         [](FocusDesk& d) {
             ASSERT_TRUE(d.tk.PressCloseButton(PreferencesWindow));
             d.DispatchQueued();
         },
         false},
        {"status menu: Show Desktop Trash", 0, nothing,
         [](FocusDesk& d) {
             ASSERT_TRUE(d.tk.ChooseMenuItem(MenuShowDesktopTrash));
             d.DispatchQueued();
         },
         true},
        {"drop on the can", 1, nothing,
         [](FocusDesk& d) {
             ASSERT_TRUE(d.tk.DropFiles(DesktopTrashWindow, {d.home.Write("dropped", "x")}));
             d.DispatchQueued();
         },
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        FocusDesk desk(row.shown);
        // Start-up shows the can without taking the keyboard from the user's program.
        EXPECT_EQ(desk.tk.KeyWindow(), kNone);
        EXPECT_EQ(desk.tk.front_requests(), 0);
        if (row.shown == 1) {
            ASSERT_NE(desk.Can(), nullptr);
            EXPECT_EQ(desk.Can()->raises, 0);
        }
        row.prepare(desk);
        const Before before(desk);
        row.act(desk);

        const auto* can = desk.Can();
        ASSERT_NE(can, nullptr);
        EXPECT_TRUE(can->visible);
        if (row.takes_focus) {
            EXPECT_EQ(desk.tk.KeyWindow(), DesktopTrashWindow);
            EXPECT_GT(can->raises, before.raises);
        } else {
            // A window that closed gives the keyboard back to the user's program, not the can.
            EXPECT_EQ(desk.tk.KeyWindow(), desk.tk.WindowExists(before.key) ? before.key : kNone);
            EXPECT_EQ(desk.tk.front_requests(), before.fronts);
            EXPECT_EQ(can->raises, row.shown == 1 ? before.raises : 0);
        }
        // A can that was shown is drawn again in its own window, never opened anew.
        if (row.shown == 1) {
            EXPECT_EQ(can->opening, before.opening);
        }
    }
}

// The question before an empty is the user's to answer, so it comes to the front; the can drawn
// again after the empty does not.
TEST(Focus, TheEmptyQuestionComesToTheFrontAndTheCanStaysWhereItWas) {
    FocusDesk desk;
    desk.app->state.ConfirmEmpty = 1;
    const Before before(desk);
    desk.tk.AnswerMessageBox(box_result::kYes);
    desk.Dispatch(EventHotkeyEmpty);
    ASSERT_EQ(desk.tk.boxes().size(), 1u);
    EXPECT_GT(desk.tk.front_requests(), before.fronts);
    EXPECT_EQ(desk.app->state.TrashIsFull, 0);
    EXPECT_EQ(desk.Can()->opening, before.opening);
    EXPECT_EQ(desk.Can()->raises, before.raises) << "the question comes up, not the can";
    EXPECT_EQ(desk.tk.KeyWindow(), before.key);
}

// Empty to full and back, as another program changes the Trash: the same window, and a badge
// only while there is a count to show.
TEST(Focus, EmptyAndFullChangeTheCanInPlaceWithTheBadgeRight) {
    FocusDesk desk;
    const int opening = desk.Can()->opening;
    ASSERT_TRUE(desk.tk.ControlExists(CountBadge));
    EXPECT_EQ(desk.tk.FindControl(CountBadge)->text, "2");
    EXPECT_EQ(desk.Can()->can_image, FullCanImage);

    ASSERT_TRUE(desk.app->trash.Empty().failures.empty());
    desk.Dispatch(EventTrashChangeRecount);
    EXPECT_EQ(desk.Can()->can_image, EmptyCanImage);
    EXPECT_FALSE(desk.tk.ImageExists(FullCanImage));
    EXPECT_FALSE(desk.tk.ControlExists(CountBadge)) << "no stale badge on an empty can";

    desk.Trash(3);
    desk.Dispatch(EventTrashChangeRecount);
    EXPECT_EQ(desk.Can()->can_image, FullCanImage);
    ASSERT_TRUE(desk.tk.ControlExists(CountBadge));
    EXPECT_EQ(desk.tk.FindControl(CountBadge)->text, "3");
    EXPECT_FALSE(desk.tk.FindControl(CountBadge)->hidden);

    // Counts switched off while full: the badge goes with them.
    OpenPreferences(desk);
    Click(desk, CountsCheck);
    EXPECT_FALSE(desk.tk.ControlExists(CountBadge));
    // A new size redraws at the new size in the same window.
    Select(desk, SizeCombo, 2);
    EXPECT_EQ(desk.Can()->frame.width, 160);
    EXPECT_EQ(desk.tk.ImageWidth(FullCanImage), 160);
    EXPECT_EQ(desk.Can()->opening, opening);

    // Hiding closes the window; showing again opens a new one.
    desk.Dispatch(EventHotkeyToggleDesk);
    EXPECT_EQ(desk.Can(), nullptr);
    desk.Dispatch(EventHotkeyToggleDesk);
    ASSERT_NE(desk.Can(), nullptr);
    EXPECT_NE(desk.Can()->opening, opening);
}

}  // namespace
}  // namespace kelvary::testing
