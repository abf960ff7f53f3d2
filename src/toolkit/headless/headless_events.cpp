// Events, timers and the virtual clock of the headless Toolkit.

#include <algorithm>
#include <string>
#include <tuple>
#include <utility>

#include "toolkit/headless/headless_toolkit.h"

namespace kelvary {

using headless::JournalKind;
using headless::TimerRecord;

namespace {

std::string Describe(const Event& e) {
    std::string text = "event kind " + std::to_string(e.kind) + " window " +
                       std::to_string(e.window) + " object " + std::to_string(e.object) + " type " +
                       std::to_string(e.type);
    if (!e.paths.empty()) text += " with " + std::to_string(e.paths.size()) + " path(s)";
    return text;
}

// The first moment of the timer's own rhythm after now: a timer held up (by a modal box) ticks
// once when it can and then keeps its phase instead of drifting.
std::int64_t NextInPhase(std::int64_t due, std::int64_t period, std::int64_t now) {
    return due + period * ((now - due) / period + 1);
}

}  // namespace

std::optional<Event> HeadlessToolkit::WaitForEvent() {
    if (queue_.empty()) PostFolderChanges();
    if (queue_.empty() && (http_.WaitAndDeliver() || work_.WaitAndDeliver())) {
        // The end of the GET (or of the background work) was this wait's one happening; when
        // its `done` posted nothing, the wait ends without an event, as a round of the native
        // loop that queued nothing does.
        if (queue_.empty()) return std::nullopt;
    } else if (queue_.empty()) {
        if (!idle_handler_) {
            FailAndAbort(
                "the application waits for an event, none is queued and no idle handler is "
                "installed to act");
        }
        // A copy, so a handler that installs another one does not destroy itself while running.
        const IdleHandler handler = idle_handler_;
        handler(*this);
    }
    std::optional<Event> event = TakeQueuedEvent();
    if (!event) {
        if (++empty_waits_ >= idle_wait_limit_) {
            FailAndAbort("the idle handler ran " + std::to_string(empty_waits_) +
                         " times in a row without queuing an event; the application would wait "
                         "forever");
        }
        return event;
    }
    empty_waits_ = 0;
    handed_out_.push_back(*event);
    Journal(JournalKind::kEvent, handed_out_.size() - 1, Describe(*event));
    return event;
}

void HeadlessToolkit::PostEvent(int kind, int window, int object, int type, std::int64_t data) {
    Event event = MakeEvent(kind, window, object, type);
    event.data = data;
    if (TakeDuringBox(event)) return;
    queue_.PostProgramEvent(std::move(event));
}

// ---- Watching folders -----------------------------------------------------------------------

void HeadlessToolkit::WatchFolders(const std::vector<std::string>& folders,
                                   const std::string& mount_table, int changed_fd, int event) {
    folder_watch_.Watch(folders, mount_table);
    folder_watch_.AlsoWatch(changed_fd);
    folder_event_ = event;
}

void HeadlessToolkit::StopWatchingFolders() {
    folder_watch_.Stop();
    folder_event_.reset();
}

void HeadlessToolkit::PostFolderChanges() {
    if (folder_event_ && folder_watch_.TakeChanges()) {
        const Event event = MakeEvent(*folder_event_, kNone);
        if (!TakeDuringBox(event)) PostGenerated(event);
    }
}

void HeadlessToolkit::ContinueDuringBoxes(std::vector<int> kinds, std::vector<int> timers,
                                          std::function<void(const Event&)> handler) {
    during_box_kinds_ = {kinds.begin(), kinds.end()};
    during_box_timers_ = {timers.begin(), timers.end()};
    during_box_handler_ = std::move(handler);
}

bool HeadlessToolkit::TakeDuringBox(const Event& event) {
    if (modal_depth_ == 0 || !during_box_handler_ || !during_box_kinds_.contains(event.kind)) {
        return false;
    }
    during_box_events_.push_back(event);
    return true;
}

void HeadlessToolkit::HandOutDuringBox() {
    while (!during_box_events_.empty()) {
        const Event event = std::move(during_box_events_.front());
        during_box_events_.pop_front();
        if (modal_depth_ == 0) {
            PostGenerated(event);
            continue;
        }
        const std::function<void(const Event&)> handler = during_box_handler_;
        handler(event);
    }
}

// ---- Timers ---------------------------------------------------------------------------------

void HeadlessToolkit::AddWindowTimer(int window, int timer, std::int64_t milliseconds) {
    RemoveWindowTimer(window, timer);
    if (milliseconds <= 0 || !WindowExists(window)) return;
    timers_[{window, timer}] = WindowTimer{milliseconds, now_ms_ + milliseconds, ++timer_order_};
}

void HeadlessToolkit::RemoveWindowTimer(int window, int timer) {
    timers_.erase({window, timer});
    queue_.DiscardTimerEvents(window, timer);
}

void HeadlessToolkit::StartRunLoopTimer(int timer, std::int64_t interval_ms,
                                        std::function<void()> tick) {
    run_loop_timers_[timer] = RunLoopTimer{interval_ms, now_ms_, ++timer_order_, std::move(tick)};
}

void HeadlessToolkit::StopRunLoopTimer(int timer) {
    run_loop_timers_.erase(timer);
}

bool HeadlessToolkit::RunLoopTimerActive(int timer) const {
    return run_loop_timers_.contains(timer);
}

std::vector<TimerRecord> HeadlessToolkit::ActiveTimers() const {
    std::vector<std::pair<std::uint64_t, TimerRecord>> found;
    for (const auto& [key, t] : timers_) {
        found.push_back(
            {t.order, TimerRecord{key.first, key.second, t.period_ms, t.due_ms, false}});
    }
    for (const auto& [number, t] : run_loop_timers_) {
        found.push_back(
            {t.order,
             TimerRecord{kNone, number, std::max<std::int64_t>(t.interval_ms, 0), t.due_ms, true}});
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return std::tie(a.second.next_due_ms, a.first) < std::tie(b.second.next_due_ms, b.first);
    });
    std::vector<TimerRecord> timers;
    timers.reserve(found.size());
    for (auto& entry : found) timers.push_back(entry.second);
    return timers;
}

std::optional<HeadlessToolkit::DueTimer> HeadlessToolkit::EarliestDue(std::int64_t limit,
                                                                      bool during_box) const {
    std::optional<DueTimer> best;
    std::uint64_t best_order = 0;
    auto consider = [&](std::pair<int, int> key, std::int64_t due, std::uint64_t order,
                        bool run_loop) {
        if (due > limit) return;
        if (!best || std::tie(due, order) < std::tie(best->due_ms, best_order)) {
            best = DueTimer{key, due, run_loop};
            best_order = order;
        }
    };
    if (!during_box) {
        for (const auto& [key, t] : timers_) consider(key, t.due_ms, t.order, false);
    }
    for (const auto& [number, t] : run_loop_timers_) {
        if (during_box && !during_box_timers_.contains(number)) continue;
        consider({kNone, number}, t.due_ms, t.order, true);
    }
    return best;
}

void HeadlessToolkit::Tick(const DueTimer& due, bool catching_up) {
    if (!due.run_loop) {
        auto it = timers_.find(due.key);
        if (it == timers_.end()) return;
        WindowTimer& t = it->second;
        t.due_ms =
            catching_up ? NextInPhase(t.due_ms, t.period_ms, now_ms_) : t.due_ms + t.period_ms;
        PostGenerated(MakeEvent(kind::kTimer, due.key.first, due.key.second));
        return;
    }
    auto it = run_loop_timers_.find(due.key.second);
    if (it == run_loop_timers_.end()) return;
    // Rescheduled before the callback runs, so a callback that stops or restarts the timer has
    // the last word. An interval of 0 or less ticks once, as a one-shot run-loop timer does.
    const std::function<void()> tick = it->second.tick;
    RunLoopTimer& t = it->second;
    if (t.interval_ms <= 0) {
        run_loop_timers_.erase(it);
    } else {
        t.due_ms =
            catching_up ? NextInPhase(t.due_ms, t.interval_ms, now_ms_) : t.due_ms + t.interval_ms;
    }
    if (tick) tick();
}

void HeadlessToolkit::AdvanceClock(std::int64_t ms) {
    PostFolderChanges();
    HandOutDuringBox();
    const std::int64_t target = now_ms_ + std::max<std::int64_t>(ms, 0);
    while (true) {
        const std::optional<DueTimer> due = EarliestDue(target, modal_depth_ > 0);
        if (!due) break;
        now_ms_ = std::max(now_ms_, due->due_ms);
        Tick(*due, false);
        HandOutDuringBox();
    }
    now_ms_ = std::max(now_ms_, target);
}

void HeadlessToolkit::SleepForMinutes(std::int64_t minutes) {
    const std::int64_t asleep_ms = std::max<std::int64_t>(minutes, 0) * 60000;
    (void)SimulateSleep();
    now_ms_ += asleep_ms;
    // Run-loop timers count on the monotonic clock, which stands still during suspend.
    for (auto& [number, t] : run_loop_timers_) t.due_ms += asleep_ms;
    // Whatever fell due during the sleep ticks once on waking, in the order it fell due; an
    // open modal box holds them until it closes, as it would any late tick.
    if (modal_depth_ == 0) {
        while (const std::optional<DueTimer> due = EarliestDue(now_ms_)) Tick(*due, true);
    }
    (void)SimulateWake();
}

}  // namespace kelvary
