#pragma once
// A periodic timer on CLOCK_BOOTTIME. QTimer counts on the monotonic clock, which stands still
// while the machine is suspended, so a day-long period on a laptop that sleeps every night might
// never end; the boot-time clock keeps counting through suspend, as a wall clock would.
//
// Expirations that piled up while nobody read them (a suspend, a long handler) come out as one
// call: the kernel counts them and the count is dropped, so a timer that fell due several times
// during one sleep fires once after wake, then keeps its own rhythm.

#include <cstdint>
#include <functional>
#include <memory>

#include "base/result.h"
#include "base/unique_fd.h"

class QSocketNotifier;

namespace kelvary {

class BootClockTimer {
public:
    // The first expiry is one period from now. Fails when the kernel gives no timer
    // descriptor (descriptors exhausted, or a kernel without one).
    static Result<std::unique_ptr<BootClockTimer>> Start(std::int64_t period_ms,
                                                         std::function<void()> on_expiry);
    ~BootClockTimer();

private:
    BootClockTimer() = default;
    void Expired();

    UniqueFd fd_;
    std::function<void()> on_expiry_;
    // Goes before the descriptor it watches.
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace kelvary
