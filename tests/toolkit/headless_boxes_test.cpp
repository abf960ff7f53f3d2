// Modal boxes: scripted answers, what each box records, the reports on boxes nobody expected,
// the key window around a box, and the Yes/No texts by language.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolkit/headless_fixture.h"
#include "toolkit/yes_no_labels.h"

namespace kelvary::testing {
namespace {

using headless::BoxIcon;
using headless::BoxKind;
using headless::JournalKind;

// Kind of the events that box actions post, so the tests can recognise them when they are handed
// out after the box.
constexpr int kProgramKind = 70000;

// Two-button alert shared by several tests. It sets neither a cancel button nor a suppression
// label; a test that needs them adds them to its own copy.
AlertRequest AboutAlert() {
    AlertRequest about;
    about.message = "Kelvary v1.06\n(Intel)";
    about.informative = "\nA Trash enhancer for Linux desktops";
    about.buttons = {"Ok", "See My Other Apps"};
    about.default_button = 0;
    return about;
}

// The answer is queued before the box opens, because MessageBox returns at once with it instead of
// waiting for a user. The record then keeps both what was shown and what was answered.
TEST_F(HeadlessTest, MessageBoxRecordsItsLookAndTheScriptedAnswer) {
    tk.AnswerMessageBox(box_result::kYes);
    EXPECT_EQ(
        tk.MessageBox("Empty Trash", "Are you sure?", box_flag::kCautionIcon | box_flag::kYesNo),
        box_result::kYes);

    ASSERT_EQ(tk.boxes().size(), 1u);
    const headless::BoxRecord& box = tk.boxes()[0];
    EXPECT_EQ(box.kind, BoxKind::kMessageBox);
    EXPECT_EQ(box.title, "Empty Trash");
    EXPECT_EQ(box.text, "Are you sure?");
    // 17 is the caution icon, 16, combined with the Yes/No flag, 1. Other tests here pass the
    // plain number.
    EXPECT_EQ(box.flags, 17);
    EXPECT_EQ(box.icon, BoxIcon::kCaution);
    EXPECT_EQ(box.buttons, (std::vector<std::string>{"Yes", "No"}));
    EXPECT_EQ(box.default_button, 0);
    EXPECT_TRUE(box.scripted);
    EXPECT_EQ(box.result, box_result::kYes);
    EXPECT_EQ(tk.PendingAnswerCount(), 0u);
}

// With several icon bits set, 16 wins over 4 and 4 wins over 8, so 16 | 4 | 8 shows the caution
// icon and 4 | 8 the note. Bit 1 selects buttons and gives no icon.
TEST_F(HeadlessTest, MessageBoxIconFollowsFlagPrecedence) {
    const struct {
        int flags;
        BoxIcon icon;
    } cases[] = {
        {16 | 4 | 8, BoxIcon::kCaution},
        {4 | 8, BoxIcon::kNote},
        {8, BoxIcon::kStop},
        {0, BoxIcon::kNone},
        {1, BoxIcon::kNone},
    };
    for (const auto& c : cases) {
        // The scripted answer has to be one the box can give, otherwise it would be reported: No
        // for the flags value 1, OK for the others.
        tk.AnswerMessageBox((c.flags & box_flag::kYesNo) ? box_result::kNo : box_result::kOk);
        (void)tk.MessageBox("t", "x", c.flags);
        EXPECT_EQ(tk.boxes().back().icon, c.icon) << "flags " << c.flags;
    }
}

TEST_F(HeadlessTest, YesNoButtonsFollowThePreferredLanguage) {
    tk.SetPreferredLanguage("fr-CA");
    tk.AnswerMessageBox(box_result::kNo);
    (void)tk.MessageBox("Vider", "?", 17);
    EXPECT_EQ(tk.boxes()[0].buttons, (std::vector<std::string>{"Oui", "Non"}));

    // Without the Yes/No flag the box has a single button, which stays "OK" in French too.
    tk.AnswerMessageBox(box_result::kOk);
    (void)tk.MessageBox("Erreur", "!", 8);
    EXPECT_EQ(tk.boxes()[1].buttons, (std::vector<std::string>{"OK"}));
}

// The language is the part before "-" or "_", compared without regard to case, so "FR" and
// "fr_FR.UTF-8" both give French. It must match as a whole: "frr" begins with "fr" but gets the
// English texts, as do the empty tag and "C".
TEST(YesNoLabels, ByLanguagePartOfTheTag) {
    const struct {
        const char* tag;
        const char* yes;
        const char* no;
    } cases[] = {
        {"fr", "Oui", "Non"},    {"fr-CA", "Oui", "Non"},     {"fr_FR.UTF-8", "Oui", "Non"},
        {"FR", "Oui", "Non"},    {"de", "Ja", "Nein"},        {"de_DE.UTF-8", "Ja", "Nein"},
        {"de-CH", "Ja", "Nein"}, {"it", "S\u00CC", "NO"},     {"it_IT.UTF-8", "S\u00CC", "NO"},
        {"es", "S\u00ED", "No"}, {"es-419", "S\u00ED", "No"}, {"en", "Yes", "No"},
        {"en_GB", "Yes", "No"},  {"", "Yes", "No"},           {"frr", "Yes", "No"},
        {"C", "Yes", "No"},
    };
    for (const auto& c : cases) {
        const YesNoLabels labels = YesNoLabelsFor(c.tag);
        EXPECT_EQ(labels.yes, c.yes) << c.tag;
        EXPECT_EQ(labels.no, c.no) << c.tag;
    }
}

// Answers are used in the order they were scripted, one for each box. An alert's answer is a
// button index counted from 0, so 1 means "See My Other Apps", with an optional tick for the check
// box.
TEST_F(HeadlessTest, AlertRecordsButtonsDefaultAndSuppression) {
    AlertRequest welcome;
    welcome.message = "Welcome to Kelvary!";
    welcome.informative = "To ensure ...";
    welcome.buttons = {"OK"};
    welcome.suppression_label = "Don't show this annoying message again";
    tk.AnswerAlert(0, true);
    const AlertResponse response = tk.RunAlert(welcome);
    EXPECT_EQ(response.button, 0);
    EXPECT_TRUE(response.suppressed);

    tk.AnswerAlert(1);
    EXPECT_EQ(tk.RunAlert(AboutAlert()).button, 1);

    ASSERT_EQ(tk.boxes().size(), 2u);
    EXPECT_EQ(tk.boxes()[0].kind, BoxKind::kAlert);
    // An alert has no title of its own: the record keeps its message as the title and its
    // informative text as the text.
    EXPECT_EQ(tk.boxes()[0].title, "Welcome to Kelvary!");
    EXPECT_EQ(tk.boxes()[0].suppression_label, "Don't show this annoying message again");
    EXPECT_TRUE(tk.boxes()[0].suppressed);
    EXPECT_EQ(tk.boxes()[1].buttons, (std::vector<std::string>{"Ok", "See My Other Apps"}));
    EXPECT_EQ(tk.boxes()[1].text, "\nA Trash enhancer for Linux desktops");
    EXPECT_EQ(tk.boxes()[1].result, 1);
    EXPECT_FALSE(tk.boxes()[1].suppressed);
}

TEST_F(HeadlessTest, OpenFileDialogStartsInTheFolderOfTheDefaultPathAndAnswersThePath) {
    tk.AnswerOpenFileDialog("/home/u/Sounds/drop.aiff");
    EXPECT_EQ(tk.OpenFileDialog("Select a sound", "/home/u/Sounds/old.aiff"),
              "/home/u/Sounds/drop.aiff");
    // An empty path stands for a dialog closed without choosing a file, and it is a valid scripted
    // answer.
    tk.AnswerOpenFileDialog("");
    EXPECT_EQ(tk.OpenFileDialog("Select a sound", ""), "");

    ASSERT_EQ(tk.boxes().size(), 2u);
    EXPECT_EQ(tk.boxes()[0].kind, BoxKind::kOpenFileDialog);
    // The start folder is the default path up to and including its last slash; the file name
    // old.aiff is dropped.
    EXPECT_EQ(tk.boxes()[0].start_folder, "/home/u/Sounds/");
    EXPECT_EQ(tk.boxes()[0].path, "/home/u/Sounds/drop.aiff");
    EXPECT_EQ(tk.boxes()[1].path, "");
}

// Escape or the close button: each kind of box gives its cancel answer and records the
// dismissal; an alert's ticked check box counts.
TEST_F(HeadlessTest, DismissedBoxesGiveTheirCancelAnswer) {
    AlertRequest offer = AboutAlert();
    // Default and cancel button differ on purpose, so the answer 1 below can only come from the
    // cancel button.
    offer.default_button = 0;
    offer.cancel_button = 1;
    AlertRequest welcome;
    welcome.message = "Welcome to Kelvary!";
    welcome.buttons = {"OK"};
    welcome.cancel_button = 3;  // no such button: the only one
    welcome.suppression_label = "Don't show this annoying message again";

    // A dismissal names no answer; the box works it out from its own buttons. Flags 17 offer No,
    // so No is returned, while the box below has only OK and returns that.
    tk.DismissBox(BoxKind::kMessageBox);
    EXPECT_EQ(tk.MessageBox("Empty the Trash?", "Sure?", 17), box_result::kNo);
    tk.DismissBox(BoxKind::kMessageBox);
    EXPECT_EQ(tk.MessageBox("Error!", "Failed.", box_flag::kStopIcon), box_result::kOk);
    tk.DismissBox(BoxKind::kAlert);
    EXPECT_EQ(tk.RunAlert(offer).button, 1);
    tk.DismissBox(BoxKind::kAlert, /*suppressed=*/true);
    const AlertResponse response = tk.RunAlert(welcome);
    // Cancel index 3 is out of range for one button, so the answer falls back to index 0.
    EXPECT_EQ(response.button, 0);
    EXPECT_TRUE(response.suppressed);
    tk.DismissBox(BoxKind::kOpenFileDialog);
    EXPECT_EQ(tk.OpenFileDialog("Select a sound", "/tmp/x"), "");

    EXPECT_TRUE(failures.empty());
    ASSERT_EQ(tk.boxes().size(), 5u);
    for (const headless::BoxRecord& box : tk.boxes()) {
        EXPECT_TRUE(box.dismissed) << box.title;
        EXPECT_TRUE(box.scripted) << box.title;
    }

    // A dismissal scripted for another kind of box is reported like any other answer.
    tk.DismissBox(BoxKind::kAlert);
    EXPECT_EQ(tk.MessageBox("Empty the Trash?", "Sure?", 17), box_result::kNo);
    EXPECT_FALSE(tk.boxes().back().dismissed);
    EXPECT_EQ(failures.size(), 1u);
    failures.clear();
}

// With nothing scripted, each box still returns, so the calling code never hangs: No for a Yes/No
// box, OK for a plain one, the default button for an alert, an empty path for the file dialog.
// Each such box also adds one report to failures.
TEST_F(HeadlessTest, UnscriptedBoxesAreReportedByTitleAndAnsweredSafely) {
    EXPECT_EQ(tk.MessageBox("Empty Trash", "Sure?", 17), box_result::kNo);
    EXPECT_EQ(tk.MessageBox("Fatal Error!", "Failed.", 0), box_result::kOk);
    AlertRequest about = AboutAlert();
    // Moving the default away from index 0 shows that the answer follows default_button and is not
    // simply the first button.
    about.default_button = 1;
    EXPECT_EQ(tk.RunAlert(about).button, 1);
    EXPECT_FALSE(tk.RunAlert(about).suppressed);
    EXPECT_EQ(tk.OpenFileDialog("Select a sound", "/tmp/x"), "");

    ASSERT_EQ(failures.size(), 5u);
    EXPECT_NE(failures[0].find("\"Empty Trash\""), std::string::npos) << failures[0];
    EXPECT_NE(failures[1].find("\"Fatal Error!\""), std::string::npos) << failures[1];
    // The report identifies an alert by its message. Only the first line is searched for, so the
    // check does not depend on how the line break is written. Index 3 belongs to the second run of
    // the same alert.
    EXPECT_NE(failures[2].find("Kelvary v1.06"), std::string::npos) << failures[2];
    EXPECT_NE(failures[4].find("\"Select a sound\""), std::string::npos) << failures[4];
    for (const headless::BoxRecord& box : tk.boxes()) EXPECT_FALSE(box.scripted);
    failures.clear();
}

// A message box must not use up an answer scripted for an alert. It falls back to its unscripted
// answer, and the report names both the box and the kind of answer that was waiting.
TEST_F(HeadlessTest, AnswerOfTheWrongKindIsReportedAndKeptForItsOwnBox) {
    tk.AnswerAlert(0);
    EXPECT_EQ(tk.MessageBox("Empty Trash", "Sure?", 17), box_result::kNo);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("\"Empty Trash\""), std::string::npos);
    EXPECT_NE(failures[0].find("alert"), std::string::npos);
    failures.clear();

    // The alert answer is still queued, so the next alert takes it and counts as scripted.
    EXPECT_EQ(tk.PendingAnswerCount(), 1u);
    EXPECT_EQ(tk.RunAlert(AboutAlert()).button, 0);
    EXPECT_TRUE(tk.boxes().back().scripted);
    EXPECT_EQ(tk.PendingAnswerCount(), 0u);
}

// Three answers that do not fit their box: Yes where only OK exists, button 2 where the indexes
// are 0 and 1, and a ticked check box on an alert without a suppression label. Each is reported
// and replaced by what the box can give: OK, the default button 0, no suppression.
TEST_F(HeadlessTest, AnswerTheBoxCannotGiveIsReported) {
    tk.AnswerMessageBox(box_result::kYes);
    EXPECT_EQ(tk.MessageBox("Error!", "Too old.", box_flag::kStopIcon), box_result::kOk);
    tk.AnswerAlert(2);
    EXPECT_EQ(tk.RunAlert(AboutAlert()).button, 0);
    tk.AnswerAlert(0, true);
    EXPECT_FALSE(tk.RunAlert(AboutAlert()).suppressed);
    EXPECT_EQ(failures.size(), 3u);
    failures.clear();
}

TEST_F(HeadlessTest, ActionRunsWhileTheBoxIsOpenAndItsEventsComeAfter) {
    ASSERT_TRUE(tk.OpenWindow(2, 0, 0, 320, 510, "Preferences", 68));
    bool ran = false;
    // The action runs inside the MessageBox call, so capturing the local flag by reference is
    // fine. While the box is open no program window is key, and window 2 becomes key again once it
    // closes.
    tk.AnswerMessageBox(box_result::kNo, [&](HeadlessToolkit& t) {
        ran = true;
        EXPECT_TRUE(t.ModalBoxOpen());
        EXPECT_EQ(t.KeyWindow(), kNone);
        t.PostEvent(kProgramKind);
    });
    EXPECT_EQ(tk.MessageBox("Empty Trash", "Sure?", 17), box_result::kNo);
    EXPECT_TRUE(ran);
    EXPECT_FALSE(tk.ModalBoxOpen());
    EXPECT_EQ(tk.KeyWindow(), 2);

    const std::optional<Event> event = tk.WaitForEvent();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->kind, kProgramKind);
    // The event was posted while the box was open, yet its journal entry follows the one for the
    // box. Opening the window leaves no entry.
    ASSERT_EQ(tk.journal().size(), 2u);
    EXPECT_EQ(tk.journal()[0].kind, JournalKind::kBox);
    EXPECT_EQ(tk.journal()[1].kind, JournalKind::kEvent);
}

// The system ending the program from inside a box: that box, whatever the script answered, and
// every later box (which takes no scripted answer and reports nothing) close unanswered; the
// termination is handed out before what the action queued.
TEST_F(HeadlessTest, TerminationClosesTheOpenBoxAndEveryLaterOneUnanswered) {
    AlertRequest welcome = AboutAlert();
    welcome.suppression_label = "Don't show this annoying message again";
    // The program event is posted before the termination, so the order checked at the end,
    // termination first, cannot come from plain queueing.
    tk.AnswerAlert(1, /*suppressed=*/true, [](HeadlessToolkit& t) {
        t.PostEvent(kProgramKind);
        t.SimulateTermination();
    });
    tk.AnswerMessageBox(box_result::kYes);  // meant for a box that now closes by itself

    const AlertResponse alert = tk.RunAlert(welcome);
    // The scripted button 1 and the tick are both discarded: a box closed by termination reports
    // no answer and no suppression.
    EXPECT_EQ(alert.button, box_result::kNoAnswer);
    EXPECT_FALSE(alert.suppressed);
    EXPECT_EQ(tk.MessageBox("Empty the Trash?", "Sure?", 17), box_result::kNoAnswer);
    EXPECT_EQ(tk.MessageBox("Error!", "Failed.", box_flag::kStopIcon), box_result::kNoAnswer);
    EXPECT_EQ(tk.OpenFileDialog("Select a sound", "/tmp/x"), "");

    EXPECT_TRUE(failures.empty());
    // The one answer left is the Yes for a message box; the alert's own answer was used up when
    // its action ran.
    EXPECT_EQ(tk.PendingAnswerCount(), 1u) << "later boxes take no answer from the script";
    ASSERT_EQ(tk.boxes().size(), 4u);
    for (const headless::BoxRecord& box : tk.boxes()) {
        EXPECT_TRUE(box.unanswered) << box.title;
        EXPECT_FALSE(box.scripted) << box.title;
    }
    EXPECT_FALSE(tk.ModalBoxOpen());
    std::vector<int> kinds;
    for (const Event& event : Drain()) kinds.push_back(event.kind);
    EXPECT_EQ(kinds, (std::vector<int>{kind::kTerminate, kProgramKind}));
}

TEST_F(HeadlessTest, KeyWindowIsKeyAgainAfterEveryKindOfBox) {
    ASSERT_TRUE(tk.OpenWindow(1, 0, 0, 128, 128, "", 0x80));
    ASSERT_TRUE(tk.OpenWindow(2, 0, 0, 320, 510, "Preferences", 68));
    // Window 1 is made key explicitly, so that getting it back after each box differs from simply
    // choosing window 2, which was opened last.
    tk.MakeWindowActive(1);
    ASSERT_EQ(tk.KeyWindow(), 1);

    // Each action activates window 2 while a box is open. That must not last: when the box closes,
    // the window that was key before it is key again.
    auto activate_other = [](HeadlessToolkit& t) { t.MakeWindowActive(2); };
    tk.AnswerMessageBox(box_result::kOk, activate_other);
    (void)tk.MessageBox("t", "x", 0);
    EXPECT_EQ(tk.KeyWindow(), 1);
    tk.AnswerAlert(0, false, activate_other);
    (void)tk.RunAlert(AboutAlert());
    EXPECT_EQ(tk.KeyWindow(), 1);
    tk.AnswerOpenFileDialog("", activate_other);
    (void)tk.OpenFileDialog("t", "");
    EXPECT_EQ(tk.KeyWindow(), 1);
}

TEST_F(HeadlessTest, WindowClosedDuringTheBoxIsNotMadeKeyAgain) {
    ASSERT_TRUE(tk.OpenWindow(2, 0, 0, 320, 510, "Preferences", 68));
    // The window to return to is gone when the box closes, so the toolkit must notice this and
    // leave no key window rather than restore a closed one.
    tk.AnswerMessageBox(box_result::kOk, [](HeadlessToolkit& t) { t.CloseWindow(2); });
    (void)tk.MessageBox("t", "x", 0);
    EXPECT_EQ(tk.KeyWindow(), kNone);
}

}  // namespace
}  // namespace kelvary::testing
