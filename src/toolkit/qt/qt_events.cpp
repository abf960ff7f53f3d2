// Waiting for events, posting them, and the timers of the Qt Toolkit.

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <limits>

#include "toolkit/qt/boot_clock_timer.h"
#include "toolkit/qt/qt_toolkit.h"

namespace kelvary {

namespace {

int TimerInterval(std::int64_t milliseconds) {
    return static_cast<int>(
        std::clamp<std::int64_t>(milliseconds, 0, std::numeric_limits<int>::max()));
}

}  // namespace

std::optional<Event> QtToolkit::WaitForEvent() {
    if (queue_.empty() && !http_.Deliver()) {
        // Qt runs until it has handled what the desktop (or a timer, or a posting, or the end of
        // a background GET) brought; whatever that queued is handed out below.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // There is no outer event loop to delete what was scheduled for deletion.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        (void)http_.Deliver();
    }
    return TakeQueuedEvent();
}

void QtToolkit::PostEvent(int kind, int window, int object, int type, std::int64_t data) {
    Event event = MakeEvent(kind, window, object, type);
    event.data = data;
    queue_.PostProgramEvent(std::move(event));
    if (QAbstractEventDispatcher* dispatcher = QCoreApplication::eventDispatcher()) {
        dispatcher->wakeUp();
    }
}

// ---- Holding timers up while a menu or a modal box is open ------------------------------------

bool QtToolkit::WindowTimersHeld() const {
    return modal_depth_ > 0 || QApplication::activePopupWidget() != nullptr;
}

int QtToolkit::RunModal(QDialog& dialog) {
    // Nobody is left to answer a box that opens while the program is being ended.
    if (TerminationRequested()) return kClosedUnanswered;
    const QPointer<QWidget> active_before = QApplication::activeWindow();
    ++modal_depth_;
    open_boxes_.emplace_back(&dialog);
    const int result = dialog.exec();
    open_boxes_.pop_back();
    --modal_depth_;
    if (active_before && active_before->isVisible()) {
        active_before->raise();
        active_before->activateWindow();
    }
    ReleaseHeldTicks();
    return result;
}

void QtToolkit::ReleaseHeldTicks() {
    if (modal_depth_ > 0) return;
    if (run_loop_tick_held_) {
        run_loop_tick_held_ = false;
        if (run_loop_tick_) {
            const std::function<void()> tick = run_loop_tick_;
            tick();
        }
    }
    if (QApplication::activePopupWidget() != nullptr) return;
    release_poll_->stop();
    const std::set<TimerKey> held = std::move(held_ticks_);
    held_ticks_.clear();
    for (const TimerKey& key : held) {
        if (timers_.contains(key)) PostGenerated(MakeEvent(kind::kTimer, key.first, key.second));
    }
}

// ---- Window timers ----------------------------------------------------------------------------

void QtToolkit::AddWindowTimer(int window, int timer, std::int64_t milliseconds) {
    RemoveWindowTimer(window, timer);
    if (milliseconds <= 0 || !WindowExists(window)) return;
    const TimerKey key{window, timer};
    WindowTimer& slot = timers_[key];
    Result<std::unique_ptr<BootClockTimer>> boot =
        BootClockTimer::Start(milliseconds, [this, key] { OnWindowTimer(key); });
    if (boot.ok()) {
        slot.boot = std::move(boot.value());
        return;
    }
    // Better a timer that misses the time asleep than none at all.
    std::fprintf(stderr, "kelvary: %s; timer %d of window %d does not count time asleep\n",
                 boot.reason().c_str(), timer, window);
    slot.fallback = std::make_unique<QTimer>();
    slot.fallback->setInterval(TimerInterval(milliseconds));
    // Long periods (the auto-empty interval is minutes to hours) should not drift by the
    // coarse timer's five per cent.
    slot.fallback->setTimerType(Qt::PreciseTimer);
    QObject::connect(slot.fallback.get(), &QTimer::timeout, context_.get(),
                     [this, key] { OnWindowTimer(key); });
    slot.fallback->start();
}

void QtToolkit::RemoveWindowTimer(int window, int timer) {
    const TimerKey key{window, timer};
    timers_.erase(key);
    held_ticks_.erase(key);
    queue_.DiscardTimerEvents(window, timer);
}

void QtToolkit::OnWindowTimer(TimerKey key) {
    if (WindowTimersHeld()) {
        held_ticks_.insert(key);
        // A modal box releases them itself as it closes.
        if (modal_depth_ == 0 && !release_poll_->isActive()) release_poll_->start();
        return;
    }
    PostGenerated(MakeEvent(kind::kTimer, key.first, key.second));
}

// ---- The run-loop timer -----------------------------------------------------------------------

void QtToolkit::StartRunLoopTimer(std::int64_t interval_ms, std::function<void()> tick) {
    run_loop_tick_ = std::move(tick);
    run_loop_interval_ms_ = interval_ms;
    run_loop_tick_held_ = false;
    // The first tick is due at once; the interval applies from the second on.
    run_loop_timer_->setInterval(0);
    run_loop_timer_->start();
}

void QtToolkit::StopRunLoopTimer() {
    run_loop_timer_->stop();
    run_loop_tick_held_ = false;
    run_loop_tick_ = nullptr;
}

bool QtToolkit::RunLoopTimerActive() const {
    return run_loop_timer_->isActive();
}

void QtToolkit::OnRunLoopTimer() {
    // Rescheduled before the callback runs, so a callback that stops or restarts the timer has
    // the last word. An interval of 0 or less ticks once.
    if (run_loop_interval_ms_ <= 0) {
        run_loop_timer_->stop();
    } else if (run_loop_timer_->interval() != TimerInterval(run_loop_interval_ms_)) {
        run_loop_timer_->setInterval(TimerInterval(run_loop_interval_ms_));
    }
    if (modal_depth_ > 0) {
        run_loop_tick_held_ = true;
        return;
    }
    if (run_loop_tick_) {
        const std::function<void()> tick = run_loop_tick_;
        tick();
    }
}

}  // namespace kelvary
