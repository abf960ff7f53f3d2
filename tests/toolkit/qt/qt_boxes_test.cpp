// Modal boxes of the Qt Toolkit, answered from inside their own event loop the way a user would:
// results, button order, the default button, Escape and the close button, the Yes/No texts, the
// check box, and their place above the program's windows.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTest>
#include <QWindow>
#include <algorithm>
#include <csignal>
#include <functional>
#include <string>
#include <utility>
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

// A box still open after this long was not closed by the signal: it is answered so the test
// fails on its result instead of hanging.
// The timer goes with `context`, so it never reaches another test's box.
void AnswerIfStillOpenLater(QObject* context) {
    QTimer::singleShot(5000, context, [] {
        if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget())) box->accept();
    });
}

// How the user sends a box away, or takes its default.
enum class Gesture { kEscape, kClose, kReturn };

void Perform(QWidget* box, Gesture gesture) {
    switch (gesture) {
        case Gesture::kEscape:
            QTest::keyClick(box, Qt::Key_Escape);
            break;
        case Gesture::kClose:
            // What the title bar's close button and the window manager's close both come to.
            (void)box->close();
            break;
        case Gesture::kReturn:
            QTest::keyClick(box, Qt::Key_Return);
            break;
    }
}

const char* Name(Gesture gesture) {
    switch (gesture) {
        case Gesture::kEscape:
            return "Escape";
        case Gesture::kClose:
            return "close";
        case Gesture::kReturn:
            break;
    }
    return "Return";
}

// Escape and the close button give the box's cancel answer and close it; Return still takes the
// default. A question is never answered Yes by being sent away.
TEST_F(QtBoxes, EscapeAndTheCloseButtonGiveTheCancelAnswer) {
    AlertRequest offer;
    offer.message = "A new version is available!";
    offer.buttons = {"No Thanks!", "Download Now"};
    offer.default_button = 1;
    offer.cancel_button = 0;
    AlertRequest welcome;
    welcome.message = "Welcome to Kelvary!";
    welcome.buttons = {"OK"};
    welcome.suppression_label = "Don't show this annoying message again";

    struct Case {
        Gesture gesture;
        int yes_no;        // the Yes/No question's answer
        int offer_button;  // the two-button alert's
    };
    for (const Case& c :
         {Case{Gesture::kEscape, box_result::kNo, 0}, Case{Gesture::kClose, box_result::kNo, 0},
          Case{Gesture::kReturn, box_result::kYes, 1}}) {
        SCOPED_TRACE(Name(c.gesture));
        QObject rescue;
        bool still_open = true;
        const auto act = [&](QWidget* box) {
            Perform(box, c.gesture);
            still_open = box->isVisible();
        };

        WhenModalOpens(act);
        AnswerIfStillOpenLater(&rescue);
        EXPECT_EQ(tk.MessageBox("Empty the Trash?", "Sure?", 17), c.yes_no);
        EXPECT_FALSE(still_open);

        WhenModalOpens(act);
        AnswerIfStillOpenLater(&rescue);
        EXPECT_EQ(tk.MessageBox("Error!", "Not an .aiff file.", 16), box_result::kOk);
        EXPECT_FALSE(still_open);

        WhenModalOpens(act);
        AnswerIfStillOpenLater(&rescue);
        EXPECT_EQ(tk.RunAlert(offer).button, c.offer_button);
        EXPECT_FALSE(still_open);

        // The check box ticked before the box is sent away counts, as with its OK.
        WhenModalOpens([&](QWidget* box) {
            box->findChild<QCheckBox*>()->setChecked(true);
            act(box);
        });
        AnswerIfStillOpenLater(&rescue);
        const AlertResponse response = tk.RunAlert(welcome);
        EXPECT_EQ(response.button, 0);
        EXPECT_TRUE(response.suppressed);
        EXPECT_FALSE(still_open);
    }
}

TEST_F(QtBoxes, EscapeCancelsTheOpenFileDialog) {
    (void)home.Write("Sounds/bell.aiff", "FORM");
    QObject rescue;
    WhenModalOpens([&](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); });
    AnswerIfStillOpenLater(&rescue);
    EXPECT_EQ(tk.OpenFileDialog("Select a sound", home.path() + "Sounds/"), "");
}

// Each kind of box, opened while the on-top preferences window is active, is kept above it and
// takes the focus.
TEST_F(QtBoxes, EveryBoxOpensAboveTheOnTopWindowAndTakesTheFocus) {
    ASSERT_TRUE(tk.OpenWindow(kPrefs, 0, 0, 320, 510, "Preferences", 68));
    tk.KeepWindowOnTop(kPrefs, true);
    ASSERT_TRUE(QTest::qWaitForWindowActive(tk.NativeWindow(kPrefs)));
    QWindow* const prefs = tk.NativeWindow(kPrefs)->windowHandle();

    const std::vector<std::pair<const char*, std::function<void()>>> boxes = {
        {"message box", [this] { (void)tk.MessageBox("Empty the Trash?", "Sure?", 17); }},
        {"alert",
         [this] {
             AlertRequest about;
             about.message = "Kelvary";
             about.buttons = {"Ok"};
             (void)tk.RunAlert(about);
         }},
        {"open-file dialog", [this] { (void)tk.OpenFileDialog("Select a sound", home.path()); }},
    };
    for (const auto& [name, open] : boxes) {
        SCOPED_TRACE(name);
        bool on_top = false;
        bool active = false;
        QWindow* owner = nullptr;
        WhenModalOpens([&](QWidget* box) {
            on_top = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
            // (A window counts as active while its transient box is: ask the application.)
            active = QTest::qWaitFor([box] { return QApplication::activeWindow() == box; });
            owner = box->windowHandle()->transientParent();
            qobject_cast<QDialog*>(box)->reject();
        });
        open();
        EXPECT_TRUE(on_top);
        EXPECT_TRUE(active);
        EXPECT_EQ(owner, prefs);
        EXPECT_TRUE(QTest::qWaitForWindowActive(tk.NativeWindow(kPrefs)));
    }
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
        // The file name as the user leaves it in the field, which holds the focus (selectFile
        // leaves a focused field alone).
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(QString::fromStdString(chosen));
        static_cast<QDialog*>(dialog)->accept();
    });
    EXPECT_EQ(tk.OpenFileDialog("Select a sound", home.path() + "Sounds/missing.aiff"), chosen);
    EXPECT_EQ(start.toStdString() + "/", home.path() + "Sounds/");

    WhenModalOpens([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
    EXPECT_EQ(tk.OpenFileDialog("Select a sound", home.path() + "Sounds/"), "");
}

}  // namespace
}  // namespace kelvary::testing
