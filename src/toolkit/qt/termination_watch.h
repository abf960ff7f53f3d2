#pragma once
// Turns SIGTERM into a call on the main thread, inside the event loop. The signal handler only
// writes a byte to a pipe; a socket notifier on the pipe's other end makes the call.

#include <signal.h>

#include <functional>
#include <memory>

#include "base/result.h"
#include "base/unique_fd.h"

class QSocketNotifier;

namespace kelvary {

class TerminationWatch {
public:
    // Installs the handler (replacing the one before it until the watch is destroyed).
    static Result<std::unique_ptr<TerminationWatch>> Install(std::function<void()> on_request);
    ~TerminationWatch();
    TerminationWatch(const TerminationWatch&) = delete;
    TerminationWatch& operator=(const TerminationWatch&) = delete;

private:
    TerminationWatch() = default;
    void Drain();

    UniqueFd read_fd_;
    UniqueFd write_fd_;
    int previous_write_fd_ = -1;
    bool installed_ = false;
    struct sigaction previous_action_ {};
    std::function<void()> on_request_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace kelvary
