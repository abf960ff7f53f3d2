#include "trash/commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/ids.h"
#include "app/loop.h"
#include "support/temp_home.h"
#include "toolkit/headless/headless_toolkit.h"

namespace kelvary {
namespace {

using headless::BoxKind;

constexpr std::int64_t kMinute = 60000;

// An application on the headless desktop, in a private home with a real home trash.
struct TrashDesk {
    TrashDesk() : tk(home.paths()), app(tk) {
        tk.SetFailureHandler([](const std::string& message) { ADD_FAILURE() << message; });
        EXPECT_TRUE(tk.OpenWindow(EventHostWindow, 0, 0, 0, 0, "", window_flag::kInvisible));
    }

    // Puts n new files into the Trash.
    void Trash(int n) {
        for (int i = 0; i < n; ++i) {
            const std::string path = home.Write("f" + std::to_string(serial++), "x");
            ASSERT_TRUE(app.trash.Put(path).ok());
        }
    }

    std::uint64_t Items() {
        auto count = app.trash.Count();
        EXPECT_TRUE(count.ok()) << count.reason();
        return count.ok() ? count.value() : 0;
    }

    // Hands every queued event to the loop's dispatch, as the loop would.
    void DispatchQueued() {
        while (!tk.queue().empty()) {
            const auto event = tk.WaitForEvent();
            ASSERT_TRUE(event.has_value());
            (void)DispatchEvent(app, *event);
        }
    }

    testing::TempHome home;
    HeadlessToolkit tk;
    App app;
    int serial = 0;
};

TEST(EmptyTrash, EveryEntryPointEmptiesWithoutAQuestionWhenConfirmationIsOff) {
    const std::vector<Event> entry_points = {
        {kind::kMenu, kNone, MenuEmptyTrash, kNone, 0, {}},
        {kind::kMenu, kNone, PopupEmpty, kNone, 0, {}},
        {EventHotkeyEmpty, kNone, kNone, kNone, 0, {}},
    };
    for (const Event& event : entry_points) {
        TrashDesk desk;
        desk.Trash(2);
        EXPECT_EQ(DispatchEvent(desk.app, event), Dispatch::kHandled);
        EXPECT_EQ(desk.Items(), 0u) << "kind " << event.kind << " object " << event.object;
        EXPECT_TRUE(desk.tk.boxes().empty());
    }
}

TEST(EmptyTrash, ConfirmationDecidesAndOtherStoredValuesEmptyNothing) {
    struct Case {
        std::uint8_t confirm;
        std::optional<int> answer;  // the box's answer; none: no box may appear
        bool emptied;
    };
    const Case cases[] = {
        {1, box_result::kYes, true},
        {1, box_result::kNo, false},
        {2, std::nullopt, false},
        {255, std::nullopt, false},
    };
    for (const Case& c : cases) {
        TrashDesk desk;
        desk.Trash(3);
        desk.app.state.ConfirmEmpty = c.confirm;
        if (c.answer) desk.tk.AnswerMessageBox(*c.answer);

        EmptyTrashCommand(desk.app);

        EXPECT_EQ(desk.Items(), c.emptied ? 0u : 3u) << "ConfirmEmpty " << int{c.confirm};
        ASSERT_EQ(desk.tk.boxes().size(), c.answer ? 1u : 0u);
        if (c.answer) {
            const auto& box = desk.tk.boxes()[0];
            EXPECT_EQ(box.title, "Empty the Trash?");
            EXPECT_EQ(box.text,
                      "You are about to empty your Mac's Trash. This operation cannot be undone."
                      "\n\rDo you want to Continue?");
            EXPECT_EQ(box.flags, 17);
            EXPECT_EQ(box.icon, headless::BoxIcon::kCaution);
            EXPECT_EQ(box.buttons, (std::vector<std::string>{"Yes", "No"}));
            EXPECT_EQ(box.default_button, 0);
            EXPECT_GE(desk.tk.front_requests(), 1) << "the question comes to the front";
        }
    }
}

TEST(EmptyTrash, QuestionSpeaksTheUsersLanguage) {
    TrashDesk desk;
    desk.tk.SetPreferredLanguage("fr_FR.UTF-8");
    desk.app.state.ConfirmEmpty = 1;
    desk.tk.AnswerMessageBox(box_result::kNo);
    EmptyTrashCommand(desk.app);
    ASSERT_EQ(desk.tk.boxes().size(), 1u);
    EXPECT_EQ(desk.tk.boxes()[0].buttons, (std::vector<std::string>{"Oui", "Non"}));
}

TEST(InspectTrash, EveryEntryPointOpensTheTrashInTheFileManager) {
    for (int object : {MenuInspectTrash, PopupInspect}) {
        TrashDesk desk;
        EXPECT_EQ(DispatchEvent(desk.app, {kind::kMenu, kNone, object, kNone, 0, {}}),
                  Dispatch::kHandled);
        ASSERT_EQ(desk.tk.programs().size(), 1u);
        EXPECT_TRUE(desk.tk.programs()[0].detached);
        EXPECT_EQ(desk.tk.programs()[0].program, "gio");
        EXPECT_EQ(desk.tk.programs()[0].args, (std::vector<std::string>{"open", "trash:///"}));
    }
    TrashDesk desk;
    EXPECT_EQ(DispatchEvent(desk.app, {EventHotkeyInspect, kNone, kNone, kNone, 0, {}}),
              Dispatch::kHandled);
    EXPECT_EQ(desk.tk.programs().size(), 1u);
}

TEST(AutoEmpty, EmptiesOnTheClockWhateverHappensBetween) {
    TrashDesk desk;
    desk.app.state.RefreshInterval = 30;
    desk.app.state.ConfirmEmpty = 1;  // never asked on a tick
    AddAutoEmptyTimer(desk.app);      // "10:00"

    desk.tk.AdvanceClock(20 * kMinute);  // 10:20: emptied by hand
    desk.Trash(1);
    desk.app.state.ConfirmEmpty = 0;
    EmptyTrashCommand(desk.app);
    desk.app.state.ConfirmEmpty = 1;
    desk.Trash(2);

    desk.tk.AdvanceClock(10 * kMinute - 1);  // 10:29:59.999
    desk.DispatchQueued();
    EXPECT_EQ(desk.Items(), 2u);
    desk.tk.AdvanceClock(1);  // 10:30
    desk.DispatchQueued();
    EXPECT_EQ(desk.Items(), 0u) << "a manual empty does not postpone the automatic one";

    desk.Trash(1);
    desk.tk.AdvanceClock(30 * kMinute);  // 11:00
    desk.DispatchQueued();
    EXPECT_EQ(desk.Items(), 0u);
    EXPECT_TRUE(desk.tk.boxes().empty());
}

TEST(AutoEmpty, TicksWhileBusyMergeAndASwitchOffDiscardsAWaitingTick) {
    TrashDesk desk;
    desk.app.state.RefreshInterval = 30;
    AddAutoEmptyTimer(desk.app);
    desk.tk.AdvanceClock(95 * kMinute);  // three ticks while the loop was busy
    EXPECT_EQ(desk.tk.queue().size(), 1u);

    desk.Trash(2);
    RemoveAutoEmptyTimer(desk.app);
    desk.DispatchQueued();
    EXPECT_EQ(desk.Items(), 2u);
    EXPECT_TRUE(desk.tk.ActiveTimers().empty());
}

TEST(AutoEmpty, RestartCountsAFullNewPeriodFromNow) {
    TrashDesk desk;
    desk.app.state.RefreshInterval = 60;
    AddAutoEmptyTimer(desk.app);
    desk.tk.AdvanceClock(50 * kMinute);
    desk.app.state.RefreshInterval = 30;
    RestartAutoEmptyTimer(desk.app);
    desk.Trash(1);
    desk.tk.AdvanceClock(29 * kMinute);
    desk.DispatchQueued();
    EXPECT_EQ(desk.Items(), 1u);
    desk.tk.AdvanceClock(1 * kMinute);
    desk.DispatchQueued();
    EXPECT_EQ(desk.Items(), 0u);
}

TEST(AutoEmpty, IntervalOfZeroOrLessGivesNoTimer) {
    for (std::int64_t minutes : {0, -5}) {
        TrashDesk desk;
        desk.app.state.RefreshInterval = minutes;
        AddAutoEmptyTimer(desk.app);
        EXPECT_TRUE(desk.tk.ActiveTimers().empty()) << minutes;
    }
    TrashDesk desk;
    desk.app.state.RefreshInterval = std::int64_t{1} << 60;  // edited beyond any clock
    AddAutoEmptyTimer(desk.app);
    EXPECT_EQ(desk.tk.ActiveTimers().size(), 1u);
}

TEST(AutoEmpty, OnlyTimerOneEmpties) {
    TrashDesk desk;
    desk.Trash(1);
    EXPECT_EQ(DispatchEvent(desk.app, {kind::kTimer, EventHostWindow, 2, kNone, 0, {}}),
              Dispatch::kDropped);
    EXPECT_EQ(desk.Items(), 1u);
    EXPECT_EQ(DispatchEvent(desk.app, {kind::kTimer, EventHostWindow, 1, kNone, 0, {}}),
              Dispatch::kHandled);
    EXPECT_EQ(desk.Items(), 0u);
}

}  // namespace
}  // namespace kelvary
