#include "toolkit/qt/toolkit_window.h"

#include <QApplication>
#include <QBitmap>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QPainter>
#include <QRegion>
#include <QSysInfo>
#include <QUrl>
#include <QWindow>
#include <utility>

#include "toolkit/qt/x11_workspace.h"
#include "toolkit/uri_list.h"

namespace kelvary {

std::vector<std::string> LocalFilePaths(const QMimeData* mime) {
    std::vector<std::string> paths;
    if (mime == nullptr) return paths;
    // The list's own bytes, not QUrl: a file name that is not UTF-8 would come back from QUrl
    // with its bytes replaced, naming another file or none.
    const QString kUriList = QStringLiteral("text/uri-list");
    if (mime->hasFormat(kUriList)) {
        const QByteArray list = mime->data(kUriList);
        const QByteArray host = QSysInfo::machineHostName().toUtf8();
        return FileUriListPaths(
            std::string_view(list.constData(), static_cast<std::size_t>(list.size())),
            std::string_view(host.constData(), static_cast<std::size_t>(host.size())));
    }
    // A drag offered in another form Qt still reads as addresses.
    for (const QUrl& url : mime->urls()) {
        if (!url.isLocalFile()) continue;
        const QString path = url.toLocalFile();
        if (!path.isEmpty()) paths.push_back(path.toStdString());
    }
    return paths;
}

namespace {

// Takes a drag or drop that carries local files, as a copy when the source allows one, and
// answers its paths; anything else is refused and answers none.
std::vector<std::string> AcceptFileDrag(QDropEvent* event) {
    std::vector<std::string> paths = LocalFilePaths(event->mimeData());
    if (paths.empty()) {
        event->ignore();
        return paths;
    }
    if ((event->possibleActions() & Qt::CopyAction) != 0) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->acceptProposedAction();
    }
    return paths;
}

}  // namespace

namespace {

// The picture as the window shows it without a compositing manager: every pixel opaque in its
// own colour. Blending the partly transparent edge over the window's background would ring the
// can in a dark fringe.
QImage Opaque(const QImage& picture) {
    QImage opaque = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < opaque.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(opaque.scanLine(y));
        for (int x = 0; x < opaque.width(); ++x) line[x] |= 0xFF000000u;
    }
    return opaque;
}

// On X11 the can follows the pointer by its own moves. A move handed to the window manager goes
// from wherever the pointer is at that moment, which is a drag distance past the press (no move
// may start on the press itself, or a double click could never be made), so the can would trail
// the pointer by that distance to the end of the drag. Where windows cannot place themselves
// (Wayland), the compositor moves it.
bool MovesItself() {
    return QGuiApplication::platformName() == QStringLiteral("xcb");
}

}  // namespace

ToolkitWindow::ToolkitWindow(int number, Poster post) : number_(number), post_(std::move(post)) {}

void ToolkitWindow::Post(int kind) {
    Event event;
    event.kind = kind;
    event.window = number_;
    post_(std::move(event));
}

void ToolkitWindow::PostMoved() {
    reported_pos_ = pos();
    Post(kind::kMoveWindow);
}

void ToolkitWindow::SetAcceptsFiles(bool on) {
    setAcceptDrops(on);
}

void ToolkitWindow::MakeCan(const QImage& picture, bool composited) {
    const Qt::WindowFlags can_flags = Qt::Window | Qt::FramelessWindowHint | Qt::Tool |
                                      (windowFlags() & Qt::WindowStaysOnTopHint);
    const bool created = testAttribute(Qt::WA_WState_Created);
    const bool was_visible = isVisible();
    // A translucent window needs a visual with an alpha channel, chosen when the native window
    // is made: only a change of compositing manager makes a new one. Every other change of
    // picture leaves the native window alone, so it keeps its id, its place among the user's
    // windows and the pointer over it.
    const bool new_visual = created && testAttribute(Qt::WA_TranslucentBackground) != composited;
    if (new_visual) {
        hide();
        destroy();
    }
    // Changing the flags unmaps a shown window; they are set once, before it is first shown.
    if (windowFlags() != can_flags) setWindowFlags(can_flags);
    can_ = true;
    if (composited) {
        setAttribute(Qt::WA_TranslucentBackground, true);
        clearMask();
        picture_ = picture;
    } else {
        setAttribute(Qt::WA_TranslucentBackground, false);
        QRegion shape(QBitmap::fromImage(picture.createAlphaMask(Qt::ThresholdAlphaDither)));
        // An empty mask means no mask at all: the whole square would show.
        if (shape.isEmpty()) shape = QRegion(0, 0, 1, 1);
        setMask(shape);
        picture_ = Opaque(picture);
    }
    update();
    if (was_visible && !isVisible()) {
        // Back where it was, as it was: not raised, not given the keyboard.
        const bool quiet = testAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_ShowWithoutActivating, true);
        show();
        setAttribute(Qt::WA_ShowWithoutActivating, quiet);
    }
}

void ToolkitWindow::setVisible(bool visible) {
    // winId() creates the native window now, as showing it would, with the attributes MakeCan
    // chose; the window manager drops these requests whenever the window is withdrawn.
    if (visible && can_ && !isVisible()) RequestEveryWorkspace(static_cast<std::uint32_t>(winId()));
    QWidget::setVisible(visible);
}

void ToolkitWindow::closeEvent(QCloseEvent* event) {
    // The window stays until the program closes it.
    event->ignore();
    Post(kind::kCloseWindow);
}

void ToolkitWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier &&
        windowFlags().testFlag(Qt::WindowCloseButtonHint)) {
        event->accept();
        Post(kind::kCloseWindow);
        return;
    }
    QWidget::keyPressEvent(event);
}

void ToolkitWindow::moveEvent(QMoveEvent* event) {
    // The program's own moves, and the pending move Qt delivers when a window is first shown,
    // are reported by whoever made them; this reports what the window system did.
    if (event->spontaneous() && reported_pos_ != pos()) PostMoved();
    QWidget::moveEvent(event);
}

void ToolkitWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        left_down_ = true;
        moving_by_hand_ = false;
        moving_by_system_ = false;
        press_global_ = event->globalPosition().toPoint();
        press_window_pos_ = pos();
    }
    event->accept();
}

void ToolkitWindow::mouseMoveEvent(QMouseEvent* event) {
    if (!can_ || !left_down_ || (event->buttons() & Qt::LeftButton) == 0 || moving_by_system_) {
        return;
    }
    // From where the pointer and the window were at the press, not from the last step: the
    // grabbed point stays under the pointer however the window got where it is.
    const QPoint offset = event->globalPosition().toPoint() - press_global_;
    if (!moving_by_hand_) {
        // Starting the move on the press itself would swallow the double click.
        if (offset.manhattanLength() < QApplication::startDragDistance()) return;
        // A press that drags is a drag, even the second press of a double click.
        left_double_ = false;
        QWindow* native = windowHandle();
        if (!MovesItself() && native != nullptr && native->startSystemMove()) {
            moving_by_system_ = true;
            return;
        }
        // No window manager to ask (or one that refuses): move by hand.
        moving_by_hand_ = true;
    }
    move(press_window_pos_ + offset);
    PostMoved();
}

void ToolkitWindow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        left_down_ = false;
        moving_by_hand_ = false;
        moving_by_system_ = false;
        if (left_double_) {
            left_double_ = false;
            Post(kind::kLeftDoubleClick);
        }
    } else if (event->button() == Qt::RightButton) {
        // A right double click is not a second single click.
        if (right_double_) {
            right_double_ = false;
        } else {
            Post(kind::kRightClick);
        }
    }
    event->accept();
}

void ToolkitWindow::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        left_double_ = true;
        left_down_ = true;
        press_global_ = event->globalPosition().toPoint();
        press_window_pos_ = pos();
    } else if (event->button() == Qt::RightButton) {
        right_double_ = true;
    }
    event->accept();
}

void ToolkitWindow::dragEnterEvent(QDragEnterEvent* event) {
    (void)AcceptFileDrag(event);
}

void ToolkitWindow::dragMoveEvent(QDragMoveEvent* event) {
    (void)AcceptFileDrag(event);
}

void ToolkitWindow::dropEvent(QDropEvent* event) {
    std::vector<std::string> paths = AcceptFileDrag(event);
    if (paths.empty()) return;
    Event drop;
    drop.kind = kind::kDrop;
    drop.window = number_;
    drop.paths = std::move(paths);
    post_(std::move(drop));
}

void ToolkitWindow::paintEvent(QPaintEvent* event) {
    if (!can_ || picture_.isNull()) {
        QWidget::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect(), picture_);
}

}  // namespace kelvary
