#include "toolkit/qt/termination_watch.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <string>
#include <utility>

#include "base/ending.h"
#include "base/posix_io.h"

namespace kelvary {

namespace {

// A signal handler is given no context of its own: the pipe it writes to has to be reachable
// from here. This is the only such value, and only the watch sets it.
std::atomic<int> signal_pipe_write_fd{-1};

void OnTerminationSignal(int /*signal*/) {
    const int saved_errno = errno;
    NoteEndingRequested();
    const int fd = signal_pipe_write_fd.load();
    if (fd >= 0) {
        const char byte = 1;
        // A full pipe already holds a request that has not been read: nothing is lost.
        (void)!write(fd, &byte, 1);
    }
    errno = saved_errno;
}

}  // namespace

Result<std::unique_ptr<TerminationWatch>> TerminationWatch::Install(
    std::function<void()> on_request) {
    int fds[2] = {-1, -1};
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        return Failure{"cannot make the termination pipe: " + ErrnoText(errno)};
    }
    std::unique_ptr<TerminationWatch> watch(new TerminationWatch);
    watch->read_fd_.Reset(fds[0]);
    watch->write_fd_.Reset(fds[1]);
    watch->on_request_ = std::move(on_request);
    watch->notifier_ = std::make_unique<QSocketNotifier>(fds[0], QSocketNotifier::Read);
    TerminationWatch* raw = watch.get();
    QObject::connect(watch->notifier_.get(), &QSocketNotifier::activated, watch->notifier_.get(),
                     [raw] { raw->Drain(); });

    watch->previous_write_fd_ = signal_pipe_write_fd.exchange(fds[1]);
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (sigaction(SIGTERM, &action, &watch->previous_action_) != 0) {
        signal_pipe_write_fd.store(watch->previous_write_fd_);
        return Failure{"cannot handle SIGTERM: " + ErrnoText(errno)};
    }
    watch->installed_ = true;
    return watch;
}

TerminationWatch::~TerminationWatch() {
    if (installed_) {
        (void)sigaction(SIGTERM, &previous_action_, nullptr);
        signal_pipe_write_fd.store(previous_write_fd_);
    }
    // The notifier goes before the descriptor it watches.
    notifier_.reset();
}

void TerminationWatch::Drain() {
    char buffer[64];
    bool requested = false;
    while (read(read_fd_.get(), buffer, sizeof buffer) > 0) requested = true;
    // Several signals before the loop ran are one request.
    if (requested && on_request_) on_request_();
}

}  // namespace kelvary
