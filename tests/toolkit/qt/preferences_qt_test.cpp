// The preferences window as the program builds it, on the Qt Toolkit: every widget at the place
// and size of the layout, in the window's 12 px interface font, with room for all of its text in
// the default fonts; the help icons flat and drawn, a click on one posting only its click. Run
// once at scale 1 and once with QT_SCALE_FACTOR=2, where the same layout covers twice the device
// pixels.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "core/app.h"
#include "core/ids.h"
#include "prefs/preferences_layout.h"
#include "prefs/preferences_window.h"
#include "settings/settings.h"
#include "support/private_trash.h"
#include "toolkit/qt/image_button.h"
#include "toolkit/qt/qt_fixture.h"

namespace kelvary::testing {
namespace {

using headless::ControlKind;

class PreferencesOnQt : public QtToolkitTest {
protected:
    PreferencesOnQt() : app(tk, PrivateTrashEnvironment(home)) {
        ApplyFirstRunDefaults(app.defaults, app.state);
        OpenPreferences(app);
        window = tk.NativeWindow(PreferencesWindow);
    }

    // The widget of a row: a label is found by its text.
    QWidget* Widget(const PreferencesRow& row) const {
        if (row.n != kAnyNumber) return tk.NativeControl(row.n);
        for (auto* label : window->findChildren<QLabel*>()) {
            if (label->text() == QString::fromStdString(row.text)) return label;
        }
        return nullptr;
    }

    // Where the row's text has to end: at the first other control that starts to its right on
    // the same line, its middle within the row (a field beside a label, a help icon beside a
    // check box), else at its edge.
    static int TextRoom(const PreferencesRow& row) {
        int right = row.frame.x + row.frame.width;
        for (const PreferencesRow& other : PreferencesLayout()) {
            const int middle = other.frame.y + other.frame.height / 2;
            const bool same_line = middle >= row.frame.y && middle < row.frame.y + row.frame.height;
            if (&other != &row && same_line && other.frame.x > row.frame.x &&
                other.frame.x < right) {
                right = other.frame.x;
            }
        }
        return right - row.frame.x;
    }

    App app;
    QWidget* window = nullptr;
};

TEST_F(PreferencesOnQt, EveryWidgetAtItsPlaceInTheInterfaceFontAt12Pixels) {
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->size(), QSize(PreferencesWidth, PreferencesHeight));
    const QString ui_family = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    for (const PreferencesRow& row : PreferencesLayout()) {
        SCOPED_TRACE(row.text.empty() ? std::to_string(row.n) : row.text);
        QWidget* w = Widget(row);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->parentWidget(), window);
        EXPECT_EQ(w->geometry(),
                  QRect(row.frame.x, row.frame.y, row.frame.width, row.frame.height));
        EXPECT_EQ(w->font().pixelSize(), PreferencesFontSize);
        EXPECT_EQ(w->font().family(), ui_family);
        EXPECT_FALSE(w->font().bold());
    }
}

// Sizes are device-independent: at scale 2 the window's content takes twice the pixels each way.
TEST_F(PreferencesOnQt, TheContentScalesWithTheScreen) {
    ASSERT_NE(window, nullptr);
    const char* factor = std::getenv("QT_SCALE_FACTOR");
    const double scale = factor != nullptr ? std::atof(factor) : 1.0;
    EXPECT_DOUBLE_EQ(window->devicePixelRatioF(), scale);
    const QPixmap content = window->grab();
    EXPECT_EQ(content.deviceIndependentSize().toSize(), QSize(PreferencesWidth, PreferencesHeight));
    EXPECT_EQ(content.size(), QSize(static_cast<int>(PreferencesWidth * scale),
                                    static_cast<int>(PreferencesHeight * scale)));
}

// Measured with the fonts at hand (DejaVu Sans on a plain Debian system): the text of a label, a
// check box or a button, and every item of a drop-down, fits where the layout puts it.
TEST_F(PreferencesOnQt, NoTextIsClipped) {
    ASSERT_NE(window, nullptr);
    for (const PreferencesRow& row : PreferencesLayout()) {
        SCOPED_TRACE(row.text.empty() ? std::to_string(row.n) : row.text);
        QWidget* w = Widget(row);
        ASSERT_NE(w, nullptr);
        const QFontMetrics metrics(w->font());
        const int room = TextRoom(row);
        if (auto* label = qobject_cast<QLabel*>(w)) {
            const int text = metrics.horizontalAdvance(label->text());
            if ((label->alignment() & Qt::AlignHCenter) != 0) {
                EXPECT_LE(text, row.frame.width);
            } else {
                EXPECT_LE(label->sizeHint().width(), room) << "text " << text << " px";
            }
        } else if (auto* box = qobject_cast<QCheckBox*>(w)) {
            // Its own frame; the help icon beside it is the next test's.
            EXPECT_LE(box->sizeHint().width(), row.frame.width);
        } else if (auto* button = qobject_cast<QPushButton*>(w)) {
            QStyleOptionButton option;
            option.initFrom(button);
            option.text = button->text();
            const QRect contents =
                button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
            EXPECT_LE(metrics.horizontalAdvance(button->text()), contents.width());
        } else if (auto* list = qobject_cast<QComboBox*>(w)) {
            // The style's frame and arrow beside the longest item.
            EXPECT_LE(list->minimumSizeHint().width(), row.frame.width);
            EXPECT_LE(list->sizeHint().width(), row.frame.width);
        }
    }
}

// A check box's text ends before the picture of the help icon the layout puts after it on its
// line (the icon's frame may reach over the text's end; its picture stands at its right edge),
// and the picture stands level with the check box's line.
TEST_F(PreferencesOnQt, CheckBoxTextsEndBeforeTheirHelpIcons) {
    ASSERT_NE(window, nullptr);
    const std::vector<std::pair<int, int>> pairs = {{OnTopCheck, OnTopHelpIcon},
                                                    {ConfirmCheck, ConfirmHelpIcon},
                                                    {RightClickCheck, RightClickHelpIcon},
                                                    {CountsCheck, CountsHelpIcon}};
    for (const auto& [check, help] : pairs) {
        SCOPED_TRACE(check);
        QWidget* box = tk.NativeControl(check);
        auto* icon = dynamic_cast<ImageButton*>(tk.NativeControl(help));
        ASSERT_NE(box, nullptr);
        ASSERT_NE(icon, nullptr);
        const QRect picture = icon->PictureRect().translated(icon->pos());
        EXPECT_GE(picture.width(), 12);
        EXPECT_LE(box->x() + box->sizeHint().width(), picture.left());
        EXPECT_LE(std::abs(picture.center().y() - box->geometry().center().y()), 3);
    }
}

TEST_F(PreferencesOnQt, HelpIconsAreFlatPicturesWhoseClickPostsOnlyItself) {
    ASSERT_NE(window, nullptr);
    for (int n : {OnTopHelpIcon, ConfirmHelpIcon, RightClickHelpIcon, CountsHelpIcon}) {
        SCOPED_TRACE(n);
        auto* icon = qobject_cast<QToolButton*>(tk.NativeControl(n));
        ASSERT_NE(icon, nullptr);
        EXPECT_TRUE(icon->autoRaise());
        EXPECT_FALSE(icon->icon().isNull());
        EXPECT_FALSE(icon->toolTip().isEmpty());
        (void)Drain();
        icon->click();
        const std::vector<Event> events = Drain();
        ASSERT_EQ(events.size(), 1U);
        EXPECT_TRUE(Same(events[0],
                         MakeEvent(kind::kControl, PreferencesWindow, n, control_event::kClicked)));
    }
}

// ---- From the keyboard alone -------------------------------------------------------------------

// The controls that take the focus, top to bottom.
const std::vector<int> kTabOrder = {
    EmptyShortcutField, InspectShortcutField, DeskShortcutField, IntervalCombo,     SizeCombo,
    StyleCombo,         OnTopCheck,           OnTopHelpIcon,     ConfirmCheck,      ConfirmHelpIcon,
    RightClickCheck,    RightClickHelpIcon,   CustomSoundCheck,  SelectSoundButton, PlaySoundButton,
    CountsCheck,        CountsHelpIcon,       LoginCheck};

class PreferencesKeyboardOnQt : public PreferencesOnQt {
protected:
    void SetUp() override {
        ASSERT_NE(window, nullptr);
        // The first run leaves some disabled; the order is the same with all of them on.
        for (int n : kTabOrder) tk.DisableControl(n, false);
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        (void)Drain();
    }

    // The control with the focus, by number; kNone for the window itself, -2 for anything else.
    int Focused() const {
        QWidget* focus = QApplication::focusWidget();
        if (focus == window) return kNone;
        for (int n : kTabOrder) {
            if (tk.NativeControl(n) == focus) return n;
        }
        return -2;
    }

    void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    }
};

TEST_F(PreferencesKeyboardOnQt, TabGoesThroughEveryControlTopToBottomAndShiftTabBack) {
    EXPECT_EQ(Focused(), kNone) << "no shortcut field has the focus at opening";
    std::vector<int> forward;
    for (std::size_t i = 0; i < kTabOrder.size(); ++i) {
        Press(Qt::Key_Tab);
        forward.push_back(Focused());
    }
    EXPECT_EQ(forward, kTabOrder);
    std::vector<int> backward;
    for (std::size_t i = 1; i < kTabOrder.size(); ++i) {
        Press(Qt::Key_Backtab, Qt::ShiftModifier);
        backward.push_back(Focused());
    }
    EXPECT_EQ(backward, std::vector<int>(kTabOrder.rbegin() + 1, kTabOrder.rend()));
    for (int n : {EmptyShortcutField, InspectShortcutField, DeskShortcutField}) {
        EXPECT_EQ(tk.ControlText(n), "") << "field " << n;
    }
    EXPECT_TRUE(Drain().empty()) << "moving the focus posts nothing";
}

TEST_F(PreferencesKeyboardOnQt, AHelpIconShowsItsTextOnFocusAndTakesSpaceAsAClick) {
    tk.NativeControl(ConfirmCheck)->setFocus();
    Press(Qt::Key_Tab);
    ASSERT_EQ(Focused(), ConfirmHelpIcon);
    QApplication::processEvents();
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), tk.NativeControl(ConfirmHelpIcon)->toolTip());
    Press(Qt::Key_Space);
    const std::vector<Event> events = Drain();
    ASSERT_EQ(events.size(), 1U);
    EXPECT_TRUE(Same(events[0], MakeEvent(kind::kControl, PreferencesWindow, ConfirmHelpIcon,
                                          control_event::kClicked)));
}

TEST_F(PreferencesKeyboardOnQt, ADropDownMovesByArrowAndTypingAndOpensByReturnOrSpace) {
    auto* list = qobject_cast<QComboBox*>(tk.NativeControl(SizeCombo));
    ASSERT_NE(list, nullptr);
    list->setFocus();
    tk.SetControlState(SizeCombo, 0);
    const auto posted_selection = [&] {
        const std::vector<Event> events = Drain();
        return events.size() == 1 &&
               Same(events[0], MakeEvent(kind::kControl, PreferencesWindow, SizeCombo,
                                         control_event::kSelectionChanged));
    };
    Press(Qt::Key_Down);
    EXPECT_EQ(tk.ControlState(SizeCombo), 1);
    EXPECT_TRUE(posted_selection());
    QTest::keyClicks(list, "V");  // "Very Large", the first from here that starts with V
    EXPECT_EQ(tk.ControlState(SizeCombo), 3);
    EXPECT_TRUE(posted_selection());
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
        SCOPED_TRACE(key);
        Press(key);
        EXPECT_TRUE(list->view()->isVisible());
        list->hidePopup();
    }
    EXPECT_TRUE(Drain().empty());
}

TEST_F(PreferencesKeyboardOnQt, SpaceTogglesACheckBoxAndEscapeClosesTheWindow) {
    tk.NativeControl(OnTopCheck)->setFocus();
    const int before = tk.ControlState(OnTopCheck);
    Press(Qt::Key_Space);
    EXPECT_NE(tk.ControlState(OnTopCheck), before);
    std::vector<Event> events = Drain();
    ASSERT_EQ(events.size(), 1U);
    EXPECT_TRUE(Same(events[0], MakeEvent(kind::kControl, PreferencesWindow, OnTopCheck,
                                          control_event::kClicked)));
    Press(Qt::Key_Escape);
    events = Drain();
    ASSERT_EQ(events.size(), 1U);
    EXPECT_TRUE(Same(events[0], MakeEvent(kind::kCloseWindow, PreferencesWindow)));
}

TEST_F(PreferencesKeyboardOnQt, ChosenAgainWhileMinimisedTheSameWindowComesBack) {
    tk.NativeControl(EmptyShortcutField)->setFocus();
    QTest::keyClick(tk.NativeControl(EmptyShortcutField), Qt::Key_R, Qt::MetaModifier);
    window->showMinimized();
    ASSERT_TRUE(window->isMinimized());
    OpenPreferences(app);
    EXPECT_EQ(tk.NativeWindow(PreferencesWindow), window) << "not built again";
    EXPECT_FALSE(window->isMinimized());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(tk.ControlText(EmptyShortcutField), "⌘R");
}

}  // namespace
}  // namespace kelvary::testing
