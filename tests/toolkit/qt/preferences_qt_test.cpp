// The preferences window as the program builds it, on the Qt Toolkit: every widget at the place
// and size of the layout, in the window's 12 px interface font, with room for all of its text in
// the default fonts; the help icons flat and drawn, a click on one posting only its click. Run
// once at scale 1 and once with QT_SCALE_FACTOR=2, where the same layout covers twice the device
// pixels.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QToolButton>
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

}  // namespace
}  // namespace kelvary::testing
