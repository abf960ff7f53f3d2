// A drag source for the desktop tests: drag_source X Y PATH...
//
// Shows a small frameless window titled "kelvary-drag-source" with its top-left corner at (X, Y).
// A mouse press on it starts a copy drag that carries the paths as a text/uri-list made from the
// arguments' own bytes (a name that is not UTF-8 travels as it is on disk), so a pointer
// driven by xdotool (press here, move in steps, release over a target) makes a real XDND drop on
// another program's window. Prints "ready" once the window is painted and
// "drag-finished <action>" when a drag ended (0: refused, 1: copied).

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>
#include <cstdio>
#include <string>
#include <vector>

#include "toolkit/uri_list.h"

namespace {

constexpr int kSide = 120;

class DragSourceWindow : public QWidget {
public:
    explicit DragSourceWindow(QByteArray uri_list)
        : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
          uri_list_(std::move(uri_list)) {
        setWindowTitle(QStringLiteral("kelvary-drag-source"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), QColor(0x20, 0xa0, 0x40));
        if (!announced_) {
            announced_ = true;
            std::printf("ready\n");
            std::fflush(stdout);
        }
    }

    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return;
        // On the heap with this window as parent: a QDrag on the stack delivers no URLs.
        auto* drag = new QDrag(this);
        auto* mime = new QMimeData();
        mime->setData(QStringLiteral("text/uri-list"), uri_list_);
        drag->setMimeData(mime);
        const Qt::DropAction action = drag->exec(Qt::CopyAction);
        std::printf("drag-finished %d\n", static_cast<int>(action));
        std::fflush(stdout);
    }

private:
    QByteArray uri_list_;
    bool announced_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: drag_source X Y PATH...\n");
        return 2;
    }
    // argv, not arguments(): QString would replace the bytes of a name that is not UTF-8.
    std::vector<std::string> paths(argv + 3, argv + argc);
    const std::string list = kelvary::FileUriList(paths);
    DragSourceWindow window(QByteArray(list.data(), static_cast<qsizetype>(list.size())));
    window.setGeometry(args[1].toInt(), args[2].toInt(), kSide, kSide);
    window.show();
    return QApplication::exec();
}
