// The yardstick of Kelvary's start-up and memory figures: the least a Qt 6 program can be that
// shows one tray icon with a menu. bench/desktop_figures.sh starts it beside Kelvary in the same
// desktop and the same environment, so the ratios it prints leave out what any tray program
// costs. It traces the same line as Kelvary when KELVARY_TRACE_STARTUP is set.

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    // A drawn picture rather than a theme icon, so the yardstick loads no icon theme or image
    // plugin of its own.
    QPixmap picture(22, 22);
    picture.fill(Qt::transparent);
    {
        QPainter painter(&picture);
        painter.setBrush(Qt::darkGray);
        painter.drawRect(5, 4, 12, 15);
    }

    QMenu menu;
    menu.addAction(QStringLiteral("Bare tray"))->setEnabled(false);
    menu.addSeparator();
    QObject::connect(menu.addAction(QStringLiteral("Quit")), &QAction::triggered, &app,
                     &QApplication::quit);

    QSystemTrayIcon tray{QIcon(picture)};
    tray.setToolTip(QStringLiteral("Bare tray"));
    tray.setContextMenu(&menu);
    tray.show();

    if (std::getenv("KELVARY_TRACE_STARTUP") != nullptr) {
        QTimer::singleShot(0, [] { std::fputs("kelvary: event loop running\n", stderr); });
    }
    return QApplication::exec();
}
