// Kelvary's entry point on a Linux desktop.

#include <QApplication>
#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/display.h"
#include "app/single_instance.h"
#include "app/startup.h"
#include "toolkit/paths.h"
#include "toolkit/qt/qt_toolkit.h"

int main(int argc, char** argv) {
    const kelvary::DisplayEnvironment display = kelvary::DisplayEnvironment::FromProcess();
    if (!kelvary::HasDisplay(display)) {
        std::fprintf(stderr,
                     "kelvary: no display: neither DISPLAY nor WAYLAND_DISPLAY is set.\n"
                     "Start Kelvary from a desktop session, or with scripts/start.sh, which "
                     "starts a private X server when there is none.\n");
        return EXIT_FAILURE;
    }

    auto lock = kelvary::InstanceLock::Acquire(kelvary::InstanceLockPath());
    if (!lock.ok()) {
        // Without the lock Kelvary still runs; only the second-start check is lost.
        std::fprintf(stderr, "kelvary: %s\n", lock.reason().c_str());
    } else if (lock->state() == kelvary::InstanceLock::State::kHeldElsewhere) {
        std::fprintf(stderr, "kelvary: Kelvary is already running.\n");
        return EXIT_SUCCESS;
    }

    if (const std::string platform = kelvary::QtPlatformToRequest(display); !platform.empty()) {
        (void)setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
    }
    QApplication qt(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Kelvary"));
    QApplication::setApplicationName(QStringLiteral("Kelvary"));
    QGuiApplication::setDesktopFileName(QStringLiteral("com.morvane.Kelvary"));

    kelvary::QtToolkit toolkit(kelvary::Paths::FromEnvironment());
    if (std::getenv("KELVARY_TRACE_STARTUP") != nullptr) {
        // For start-up measurements and the system tests: a zero timer fires on the first pass
        // of the event loop, once start-up is over (or while a start-up box is up). Start-up
        // reads the variable too, and then each build and count of the can is written as well.
        std::fprintf(stderr, "kelvary: Qt platform %s\n",
                     QGuiApplication::platformName().toLocal8Bit().constData());
        QTimer::singleShot(0, [] { std::fputs("kelvary: event loop running\n", stderr); });
    }
    if (std::getenv("KELVARY_TRACE_LOOP_GAPS") != nullptr) {
        // For the figures only (it wakes the process a hundred times a second): a timer that
        // the event loop serves every 10 ms when it is free, reporting each wait of twice that
        // or more.
        auto* ticker = new QTimer(&qt);
        auto since = std::make_shared<QElapsedTimer>();
        since->start();
        QObject::connect(ticker, &QTimer::timeout, [since] {
            const qint64 gap = since->restart();
            if (gap >= 20) {
                std::fprintf(stderr, "kelvary: loop gap %lld ms\n", static_cast<long long>(gap));
            }
        });
        ticker->start(10);
    }
    return kelvary::RunKelvary(toolkit, kelvary::SystemTrashEnvironment(toolkit.paths()));
}
