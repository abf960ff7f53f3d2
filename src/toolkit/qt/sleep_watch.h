#pragma once
// The system's sleep and wake, as logind announces them on the system bus.

#include <QObject>
#include <functional>

namespace kelvary {

class SleepWatch final : public QObject {
    Q_OBJECT
public:
    // before_sleep(true) when the system is about to sleep, (false) when it has woken.
    explicit SleepWatch(std::function<void(bool)> before_sleep);

    // Whether the system bus could be reached and the signal subscribed.
    bool watching() const { return watching_; }

private slots:
    void PrepareForSleep(bool sleeping);

private:
    std::function<void(bool)> before_sleep_;
    bool watching_ = false;
};

}  // namespace kelvary
