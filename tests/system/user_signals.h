#pragma once
// For the stand-ins that act when the test signals them: SIGUSR1 and SIGUSR2 reach the Qt event
// loop through a socket pair, so the handler runs there and not inside the signal.

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <memory>
#include <utility>

namespace kelvary::testing {

inline int g_user_signal_pipe[2] = {-1, -1};

inline void OnUserSignal(int number) {
    const char byte = number == SIGUSR1 ? '1' : '2';
    (void)!write(g_user_signal_pipe[1], &byte, 1);
}

// handler(SIGUSR1 or SIGUSR2) runs on the event loop; keep the notifier for as long as it should.
// Null when the socket pair cannot be made.
inline std::unique_ptr<QSocketNotifier> HandleUserSignals(std::function<void(int)> handler) {
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_user_signal_pipe) != 0) return {};
    struct sigaction action {};
    action.sa_handler = OnUserSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGUSR1, &action, nullptr);
    sigaction(SIGUSR2, &action, nullptr);
    auto notifier = std::make_unique<QSocketNotifier>(g_user_signal_pipe[0], QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, [handler = std::move(handler)] {
        char byte = 0;
        if (read(g_user_signal_pipe[0], &byte, 1) != 1) return;
        handler(byte == '1' ? SIGUSR1 : SIGUSR2);
    });
    return notifier;
}

}  // namespace kelvary::testing
