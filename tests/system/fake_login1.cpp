// Stands in for logind on a private system bus: owns org.freedesktop.login1 and emits
// org.freedesktop.login1.Manager.PrepareForSleep(true) on SIGUSR1 and (false) on SIGUSR2.
//
//   DBUS_SYSTEM_BUS_ADDRESS=unix:path=... fake_login1
//
// It prints "ready" once it owns the name, and "sent <true|false>" after each signal went out.

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QSocketNotifier>
#include <cstdio>

namespace {

int g_signal_pipe[2] = {-1, -1};

void OnSignal(int number) {
    const char byte = number == SIGUSR1 ? '1' : '0';
    (void)!write(g_signal_pipe[1], &byte, 1);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected() || !bus.registerService("org.freedesktop.login1")) {
        std::fprintf(stderr, "fake_login1: cannot own org.freedesktop.login1 on the system bus\n");
        return 1;
    }
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signal_pipe) != 0) return 1;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGUSR1, &action, nullptr);
    sigaction(SIGUSR2, &action, nullptr);

    QSocketNotifier notifier(g_signal_pipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [&bus] {
        char byte = 0;
        if (read(g_signal_pipe[0], &byte, 1) != 1) return;
        const bool sleeping = byte == '1';
        QDBusMessage message = QDBusMessage::createSignal(
            QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"));
        message << sleeping;
        bus.send(message);
        std::printf("sent %s\n", sleeping ? "true" : "false");
        std::fflush(stdout);
    });
    std::printf("ready\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}
