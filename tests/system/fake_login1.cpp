// Stands in for logind on a private system bus: owns org.freedesktop.login1 and emits
// org.freedesktop.login1.Manager.PrepareForSleep(true) on SIGUSR1 and (false) on SIGUSR2.
//
//   DBUS_SYSTEM_BUS_ADDRESS=unix:path=... fake_login1
//
// It prints "ready" once it owns the name, and "sent <true|false>" after each signal went out.

#include <signal.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <cstdio>

#include "system/user_signals.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected() || !bus.registerService("org.freedesktop.login1")) {
        std::fprintf(stderr, "fake_login1: cannot own org.freedesktop.login1 on the system bus\n");
        return 1;
    }
    const auto notifier = kelvary::testing::HandleUserSignals([&bus](int signal_number) {
        const bool sleeping = signal_number == SIGUSR1;
        QDBusMessage message = QDBusMessage::createSignal(
            QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"));
        message << sleeping;
        bus.send(message);
        std::printf("sent %s\n", sleeping ? "true" : "false");
        std::fflush(stdout);
    });
    if (!notifier) return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}
