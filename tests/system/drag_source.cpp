// A drag source for the desktop tests: drag_source X Y PATH...
//
// Shows a small frameless window titled "kelvary-drag-source" with its top-left corner at (X, Y).
// A mouse press on it starts a copy drag that carries the paths as local-file URLs, so a pointer
// driven by xdotool (press here, move in steps, release over a target) makes a real XDND drop on
// another program's window. Prints "ready" once the window is painted and
// "drag-finished <action>" when a drag ended (0: refused, 1: copied).

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>
#include <QWidget>
#include <cstdio>

namespace {

constexpr int kSide = 120;

class DragSourceWindow : public QWidget {
public:
    explicit DragSourceWindow(QList<QUrl> urls)
        : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
          urls_(std::move(urls)) {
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
        mime->setUrls(urls_);
        drag->setMimeData(mime);
        const Qt::DropAction action = drag->exec(Qt::CopyAction);
        std::printf("drag-finished %d\n", static_cast<int>(action));
        std::fflush(stdout);
    }

private:
    QList<QUrl> urls_;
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
    QList<QUrl> urls;
    for (qsizetype i = 3; i < args.size(); ++i) urls.push_back(QUrl::fromLocalFile(args[i]));

    DragSourceWindow window(urls);
    window.setGeometry(args[1].toInt(), args[2].toInt(), kSide, kSide);
    window.show();
    return QApplication::exec();
}
