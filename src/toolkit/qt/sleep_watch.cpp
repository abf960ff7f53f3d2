#include "toolkit/qt/sleep_watch.h"

#include <QDBusConnection>
#include <utility>

namespace kelvary {

SleepWatch::SleepWatch(std::function<void(bool)> before_sleep)
    : before_sleep_(std::move(before_sleep)) {
    // Naming the service makes Qt accept the signal only from the bus name's owner, so another
    // client on the bus cannot fake a sleep.
    watching_ = QDBusConnection::systemBus().connect(
        "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
        "PrepareForSleep", this, SLOT(PrepareForSleep(bool)));
}

void SleepWatch::PrepareForSleep(bool sleeping) {
    before_sleep_(sleeping);
}

}  // namespace kelvary
