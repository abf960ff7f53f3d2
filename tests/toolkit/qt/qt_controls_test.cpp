// Controls of the Qt Toolkit: what each posts when the user works it, their state and text. The
// shortcut-capture field has its own file.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <string>
#include <vector>

#include "toolkit/qt/qt_fixture.h"

namespace kelvary::testing {
namespace {

// Drives real Qt widgets through the toolkit and checks both directions of the traffic. Input
// simulated with QTest must come out of Drain as control events carrying window, control and
// action, while changes made through the toolkit must show on the widget and, where checked, post
// nothing. Each test starts with an open window, creates controls in it under chosen numbers, and
// reaches the widget behind a number with NativeControl. Draining takes out what is queued, so
// each later check counts only what happened since the last one.
constexpr int kPrefs = 2;

class QtControls : public QtToolkitTest {
protected:
    // A failed assertion in SetUp makes gtest skip the test body, so no test creates controls in a
    // window that did not open.
    void SetUp() override { ASSERT_TRUE(tk.OpenWindow(kPrefs, 0, 0, 320, 510, "Preferences", 68)); }
};

TEST_F(QtControls, ClicksPostControlEventsOfTheirWindowAndControl) {
    ASSERT_EQ(tk.CreateCheckBox(9, kPrefs, {20, 254, 300, 25}, "Always on top"), 9);
    ASSERT_EQ(tk.CreatePushButton(21, kPrefs, {230, 354, 60, 25}, "Select..."), 21);
    // The picture must exist first, as the image button below refers to it by its number, 5.
    ASSERT_TRUE(tk.CreateImage(5, 32, 32));
    ASSERT_EQ(tk.CreateImageButton(10, kPrefs, {240, 258, 32, 32}, 5), 10);

    // On the box itself: a check box takes clicks on its box and its text only.
    const QPoint box(8, 12);
    // Without a position QTest clicks the widget's centre, about x 150 in this 300 wide control,
    // instead of the box at its left edge.
    QTest::mouseClick(tk.NativeControl(9), Qt::LeftButton, {}, box);
    EXPECT_EQ(tk.ControlState(9), 1);
    QTest::mouseClick(tk.NativeControl(21), Qt::LeftButton);
    QTest::mouseClick(tk.NativeControl(10), Qt::LeftButton);
    QTest::mouseClick(tk.NativeControl(9), Qt::LeftButton, {}, box);
    EXPECT_EQ(tk.ControlState(9), 0);

    const std::vector<Event> events = Drain();
    // Must be an ASSERT: the lines below index four elements.
    ASSERT_EQ(events.size(), 4u);
    const int clicked = control_event::kClicked;
    EXPECT_TRUE(Same(events[0], MakeEvent(kind::kControl, kPrefs, 9, clicked)));
    EXPECT_TRUE(Same(events[1], MakeEvent(kind::kControl, kPrefs, 21, clicked)));
    EXPECT_TRUE(Same(events[2], MakeEvent(kind::kControl, kPrefs, 10, clicked)));
    EXPECT_TRUE(Same(events[3], MakeEvent(kind::kControl, kPrefs, 9, clicked)));

    // The program's own changes post nothing, and a disabled control takes no click.
    tk.SetControlState(9, 1);
    // The second click left the box at 0, so this was a real change of state and not a repeat.
    EXPECT_EQ(tk.ControlState(9), 1);
    tk.DisableControl(21, true);
    QTest::mouseClick(tk.NativeControl(21), Qt::LeftButton);
    EXPECT_TRUE(Drain().empty());
}

TEST_F(QtControls, DropDownPostsEveryChoiceOfTheUserAndHoldsTheIndex) {
    ASSERT_EQ(tk.CreateDropDown(7, kPrefs, {170, 140, 110, 25}), 7);
    // Items are numbered from 0 in the order they are added, so "2 hours" is index 2.
    for (const char* item : {"30 minutes", "1 hour", "2 hours"}) tk.AddDropDownItem(7, item);
    // A fresh list has no selection, and the program's choice posts nothing.
    EXPECT_EQ(tk.ControlState(7), -1);
    tk.SetControlState(7, 1);
    EXPECT_EQ(tk.ControlState(7), 1);
    EXPECT_EQ(tk.ControlText(7), "1 hour");
    EXPECT_TRUE(Drain().empty());

    auto* list = qobject_cast<QComboBox*>(tk.NativeControl(7));
    ASSERT_NE(list, nullptr);
    const Event selected = MakeEvent(kind::kControl, kPrefs, 7, control_event::kSelectionChanged);
    // The user steps to "2 hours" with the keyboard, then picks it again from the open list:
    // each choice is reported.
    list->setFocus();
    // Down moves one item on, from index 1 to 2.
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(tk.ControlState(7), 2);
    std::vector<Event> events = Drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(Same(events[0], selected));

    list->showPopup();
    QAbstractItemView* view = list->view();
    ASSERT_TRUE(view->isVisible());
    // This only moves the highlight in the open list; Return makes the choice. Row 2 is already
    // selected, so the index stays the same and an event tied to index changes alone would not
    // come.
    view->setCurrentIndex(view->model()->index(2, 0));
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_FALSE(view->isVisible());
    EXPECT_EQ(tk.ControlState(7), 2);
    events = Drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(Same(events[0], selected));

    // Three items give the indexes 0 to 2, so 3 is one past the end and clears the selection.
    tk.SetControlState(7, 3);
    EXPECT_EQ(tk.ControlState(7), -1);
}

TEST_F(QtControls, LabelsButtonsAndTheirTextStateAndLook) {
    ASSERT_EQ(tk.CreateTextLabel(22, kPrefs, {20, 382, 300, 25}, "No custom sound selected",
                                 kLabelCentered),
              22);
    // The toolkit picks the number here, and it must not collide with 22, already in use.
    const int anonymous = tk.CreateTextLabel(kAnyNumber, kPrefs, {20, 24, 300, 25}, "<b>x</b>", 0);
    ASSERT_NE(anonymous, kNone);
    EXPECT_NE(anonymous, 22);
    ASSERT_EQ(tk.CreatePushButton(23, kPrefs, {20, 380, 48, 22}, "⏵ Play"), 23);

    auto* label = qobject_cast<QLabel*>(tk.NativeControl(22));
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->alignment().testFlag(Qt::AlignHCenter));
    EXPECT_TRUE(qobject_cast<QLabel*>(tk.NativeControl(anonymous))->alignment() & Qt::AlignLeft);
    // By default a QLabel guesses the format and would show this text as a bold x, without its
    // tags.
    EXPECT_EQ(qobject_cast<QLabel*>(tk.NativeControl(anonymous))->textFormat(), Qt::PlainText);
    EXPECT_EQ(tk.ControlText(23), "⏵ Play");

    tk.SetControlText(22, "sound.aiff");
    EXPECT_EQ(tk.ControlText(22), "sound.aiff");
    // The lowest byte is red: 0xAABBCC gives red 0xCC, green 0xBB and blue 0xAA.
    tk.SetControlColor(22, ColorAttribute::kText, 0xAABBCC);
    EXPECT_EQ(label->palette().color(QPalette::Active, QPalette::WindowText),
              QColor(0xCC, 0xBB, 0xAA));
    tk.SetControlColor(22, ColorAttribute::kBackground, 0xEBEBEB);
    // A plain label does not paint its Window colour unless it fills its background.
    EXPECT_TRUE(label->autoFillBackground());
    EXPECT_EQ(label->palette().color(QPalette::Window), QColor(235, 235, 235));

    tk.SetControlTooltip(23, "Plays it");
    EXPECT_EQ(tk.NativeControl(23)->toolTip(), "Plays it");
    tk.HideControl(23, true);
    EXPECT_FALSE(tk.NativeControl(23)->isVisible());
    tk.HideControl(23, false);
    // A widget counts as visible only while its window is shown too.
    EXPECT_TRUE(tk.NativeControl(23)->isVisible());
    tk.SetPushButtonRounded(23);
    EXPECT_TRUE(tk.NativeControl(23)->property("rounded").toBool());

    tk.FreeControl(23);
    EXPECT_FALSE(tk.ControlExists(23));
    EXPECT_EQ(tk.NativeControl(23), nullptr);
}

TEST_F(QtControls, FontsFallBackToTheSystemFontAndBecomeTheDefaultOfNewControls) {
    ASSERT_TRUE(tk.LoadFont(2, ".AppleSystemUIFont", 12, false));
    ASSERT_TRUE(tk.LoadFont(3, ".AppleSystemUIFont", 10, true));
    const QFont system = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // The family is compared with what Qt reports as the system font, so the test does not depend
    // on the machine's fonts.
    EXPECT_EQ(tk.NativeFont(2)->family(), system.family());
    EXPECT_EQ(tk.NativeFont(2)->pixelSize(), 12);
    EXPECT_FALSE(tk.NativeFont(2)->bold());
    EXPECT_TRUE(tk.NativeFont(3)->bold());

    const QStringList families = QFontDatabase::families();
    ASSERT_FALSE(families.isEmpty());
    const QString installed = families.front();
    ASSERT_TRUE(tk.LoadFont(4, installed.toStdString(), 14, false));
    EXPECT_EQ(tk.NativeFont(4)->family(), installed);

    // The default reaches controls created after this call, so label 14 gets font 3 without asking
    // for it.
    tk.SetDefaultControlFont(3);
    ASSERT_EQ(tk.CreateTextLabel(14, kPrefs, {41, 42, 14, 12}, "7", kLabelCentered), 14);
    EXPECT_EQ(tk.NativeControl(14)->font(), *tk.NativeFont(3));
    tk.SetControlFont(14, 2);
    EXPECT_EQ(tk.NativeControl(14)->font(), *tk.NativeFont(2));
    // With the default cleared, the next label must no longer get font 3.
    tk.SetDefaultControlFont(kNone);
    ASSERT_EQ(tk.CreateTextLabel(15, kPrefs, {0, 0, 10, 10}, "x", 0), 15);
    EXPECT_NE(tk.NativeControl(15)->font(), *tk.NativeFont(3));

    // Label 14 was given font 2 above and still exists; the number is released all the same.
    tk.FreeFont(2);
    EXPECT_FALSE(tk.FontExists(2));
}

}  // namespace
}  // namespace kelvary::testing
