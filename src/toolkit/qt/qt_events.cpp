// Waiting for events, posting them, and the timers of the Qt Toolkit.

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <limits>
#include <vector>

#include "toolkit/qt/boot_clock_timer.h"
#include "toolkit/qt/qt_toolkit.h"
#include "toolkit/qt/theme_icon.h"
#include "toolkit/qt/toolkit_window.h"

namespace kelvary {

namespace {

int TimerInterval(std::int64_t milliseconds) {
    return static_cast<int>(
        std::clamp<std::int64_t>(milliseconds, 0, std::numeric_limits<int>::max()));
}

}  // namespace

std::optional<Event> QtToolkit::WaitForEvent() {
    if (queue_.empty() && !http_.Deliver() && !work_.Deliver()) {
        // Qt runs until it has handled what the desktop (or a timer, or a posting, or the end of
        // a background GET or work) brought; whatever that queued is handed out below.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // There is no outer event loop to delete what was scheduled for deletion.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        (void)http_.Deliver();
        (void)work_.Deliver();
    }
    return TakeQueuedEvent();
}

void QtToolkit::PostEvent(int kind, int window, int object, int type, std::int64_t data) {
    Event event = MakeEvent(kind, window, object, type);
    event.data = data;
    if (HandOutDuringBox(event)) return;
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
    EnsureApplicationWindowIcon();
    const QPointer<QWidget> active_before = QApplication::activeWindow();
    // Above every window of the program, the ones kept on top included, and tied to the one the
    // user works in, so the window manager keeps it over that one and centres it there.
    dialog.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    if (QWidget* owner = BoxOwner()) {
        dialog.winId();
        dialog.windowHandle()->setTransientParent(owner->windowHandle());
    }
    // Once shown it takes the focus, even when the program was not the active one (a hot key
    // from another program's window).
    QTimer::singleShot(0, &dialog, [&dialog] {
        dialog.raise();
        dialog.activateWindow();
    });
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

void QtToolkit::ContinueDuringBoxes(std::vector<int> kinds, std::vector<int> timers,
                                    std::function<void(const Event&)> handler) {
    during_boxes_ = DuringBoxes{
        {kinds.begin(), kinds.end()}, {timers.begin(), timers.end()}, std::move(handler)};
}

bool QtToolkit::HandOutDuringBox(const Event& event) {
    if (modal_depth_ == 0 || !during_boxes_.handler || !during_boxes_.kinds.contains(event.kind)) {
        return false;
    }
    // From the box's loop rather than at once: whoever posted it (a timer's tick, say) finishes
    // first, as it would before the loop took the event from the queue.
    QTimer::singleShot(0, context_.get(), [this, event] {
        if (modal_depth_ == 0) {
            // The box closed meanwhile: the loop takes it in its turn.
            PostGenerated(event);
            return;
        }
        const std::function<void(const Event&)> handler = during_boxes_.handler;
        handler(event);
    });
    return true;
}

QWidget* QtToolkit::BoxOwner() const {
    QWidget* active = QApplication::activeWindow();
    QWidget* on_top = nullptr;
    for (const auto& [n, window] : windows_) {
        // The borderless can owns no box: the window manager would centre the box on a small
        // picture in a corner of the screen.
        if (!window->isVisible() || window->windowFlags().testFlag(Qt::FramelessWindowHint)) {
            continue;
        }
        if (window.get() == active) return active;
        if (window->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) on_top = window.get();
    }
    return on_top;
}

void QtToolkit::ReleaseHeldTicks() {
    if (modal_depth_ > 0) return;
    std::vector<int> held_run_loop;
    for (auto& [number, slot] : run_loop_timers_) {
        if (slot.held) held_run_loop.push_back(number);
    }
    for (const int number : held_run_loop) {
        // Looked up again each time: an earlier callback may have stopped this one.
        RunLoopSlot& slot = run_loop_timers_.at(number);
        if (!slot.held) continue;
        slot.held = false;
        if (slot.tick) {
            const std::function<void()> tick = slot.tick;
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

// ---- Run-loop timers -------------------------------------------------------------------------

void QtToolkit::StartRunLoopTimer(int timer, std::int64_t interval_ms, std::function<void()> tick) {
    RunLoopSlot& slot = run_loop_timers_[timer];
    if (!slot.timer) {
        slot.timer = std::make_unique<QTimer>();
        QObject::connect(slot.timer.get(), &QTimer::timeout, context_.get(),
                         [this, timer] { OnRunLoopTimer(timer); });
    }
    slot.tick = std::move(tick);
    slot.interval_ms = interval_ms;
    slot.held = false;
    // The first tick is due at once; the interval applies from the second on.
    slot.timer->setInterval(0);
    slot.timer->start();
}

void QtToolkit::StopRunLoopTimer(int timer) {
    auto it = run_loop_timers_.find(timer);
    if (it == run_loop_timers_.end()) return;
    it->second.timer->stop();
    it->second.held = false;
    it->second.tick = nullptr;
}

bool QtToolkit::RunLoopTimerActive(int timer) const {
    auto it = run_loop_timers_.find(timer);
    return it != run_loop_timers_.end() && it->second.timer->isActive();
}

void QtToolkit::OnRunLoopTimer(int timer) {
    RunLoopSlot& slot = run_loop_timers_.at(timer);
    // Rescheduled before the callback runs, so a callback that stops or restarts the timer has
    // the last word. An interval of 0 or less ticks once.
    if (slot.interval_ms <= 0) {
        slot.timer->stop();
    } else if (slot.timer->interval() != TimerInterval(slot.interval_ms)) {
        slot.timer->setInterval(TimerInterval(slot.interval_ms));
    }
    if (modal_depth_ > 0 && !during_boxes_.timers.contains(timer)) {
        slot.held = true;
        return;
    }
    if (slot.tick) {
        const std::function<void()> tick = slot.tick;
        tick();
    }
}

// ---- Watching folders ---------------------------------------------------------------------------

void QtToolkit::WatchFolders(const std::vector<std::string>& folders,
                             const std::string& mount_table, int changed_fd, int event) {
    // The notifiers go before the watch closes or replaces a descriptor they listen on.
    folder_notifier_.reset();
    mount_table_notifier_.reset();
    changed_fd_notifier_.reset();
    folder_watch_.Watch(folders, mount_table);
    folder_watch_.AlsoWatch(changed_fd);
    folder_event_ = event;
    const auto post = [this] {
        const Event changed = MakeEvent(folder_event_, kNone);
        if (!HandOutDuringBox(changed)) PostGenerated(changed);
    };
    if (folder_watch_.NotifyFd() >= 0) {
        folder_notifier_ =
            std::make_unique<QSocketNotifier>(folder_watch_.NotifyFd(), QSocketNotifier::Read);
        QObject::connect(folder_notifier_.get(), &QSocketNotifier::activated, context_.get(),
                         [this, post] {
                             if (folder_watch_.TakeNotifyChanges()) post();
                         });
    }
    if (folder_watch_.MountTableFd() >= 0) {
        // Qt's own poll saw POLLPRI, which clears it: the change has happened already.
        mount_table_notifier_ = std::make_unique<QSocketNotifier>(folder_watch_.MountTableFd(),
                                                                  QSocketNotifier::Exception);
        QObject::connect(mount_table_notifier_.get(), &QSocketNotifier::activated, context_.get(),
                         [this, post] {
                             folder_watch_.MountTableSignalled();
                             post();
                         });
    }
    if (changed_fd >= 0) {
        changed_fd_notifier_ = std::make_unique<QSocketNotifier>(changed_fd, QSocketNotifier::Read);
        QObject::connect(changed_fd_notifier_.get(), &QSocketNotifier::activated, context_.get(),
                         [this, post] {
                             if (folder_watch_.TakeAlsoChange()) post();
                         });
    }
    // A change of the old set that the notifiers had not passed on yet.
    if (folder_watch_.TakeChanges()) post();
}

void QtToolkit::StopWatchingFolders() {
    folder_notifier_.reset();
    mount_table_notifier_.reset();
    changed_fd_notifier_.reset();
    folder_watch_.Stop();
    folder_event_ = kNone;
}

}  // namespace kelvary
