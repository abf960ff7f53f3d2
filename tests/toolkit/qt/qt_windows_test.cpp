// Windows of the Qt Toolkit: flags, geometry, the events a window posts, file drops and the
// desktop can.

#include <gtest/gtest.h>

#include <QApplication>
#include <QBitmap>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QUrl>
#include <QWindow>
#include <string>
#include <vector>

#include "toolkit/qt/qt_fixture.h"

namespace kelvary::testing {
namespace {

// Drives real Qt windows through the toolkit object tk and checks both sides of a call: the state
// of the native QWidget and the events that Drain hands back. Input is either sent straight to a
// widget by the Mouse helpers or goes through QTest. Drain also empties the queue, so a comparison
// covers only what was posted since the last one, and the place of each Drain decides what a test
// proves. The can tests add a picture with one opaque half, which gives the window its shape.
constexpr int kHost = 0;
constexpr int kCan = 1;
constexpr int kPrefs = 2;
constexpr unsigned kTitled = 68;
// These flags include window_flag::kInvisible, so a window opened with them starts hidden. Tests
// that need it on screen at once mask that bit out; others show it later.
constexpr unsigned kCanFlags = 193;

class QtWindows : public QtToolkitTest {
protected:
    // A mouse event as the window system would deliver it at a point of the window.
    static void Mouse(QWidget* w, QEvent::Type type, Qt::MouseButton button,
                      Qt::MouseButtons buttons, QPoint at) {
        // The global point is worked out when the event is built. Once the window has moved, the
        // same local point stands for another place on the screen.
        QMouseEvent event(type, QPointF(at), QPointF(w->mapToGlobal(at)), button, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(w, &event);
    }
    static void Press(QWidget* w, Qt::MouseButton b, QPoint at) {
        // The last button argument is the state after the event: a press counts its own button as
        // held, a release reports none.
        Mouse(w, QEvent::MouseButtonPress, b, b, at);
    }
    static void Release(QWidget* w, Qt::MouseButton b, QPoint at) {
        Mouse(w, QEvent::MouseButtonRelease, b, Qt::NoButton, at);
    }
    static void DoubleClickPress(QWidget* w, Qt::MouseButton b, QPoint at) {
        // Qt sends this type in place of the second plain press, so a full gesture is Press,
        // Release, DoubleClickPress, Release.
        Mouse(w, QEvent::MouseButtonDblClick, b, b, at);
    }
    static void DragTo(QWidget* w, QPoint at) {
        // A move has no button of its own; the left one is only held, which tells a drag from a
        // hover.
        Mouse(w, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, at);
    }

    static QRect Primary() { return QGuiApplication::primaryScreen()->geometry(); }
};

TEST_F(QtWindows, FlagsDecideVisibilityDecorationsAndPlace) {
    ASSERT_TRUE(tk.OpenWindow(kHost, 0, 0, 0, 0, "", window_flag::kInvisible));
    ASSERT_TRUE(tk.OpenWindow(kPrefs, 0, 0, 320, 510, "Preferences", kTitled));
    ASSERT_TRUE(tk.OpenWindow(kCan, 0, 0, 96, 96, "", kCanFlags));

    EXPECT_FALSE(tk.NativeWindow(kHost)->isVisible());

    QWidget* prefs = tk.NativeWindow(kPrefs);
    EXPECT_TRUE(prefs->isVisible());
    EXPECT_EQ(prefs->windowTitle(), "Preferences");
    EXPECT_TRUE(prefs->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(prefs->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(prefs->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(tk.WindowContentWidth(kPrefs), 320);
    EXPECT_EQ(tk.WindowContentHeight(kPrefs), 510);
    // Asked for at 0, 0 but expected in the middle of the screen: on one 1000 wide, x is (1000 -
    // 320) / 2 = 340. The replacement opened below at 10, 20 stays where it was put.
    EXPECT_EQ(tk.WindowX(kPrefs), (Primary().width() - 320) / 2);
    EXPECT_EQ(tk.WindowY(kPrefs), (Primary().height() - 510) / 2);

    QWidget* can = tk.NativeWindow(kCan);
    EXPECT_FALSE(can->isVisible());
    EXPECT_TRUE(can->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(tk.WindowX(kCan), (Primary().width() - 96) / 2);

    // Opening under a number in use replaces the window.
    const QPointer<QWidget> old = prefs;
    ASSERT_TRUE(tk.OpenWindow(kPrefs, 10, 20, 100, 100, "Again", window_flag::kInvisible));
    // A QPointer turns null when its widget is destroyed, so the first widget is gone by the time
    // OpenWindow returns. From here on prefs dangles and must not be used.
    EXPECT_TRUE(old.isNull());
    EXPECT_EQ(tk.WindowX(kPrefs), 10);
    EXPECT_EQ(tk.WindowY(kPrefs), 20);
    // A negative width is refused, though the zero size of the first window was accepted, and the
    // refused call leaves nothing under its number.
    EXPECT_FALSE(tk.OpenWindow(3, 0, 0, -1, 10, "", kTitled));
    EXPECT_FALSE(tk.WindowExists(3));
}

TEST_F(QtWindows, CloseButtonPostsItsEventAndTheWindowStays) {
    ASSERT_TRUE(tk.OpenWindow(kPrefs, 0, 0, 320, 510, "Preferences", kTitled));
    QWidget* prefs = tk.NativeWindow(kPrefs);

    // close() returns false when the close event is ignored. The request becomes an event for the
    // program, and CloseWindow is what really closes.
    EXPECT_FALSE(prefs->close());

    const std::vector<Event> events = Drain();
    // No Drain comes before the close, so a count of one also shows that opening this window left
    // nothing in the queue.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(Same(events[0], MakeEvent(kind::kCloseWindow, kPrefs)));
    EXPECT_TRUE(tk.WindowExists(kPrefs));
    EXPECT_TRUE(prefs->isVisible());
}

TEST_F(QtWindows, EveryMoveByTheProgramPostsOneMoveEvent) {
    ASSERT_TRUE(tk.OpenWindow(kPrefs, 0, 0, 320, 510, "Preferences", kTitled));
    ASSERT_TRUE(tk.OpenWindow(kCan, 0, 0, 96, 96, "", kCanFlags));
    (void)Drain();

    tk.MoveWindow(kPrefs, 100, 50, kNone, kNone);
    std::vector<Event> events = Drain();
    // x and y both change but give one event: it is counted per call, not per coordinate.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(Same(events[0], MakeEvent(kind::kMoveWindow, kPrefs)));
    EXPECT_EQ(tk.WindowX(kPrefs), 100);
    EXPECT_EQ(tk.WindowY(kPrefs), 50);
    EXPECT_EQ(tk.WindowContentWidth(kPrefs), 320);

    // kNone keeps a value; a size change alone is a move too.
    tk.MoveWindow(kPrefs, kNone, kNone, 400, kNone);
    EXPECT_EQ(tk.WindowX(kPrefs), 100);
    EXPECT_EQ(tk.WindowContentWidth(kPrefs), 400);
    EXPECT_EQ(tk.WindowContentHeight(kPrefs), 510);
    // The hidden can moves and reports as well.
    tk.MoveWindow(kCan, 640, 640, kNone, kNone);
    EXPECT_EQ(tk.WindowX(kCan), 640);
    events = Drain();
    // The queue was not drained between the two calls, so it holds the resize of prefs and then
    // the move of the can, in call order.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(Same(events[0], MakeEvent(kind::kMoveWindow, kPrefs)));
    EXPECT_TRUE(Same(events[1], MakeEvent(kind::kMoveWindow, kCan)));
}

TEST_F(QtWindows, BackgroundClicksPostOnRelease) {
    ASSERT_TRUE(tk.OpenWindow(kCan, 0, 0, 96, 96, "", kCanFlags & ~window_flag::kInvisible));
    QWidget* can = tk.NativeWindow(kCan);
    const QPoint at(20, 20);

    Press(can, Qt::RightButton, at);
    // Draining between press and release ties the event to the release; one Drain at the end could
    // not tell which half posted it.
    EXPECT_TRUE(Drain().empty());
    Release(can, Qt::RightButton, at);
    std::vector<Event> events = Drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(Same(events[0], MakeEvent(kind::kRightClick, kCan)));

    // A single left click is nothing; the double click counts when its second press is let go.
    Press(can, Qt::LeftButton, at);
    Release(can, Qt::LeftButton, at);
    DoubleClickPress(can, Qt::LeftButton, at);
    EXPECT_TRUE(Drain().empty());
    Release(can, Qt::LeftButton, at);
    events = Drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(Same(events[0], MakeEvent(kind::kLeftDoubleClick, kCan)));

    // A double click that a control takes is not one on the background.
    ASSERT_EQ(tk.CreatePushButton(30, kCan, {0, 0, 40, 20}, "Go"), 30);
    QTest::mouseDClick(tk.NativeControl(30), Qt::LeftButton);
    QTest::mouseRelease(tk.NativeControl(30), Qt::LeftButton);
    // Only the double click is ruled out. Other events, such as the button's own, are left
    // unjudged.
    for (const Event& e : Drain()) EXPECT_NE(e.kind, kind::kLeftDoubleClick);
}

TEST_F(QtWindows, ClicksThroughTheWindowSystemPostOncePerGesture) {
    ASSERT_TRUE(tk.OpenWindow(kCan, 0, 0, 96, 96, "", kCanFlags & ~window_flag::kInvisible));
    QWindow* native = tk.NativeWindow(kCan)->windowHandle();
    // A widget has a QWindow only once its native window exists, and showing the can creates it.
    ASSERT_NE(native, nullptr);
    const QPoint at(30, 30);

    // Press, release, press (which Qt makes a double click), release.
    QTest::mouseDClick(native, Qt::LeftButton, {}, at);
    QTest::mouseRelease(native, Qt::LeftButton, {}, at);
    QTest::mouseClick(native, Qt::RightButton, {}, at);
    const std::vector<Event> events = Drain();
    // One event for the whole left double click and one for the right click, however Qt splits the
    // gestures into presses and releases.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(Same(events[0], MakeEvent(kind::kLeftDoubleClick, kCan)));
    EXPECT_TRUE(Same(events[1], MakeEvent(kind::kRightClick, kCan)));
}

TEST_F(QtWindows, KeepOnTopAndBackLeavesTheWindowShownWhereItWas) {
    ASSERT_TRUE(tk.OpenWindow(kPrefs, 0, 0, 320, 510, "Preferences", kTitled));
    tk.MoveWindow(kPrefs, 30, 40, kNone, kNone);

    tk.KeepWindowOnTop(kPrefs, true);
    QWidget* prefs = tk.NativeWindow(kPrefs);
    EXPECT_TRUE(prefs->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // Qt's setWindowFlags hides the widget it changes, so visibility and position are checked
    // after the switch as well as the flag.
    EXPECT_TRUE(prefs->isVisible());
    EXPECT_EQ(tk.WindowX(kPrefs), 30);
    EXPECT_EQ(tk.WindowY(kPrefs), 40);

    tk.KeepWindowOnTop(kPrefs, false);
    // prefs was fetched before this second switch, so the level must change on the same QWidget.
    EXPECT_FALSE(prefs->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(prefs->isVisible());
}

TEST_F(QtWindows, OnlyAVisibleWindowIsMadeActive) {
    ASSERT_TRUE(tk.OpenWindow(kPrefs, 0, 0, 320, 510, "Preferences", kTitled));
    ASSERT_TRUE(tk.OpenWindow(3, 0, 0, 100, 100, "Other", kTitled));
    // The other window has to be active first, or the wait for kPrefs below could succeed without
    // MakeWindowActive doing anything.
    ASSERT_TRUE(QTest::qWaitForWindowActive(tk.NativeWindow(3)));

    tk.MakeWindowActive(kPrefs);
    EXPECT_TRUE(QTest::qWaitForWindowActive(tk.NativeWindow(kPrefs)));

    tk.SetWindowHidden(3, true);
    tk.MakeWindowActive(3);
    // Activation can arrive through the event loop, so pending events are run before checking that
    // the hidden window did not get it.
    QApplication::processEvents();
    EXPECT_FALSE(tk.NativeWindow(3)->isVisible());
    EXPECT_NE(QApplication::activeWindow(), tk.NativeWindow(3));

    // Showing makes it key and front.
    tk.SetWindowHidden(3, false);
    EXPECT_TRUE(QTest::qWaitForWindowActive(tk.NativeWindow(3)));
}

// One set of dragged URLs and its outcome. When accepted is false, paths is empty and the drop
// must post no event at all.
struct DropCase {
    const char* name;
    std::vector<QUrl> urls;
    bool accepted;
    std::vector<std::string> paths;
};

TEST_F(QtWindows, DropsAcceptLocalFilesOnlyAndPostThemAsAList) {
    const std::vector<DropCase> cases = {
        {"a path with a space", {QUrl::fromLocalFile("/tmp/a b.txt")}, true, {"/tmp/a b.txt"}},
        {"a path with a line feed",
         {QUrl::fromLocalFile("/tmp/one\ntwo")},
         true,
         {"/tmp/one\ntwo"}},
        {"a non-local URL alone", {QUrl("https://example.org/file.txt")}, false, {}},
        {"an empty URL list", {}, false, {}},
        {"a mix keeps only local paths",
         {QUrl::fromLocalFile("/tmp/first"), QUrl("https://example.org/x"),
          QUrl::fromLocalFile("/home/u/second file")},
         true,
         {"/tmp/first", "/home/u/second file"}},
    };

    ASSERT_TRUE(tk.OpenWindow(kCan, 0, 0, 96, 96, "", kCanFlags & ~window_flag::kInvisible));
    QWidget* can = tk.NativeWindow(kCan);
    // A new window takes no drops until EnableFileDrop is called, so this check has to come before
    // that call.
    EXPECT_FALSE(can->acceptDrops());
    tk.EnableFileDrop(kCan);
    EXPECT_TRUE(can->acceptDrops());

    for (const DropCase& c : cases) {
        SCOPED_TRACE(c.name);
        QMimeData mime;
        mime.setUrls(QList<QUrl>(c.urls.begin(), c.urls.end()));
        // This holds for the empty list too, so that case is refused for having no local file and
        // not for lacking the URL format.
        ASSERT_TRUE(mime.hasUrls());

        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction | Qt::MoveAction, &mime,
                              Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(can, &enter);
        EXPECT_EQ(enter.isAccepted(), c.accepted);
        if (c.accepted) {
            // Copy and move are both offered, and the window must settle on copy: a move would let
            // the source remove its files.
            EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
        }

        QDropEvent drop(QPointF(10, 10), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton,
                        Qt::NoModifier);
        // The drop is sent even when the enter was refused, to see that nothing is posted then.
        QApplication::sendEvent(can, &drop);
        const std::vector<Event> events = Drain();
        if (!c.accepted) {
            EXPECT_TRUE(events.empty());
            continue;
        }
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].kind, kind::kDrop);
        EXPECT_EQ(events[0].window, kCan);
        // Paths are compared element by element, so "/tmp/one\ntwo" must arrive as one path; a
        // list joined by line feeds would come apart into two.
        EXPECT_EQ(events[0].paths, c.paths);
    }
}

class QtCan : public QtWindows {
protected:
    // The left half opaque red, the right half fully transparent.
    void MakePicture(int image, int size) {
        // A failed ASSERT in a helper leaves only the helper, so the calling test would carry on
        // without the picture.
        ASSERT_TRUE(tk.CreateImage(image, size, size));
        for (int y = 0; y < size; ++y) {
            // The pixel value holds alpha, red, green and blue from the top byte down. For size 40
            // this fills columns 0 to 19; columns 20 to 39 are never written, and the tests count
            // on them being transparent.
            for (int x = 0; x < size / 2; ++x) tk.SetImagePixel(image, x, y, 0xFFFF0000u);
        }
    }
};

TEST_F(QtCan, WithoutACompositorTheCanTakesThePicturesShape) {
    ASSERT_TRUE(tk.OpenWindow(kCan, 0, 0, 40, 40, "", kCanFlags));
    MakePicture(0, 40);
    tk.MoveWindow(kCan, 200, 300, kNone, kNone);
    tk.StyleCanWindow(kCan, 0);
    tk.SetWindowHidden(kCan, false);

    QWidget* can = tk.NativeWindow(kCan);
    EXPECT_TRUE(can->isVisible());
    EXPECT_TRUE(can->windowFlags().testFlag(Qt::Tool));
    EXPECT_TRUE(can->windowFlags().testFlag(Qt::FramelessWindowHint));
    // The offscreen platform has no compositing manager.
    EXPECT_FALSE(can->testAttribute(Qt::WA_TranslucentBackground));
    // Column 5 is in the red half and column 35 in the transparent one. Qt gives a masked widget
    // mouse events only inside its mask, so the shape also limits where the can is clicked.
    EXPECT_TRUE(can->mask().contains(QPoint(5, 20)));
    EXPECT_FALSE(can->mask().contains(QPoint(35, 20)));
    EXPECT_EQ(tk.WindowX(kCan), 200);
    EXPECT_EQ(tk.WindowY(kCan), 300);

    // What shows is the picture, opaque where the shape lets it show.
    const QImage shown = can->grab().toImage();
    // grab paints the widget into a pixmap without applying the mask, so this checks the drawing
    // itself, apart from the shape.
    EXPECT_EQ(shown.pixelColor(5, 20), QColor(255, 0, 0));
}

TEST_F(QtCan, DraggingTheBackgroundMovesTheCanUnderThePointerAndDoubleClicksStillArrive) {
    ASSERT_TRUE(tk.OpenWindow(kCan, 0, 0, 40, 40, "", kCanFlags));
    MakePicture(0, 40);
    tk.StyleCanWindow(kCan, 0);
    tk.SetWindowHidden(kCan, false);
    tk.MoveWindow(kCan, 100, 100, kNone, kNone);
    (void)Drain();
    QWidget* can = tk.NativeWindow(kCan);

    // A jitter below the drag distance neither moves the can nor spoils the double click.
    Press(can, Qt::LeftButton, QPoint(10, 10));
    Release(can, Qt::LeftButton, QPoint(10, 10));
    DoubleClickPress(can, Qt::LeftButton, QPoint(10, 10));
    DragTo(can, QPoint(11, 10));
    Release(can, Qt::LeftButton, QPoint(11, 10));
    std::vector<Event> events = Drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(Same(events[0], MakeEvent(kind::kLeftDoubleClick, kCan)));
    // Had the jitter been followed, x would now be 101.
    EXPECT_EQ(tk.WindowX(kCan), 100);

    // Without a window manager to move it, the can follows the pointer by hand.
    const int far = QApplication::startDragDistance() + 30;
    Press(can, Qt::LeftButton, QPoint(10, 10));
    DragTo(can, QPoint(10 + far, 10 + far));
    // The can has moved by far in both directions, so the local point under the resting pointer is
    // again 10, 10.
    Release(can, Qt::LeftButton, QPoint(10, 10));
    // With a drag distance of 10, far is 40 and the can ends at 140, 140: the whole way from the
    // press counts, not only the part beyond the threshold.
    EXPECT_EQ(tk.WindowX(kCan), 100 + far);
    EXPECT_EQ(tk.WindowY(kCan), 100 + far);
    events = Drain();
    // The number of moves a drag posts is left open, but there must be at least one and no click
    // among them.
    ASSERT_FALSE(events.empty());
    for (const Event& e : events) EXPECT_TRUE(Same(e, MakeEvent(kind::kMoveWindow, kCan)));

    // The point grabbed stays under the pointer at every step (the move is reckoned from the
    // press, not from the last step of a window that moves under the pointer), and a second
    // press of a double click that drags is a drag: no double click comes of it.
    const QPoint grabbed(10, 12);
    const QPoint from(tk.WindowX(kCan), tk.WindowY(kCan));
    Press(can, Qt::LeftButton, grabbed);
    Release(can, Qt::LeftButton, grabbed);
    DoubleClickPress(can, Qt::LeftButton, grabbed);
    const QPoint start = can->mapToGlobal(grabbed);
    QPoint pointer = start;
    for (int step = 1; step <= 5; ++step) {
        pointer = start + QPoint(12 * step, 8 * step);
        // The pointer is kept in global terms and mapped back through the window's present place.
        // If the can has kept up, the local point is 22, 20 at each step: the grabbed 10, 12 plus
        // one step of 12, 8.
        DragTo(can, can->mapFromGlobal(pointer));
        EXPECT_EQ(can->mapToGlobal(grabbed), pointer) << "step " << step;
    }
    Release(can, Qt::LeftButton, can->mapFromGlobal(pointer));
    // Five steps of 12, 8 make 60, 40, and the release adds nothing to them.
    EXPECT_EQ(QPoint(tk.WindowX(kCan), tk.WindowY(kCan)), from + QPoint(60, 40));
    events = Drain();
    ASSERT_FALSE(events.empty());
    for (const Event& e : events) EXPECT_TRUE(Same(e, MakeEvent(kind::kMoveWindow, kCan)));
}

// The can is changed where it stands: a new picture, a new size and a new level keep its native
// window (the same id) and leave the keyboard with the window that had it.
TEST_F(QtCan, ChangesInPlaceKeepTheNativeWindowAndTheKeyboardWhereTheyWere) {
    ASSERT_TRUE(tk.OpenWindow(kPrefs, 0, 0, 320, 510, "Preferences", kTitled));
    ASSERT_TRUE(tk.OpenWindow(kCan, 0, 0, 40, 40, "", kCanFlags));
    MakePicture(0, 40);
    tk.StyleCanWindow(kCan, 0);
    tk.MoveWindow(kCan, 400, 300, kNone, kNone);
    tk.ShowWindowWithoutFocus(kCan);
    QWidget* can = tk.NativeWindow(kCan);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(can));
    // Read after the first styling and showing, so only later changes are held to it. A native
    // window that Qt destroys and creates anew would get another id.
    const WId id = can->winId();
    // The offscreen platform activates every window it shows, so the first showing is judged
    // on a real desktop (the system tests); here the keyboard is handed back first.
    tk.MakeWindowActive(kPrefs);
    ASSERT_TRUE(QTest::qWaitForWindowActive(tk.NativeWindow(kPrefs)));

    const auto expect_unchanged = [&](const char* step) {
        // Runs what the step left pending, so that a late activation or move shows up before the
        // checks.
        QApplication::processEvents();
        EXPECT_EQ(can->winId(), id) << step;
        EXPECT_TRUE(can->isVisible()) << step;
        EXPECT_EQ(QApplication::activeWindow(), tk.NativeWindow(kPrefs)) << step;
        EXPECT_EQ(tk.WindowX(kCan), 400) << step;
        EXPECT_EQ(tk.WindowY(kCan), 300) << step;
    };
    // Confirms the starting state, so that a later failure belongs to the step its message names.
    expect_unchanged("shown");

    MakePicture(1, 64);
    // The resize comes before the styling, so the window already has the picture's size when the
    // picture is applied.
    tk.MoveWindow(kCan, kNone, kNone, 64, 64);
    tk.StyleCanWindow(kCan, 1);
    expect_unchanged("new size and picture");
    EXPECT_EQ(can->size(), QSize(64, 64));
    // Picture 1 is red in columns 0 to 31, so 5 is inside and 50 outside. Row 40 lies below the
    // old picture, whose rows ended at 39, so a mask left over from it would fail here.
    EXPECT_TRUE(can->mask().contains(QPoint(5, 40)));
    EXPECT_FALSE(can->mask().contains(QPoint(50, 40)));

    tk.KeepWindowOnTop(kCan, true);
    expect_unchanged("kept on top");
    EXPECT_TRUE(can->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // The widget and its QWindow each keep flags. Checking both catches a change that is
    // remembered by the widget but never reaches the native window.
    EXPECT_TRUE(can->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
    tk.StyleCanWindow(kCan, 1);
    expect_unchanged("styled again while on top");
    EXPECT_TRUE(can->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) << "styling keeps it";
    tk.KeepWindowOnTop(kCan, false);
    expect_unchanged("back on the normal level");
    EXPECT_FALSE(can->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
}

TEST_F(QtWindows, ClosingAWindowTakesItsControlsWithIt) {
    ASSERT_TRUE(tk.OpenWindow(kPrefs, 0, 0, 320, 510, "Preferences", kTitled));
    ASSERT_TRUE(tk.OpenWindow(kCan, 0, 0, 96, 96, "", kCanFlags));
    ASSERT_EQ(tk.CreateCheckBox(9, kPrefs, {20, 254, 300, 25}, "On top"), 9);
    ASSERT_EQ(tk.CreateTextLabel(14, kCan, {41, 42, 14, 12}, "7", kLabelCentered), 14);
    const QPointer<QWidget> check = tk.NativeControl(9);

    tk.CloseWindow(kPrefs);
    EXPECT_FALSE(tk.WindowExists(kPrefs));
    EXPECT_FALSE(tk.ControlExists(9));
    // ControlExists asks the toolkit's own record; the null QPointer shows that the Qt widget
    // itself is destroyed too.
    EXPECT_TRUE(check.isNull());
    // Control 14 sits in the can, which is still open, so closing removes only the controls of the
    // closed window.
    EXPECT_TRUE(tk.ControlExists(14));
    // Number 9 is free again but its window is gone, so creation fails with kNone instead of
    // returning the number.
    EXPECT_EQ(tk.CreateCheckBox(9, kPrefs, {0, 0, 10, 10}, "No window"), kNone);
}

// The system version the start-up check reads is the running Qt's own.
TEST_F(QtWindows, SystemVersionIsTheRunningQt) {
    const SystemVersion version = tk.QuerySystemVersion();
    // qVersion gives the version of the Qt library loaded at run time, which can differ from the
    // headers the program was built with.
    EXPECT_EQ(QString("%1.%2.%3").arg(version.major).arg(version.minor).arg(version.patch),
              QString(qVersion()));
    // Folds the version into one number for comparing: 6.4 gives 604 and 6.10 gives 610, so a
    // two-digit minor still sorts correctly.
    EXPECT_GE(version.major * 100 + version.minor, 604);
}

}  // namespace
}  // namespace kelvary::testing
