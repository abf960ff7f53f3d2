// Kelvary's entry point on a Linux desktop.

#include <QApplication>
#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "app/display.h"
#include "app/single_instance.h"
#include "app/startup.h"
#include "core/ids.h"
#include "toolkit/paths.h"
#include "toolkit/qt/qt_toolkit.h"

namespace {

constexpr char kUsageText[] =
    "Usage: kelvary [--help | --version]\n"
    "\n"
    "Kelvary keeps the Trash at hand: a menu in the status area, a trash can on the desktop\n"
    "that takes dropped files, three global hot keys and automatic emptying. Without an\n"
    "option it starts, once per session, and runs until Quit is chosen from its menu.\n"
    "\n"
    "  --help, -h     print this help\n"
    "  --version, -V  print the version\n"
    "\n"
    "See kelvary(1); kelvary-trash(1) works on the same Trash from a shell.\n";

// --help and --version answer without a display and without starting anything; every other
// command line starts the program as before (Qt takes the options it knows).
bool AnswersAlone(int argc, char** argv, int& code) {
    if (argc != 2) return false;
    std::string text;
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        text = kUsageText;
    } else if (std::strcmp(argv[1], "--version") == 0 || std::strcmp(argv[1], "-V") == 0) {
        text = "kelvary " + std::string(kelvary::AppVersion) + "\n";
    } else {
        return false;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    code = written && std::fflush(stdout) == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
    if (code != EXIT_SUCCESS) std::fputs("kelvary: cannot write to standard output\n", stderr);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (int code = EXIT_SUCCESS; AnswersAlone(argc, argv, code)) return code;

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
