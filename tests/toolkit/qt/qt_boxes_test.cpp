// Modal boxes of the Qt Toolkit, answered from inside their own event loop the way a user would:
// results, button order, the default button, Escape, the Yes/No texts and the check box.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include "toolkit/qt/qt_fixture.h"

namespace kelvary::testing {
namespace {

constexpr int kPrefs = 2;

// The box's buttons as they stand, left to right.
std::vector<QPushButton*> ButtonsLeftToRight(QWidget* box) {
    std::vector<QPushButton*> buttons;
    for (QPushButton* b : box->findChildren<QPushButton*>()) buttons.push_back(b);
    std::sort(buttons.begin(), buttons.end(), [box](QPushButton* a, QPushButton* b) {
        return a->mapTo(box, QPoint(0, 0)).x() < b->mapTo(box, QPoint(0, 0)).x();
    });
    return buttons;
}

std::vector<std::string> Titles(const std::vector<QPushButton*>& buttons) {
    std::vector<std::string> titles;
    for (const QPushButton* b : buttons) titles.push_back(b->text().toStdString());
    return titles;
}

QPushButton* Titled(QWidget* box, const char* title) {
    for (QPushButton* b : ButtonsLeftToRight(box)) {
        if (b->text() == QString::fromUtf8(title)) return b;
    }
    ADD_FAILURE() << "no button " << title;
    return nullptr;
}

class QtBoxes : public QtToolkitTest {
protected:
    void TearDown() override {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
};

TEST_F(QtBoxes, YesNoBoxStandsNoThenYesAndAnswersSixOrSeven) {
    std::vector<std::string> order;
    WhenModalOpens([&](QWidget* box) {
        order = Titles(ButtonsLeftToRight(box));
        EXPECT_EQ(box->windowTitle(), "Kelvary");
        EXPECT_EQ(box->findChild<QLabel*>("message")->text(), "Empty the Trash?");
        EXPECT_EQ(box->property("iconKind").toString(), "caution");
        QTest::mouseClick(Titled(box, "No"), Qt::LeftButton);
    });
    EXPECT_EQ(tk.MessageBox("Empty the Trash?", "It cannot be undone.", 17), box_result::kNo);
    EXPECT_EQ(order, (std::vector<std::string>{"No", "Yes"}));

    // Yes is the default: Return takes it, wherever the focus is.
    WhenModalOpens([](QWidget* box) {
        Titled(box, "No")->setFocus();
        QTest::keyClick(box, Qt::Key_Return);
    });
    EXPECT_EQ(tk.MessageBox("Empty the Trash?", "", 17), box_result::kYes);
}

// The copy keys give the texts, to paste a reason into a report; the box stays open.
TEST_F(QtBoxes, CopyKeysPutTheTextsOnTheClipboard) {
    QGuiApplication::clipboard()->clear();
    bool still_open = false;
    WhenModalOpens([&](QWidget* box) {
        QTest::keyClick(box, Qt::Key_C, Qt::ControlModifier);
        still_open = box->isVisible();
        QTest::keyClick(box, Qt::Key_Return);
    });
    (void)tk.MessageBox("Error!", "Cannot move \"/d/a\" to the Trash.\n", 8);
    EXPECT_TRUE(still_open);
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              "Error!\n\nCannot move \"/d/a\" to the Trash.\n");
}

TEST_F(QtBoxes, EscapeAndTheCloseButtonLeaveTheBoxOpen) {
    bool open_after_escape = false;
    bool open_after_close = false;
    WhenModalOpens([&](QWidget* box) {
        QTest::keyClick(box, Qt::Key_Escape);
        open_after_escape = box->isVisible();
        (void)box->close();
        open_after_close = box->isVisible();
        QTest::mouseClick(Titled(box, "OK"), Qt::LeftButton);
    });
    EXPECT_EQ(tk.MessageBox("Error!", "Sorry.", 8), box_result::kOk);
    EXPECT_TRUE(open_after_escape);
    EXPECT_TRUE(open_after_close);
}

// A box still open after this long was not closed by the signal: it is answered so the test
// fails on its result instead of hanging.
// The timer goes with `context`, so it never reaches another test's box.
void AnswerIfStillOpenLater(QObject* context) {
    QTimer::singleShot(5000, context, [] {
        if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget())) box->accept();
    });
}

// SIGTERM closes the open alert unanswered, its ticked check box counting for nothing; a box
// opened afterwards closes at once; the termination is the next event.
TEST_F(QtBoxes, SigtermClosesTheOpenBoxUnansweredAndLaterBoxesAtOnce) {
    AlertRequest welcome;
    welcome.message = "Welcome to Kelvary!";
    welcome.buttons = {"OK"};
    welcome.suppression_label = "Don't show this annoying message again";
    QObject rescue;
    bool opened = false;
    WhenModalOpens([&](QWidget* box) {
        opened = true;
        box->findChild<QCheckBox*>()->setChecked(true);
        ASSERT_EQ(std::raise(SIGTERM), 0);
    });
    AnswerIfStillOpenLater(&rescue);
    const AlertResponse response = tk.RunAlert(welcome);
    EXPECT_TRUE(opened) << "the alert never opened";
    EXPECT_EQ(response.button, box_result::kNoAnswer);
    EXPECT_FALSE(response.suppressed);

    AnswerIfStillOpenLater(&rescue);
    EXPECT_EQ(tk.MessageBox("Empty the Trash?", "Sure?", 17), box_result::kNoAnswer);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    const std::vector<Event> events = Drain();
    ASSERT_FALSE(events.empty());
    EXPECT_TRUE(Same(events.front(), MakeEvent(kind::kTerminate, kNone)));
}

TEST_F(QtBoxes, IconFollowsTheFlagsInTheirPrecedence) {
    struct Case {
        int flags;
        const char* icon;
    };
    for (const Case& c :
         {Case{0, "application"}, Case{16, "caution"}, Case{4, "note"}, Case{8, "stop"},
          Case{4 | 8, "note"}, Case{16 | 4 | 8, "caution"}, Case{8 | 1, "stop"}}) {
        SCOPED_TRACE(c.flags);
        QString icon;
        bool has_picture = false;
        WhenModalOpens([&](QWidget* box) {
            icon = box->property("iconKind").toString();
            has_picture = !box->findChild<QLabel*>("icon")->pixmap().isNull();
            QTest::keyClick(box, Qt::Key_Return);
        });
        (void)tk.MessageBox("Title", "Text", c.flags);
        EXPECT_EQ(icon, c.icon);
        EXPECT_TRUE(has_picture);
    }
}

TEST_F(QtBoxes, YesAndNoFollowTheFirstPreferredLanguage) {
    struct Case {
        QLocale locale;
        const char* yes;
        const char* no;
    };
    const std::vector<Case> cases = {
        {QLocale(QLocale::French, QLocale::France), "Oui", "Non"},
        {QLocale(QLocale::German, QLocale::Switzerland), "Ja", "Nein"},
        {QLocale(QLocale::Italian, QLocale::Italy), "SÌ", "NO"},
        {QLocale(QLocale::Spanish, QLocale::Mexico), "Sí", "No"},
        {QLocale(QLocale::Japanese, QLocale::Japan), "Yes", "No"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString());
        QLocale::setDefault(c.locale);
        std::vector<std::string> order;
        WhenModalOpens([&](QWidget* box) {
            order = Titles(ButtonsLeftToRight(box));
            QTest::mouseClick(Titled(box, c.no), Qt::LeftButton);
        });
        EXPECT_EQ(tk.MessageBox("Question", "", 17), box_result::kNo);
        EXPECT_EQ(order, (std::vector<std::string>{c.no, c.yes}));
    }
}

TEST_F(QtBoxes, AlertButtonsStandRightToLeftInAddingOrderAndReturnTheirIndex) {
    AlertRequest about;
    about.message = "Kelvary v1.06\n(Intel)";
    about.informative = "\nA Trash enhancer <b>for</b> Linux desktops";
    about.buttons = {"Ok", "See My Other Apps"};
    about.default_button = 0;

    std::vector<std::string> order;
    QString informative;
    WhenModalOpens([&](QWidget* box) {
        order = Titles(ButtonsLeftToRight(box));
        informative = box->findChild<QLabel*>("informative")->text();
        EXPECT_EQ(box->findChild<QLabel*>("informative")->textFormat(), Qt::PlainText);
        EXPECT_EQ(box->findChild<QCheckBox*>(), nullptr);
        QTest::keyClick(box, Qt::Key_Return);
    });
    AlertResponse response = tk.RunAlert(about);
    EXPECT_EQ(order, (std::vector<std::string>{"See My Other Apps", "Ok"}));
    EXPECT_EQ(informative, "\nA Trash enhancer <b>for</b> Linux desktops");
    EXPECT_EQ(response.button, 0);
    EXPECT_FALSE(response.suppressed);

    WhenModalOpens(
        [](QWidget* box) { QTest::mouseClick(Titled(box, "See My Other Apps"), Qt::LeftButton); });
    EXPECT_EQ(tk.RunAlert(about).button, 1);
}

TEST_F(QtBoxes, SuppressionCheckBoxStateIsReturned) {
    AlertRequest welcome;
    welcome.message = "Welcome to Kelvary!";
    welcome.informative = "To ensure that Kelvary functions correctly:\n\r'Privacy'\n";
    welcome.buttons = {"OK"};
    welcome.suppression_label = "Don't show this annoying message again";

    for (bool tick : {true, false}) {
        SCOPED_TRACE(tick);
        WhenModalOpens([tick](QWidget* box) {
            auto* check = box->findChild<QCheckBox*>();
            ASSERT_NE(check, nullptr);
            EXPECT_EQ(check->text(), "Don't show this annoying message again");
            if (tick) QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(8, check->height() / 2));
            QTest::mouseClick(Titled(box, "OK"), Qt::LeftButton);
        });
        const AlertResponse response = tk.RunAlert(welcome);
        EXPECT_EQ(response.button, 0);
        EXPECT_EQ(response.suppressed, tick);
    }
}

TEST_F(QtBoxes, TheWindowActiveBeforeIsActiveAgainAfterwards) {
    ASSERT_TRUE(tk.OpenWindow(kPrefs, 0, 0, 320, 510, "Preferences", 68));
    ASSERT_TRUE(QTest::qWaitForWindowActive(tk.NativeWindow(kPrefs)));

    bool box_was_active = false;
    WhenModalOpens([&](QWidget* box) {
        box_was_active = QTest::qWaitForWindowActive(box);
        QTest::keyClick(box, Qt::Key_Return);
    });
    (void)tk.MessageBox("Error!", "Something failed.", 0);
    EXPECT_TRUE(box_was_active);
    EXPECT_TRUE(QTest::qWaitForWindowActive(tk.NativeWindow(kPrefs)));
}

TEST_F(QtBoxes, OpenFileDialogStartsInTheFolderOfTheDefaultPathAndReturnsOneFile) {
    const std::string chosen = home.Write("Sounds/drop one.aiff", "FORM");
    (void)home.Write("Sounds/other.aiff", "FORM");

    QString start;
    WhenModalOpens([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        start = dialog->directory().absolutePath();
        EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
        dialog->selectFile(QString::fromStdString(chosen));
        static_cast<QDialog*>(dialog)->accept();
    });
    EXPECT_EQ(tk.OpenFileDialog("Select a sound", home.path() + "Sounds/missing.aiff"), chosen);
    EXPECT_EQ(start.toStdString() + "/", home.path() + "Sounds/");

    WhenModalOpens([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
    EXPECT_EQ(tk.OpenFileDialog("Select a sound", home.path() + "Sounds/"), "");
}

}  // namespace
}  // namespace kelvary::testing
