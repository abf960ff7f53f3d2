#include "toolkit/qt/boot_clock_timer.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <string>
#include <utility>

#include "base/posix_io.h"

namespace kelvary {

namespace {

timespec Duration(std::int64_t ms) {
    timespec t{};
    t.tv_sec = static_cast<time_t>(ms / 1000);
    t.tv_nsec = static_cast<long>((ms % 1000) * 1000000);
    return t;
}

}  // namespace

Result<std::unique_ptr<BootClockTimer>> BootClockTimer::Start(std::int64_t period_ms,
                                                              std::function<void()> on_expiry) {
    if (period_ms <= 0) return Failure{"a timer period must be longer than nothing"};
    UniqueFd fd(timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC));
    if (!fd.valid()) return Failure{"cannot make a boot-time timer: " + ErrnoText(errno)};
    std::unique_ptr<BootClockTimer> timer(new BootClockTimer);
    timer->on_expiry_ = std::move(on_expiry);
    // A period beyond the kernel's clock range is cut to the longest it can wait (some
    // centuries), as the kernel itself does.
    itimerspec schedule{};
    schedule.it_value = Duration(period_ms);
    schedule.it_interval = schedule.it_value;
    if (timerfd_settime(fd.get(), 0, &schedule, nullptr) != 0) {
        return Failure{"cannot arm a boot-time timer of " + std::to_string(period_ms) +
                       " ms: " + ErrnoText(errno)};
    }
    timer->fd_ = std::move(fd);
    timer->notifier_ = std::make_unique<QSocketNotifier>(timer->fd_.get(), QSocketNotifier::Read);
    BootClockTimer* raw = timer.get();
    QObject::connect(timer->notifier_.get(), &QSocketNotifier::activated, timer->notifier_.get(),
                     [raw] { raw->Expired(); });
    return timer;
}

BootClockTimer::~BootClockTimer() = default;

void BootClockTimer::Expired() {
    // Reading resets the count; an unread descriptor would stay readable and wake the loop
    // again at once.
    std::uint64_t expirations = 0;
    if (read(fd_.get(), &expirations, sizeof expirations) != sizeof expirations) return;
    if (expirations > 0 && on_expiry_) on_expiry_();
}

}  // namespace kelvary
