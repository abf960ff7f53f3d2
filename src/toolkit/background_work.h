#pragma once
// One piece of work at a time on a worker thread, for an event loop that must stay live while it
// runs. Both backends hand out its completion the same way.
//
// The worker shares one small record with its owner, under a lock: whether the work has ended,
// the stop flag and the wake-up call. It never touches the owner, the Toolkit or the
// application. The completion runs only when the loop's thread asks for it (Deliver), so whatever
// it changes is changed on that thread, between two events.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace kelvary {

class BackgroundWork {
public:
    // Runs on the worker thread; `stop` turns true when the owner no longer wants the work, which
    // should then return soon.
    using Work = std::function<void(const std::atomic<bool>& stop)>;
    // Runs on the loop's thread once the work has returned.
    using Done = std::function<void()>;

    // `wake` is called on the worker thread as the work ends, and never after Stop or the
    // destructor: it must be safe to call from any thread (it wakes the loop so that the loop
    // asks for the completion). Stop waits `stop_limit` at most for the work to return; without
    // one, as long as the work takes.
    BackgroundWork(std::function<void()> wake, std::optional<std::chrono::milliseconds> stop_limit);
    // Stops the work under way (see Stop).
    ~BackgroundWork();
    BackgroundWork(const BackgroundWork&) = delete;
    BackgroundWork& operator=(const BackgroundWork&) = delete;

    // Starts the work on a worker thread. Refused (false, nothing started) while work started
    // earlier has not delivered its completion, or when no thread can be had.
    bool Start(Work work, Done done);
    // Work started whose completion has not run yet.
    bool Pending() const { return running_ != nullptr; }
    // Runs the completion of work that has ended; whether one ran.
    bool Deliver();
    // Waits until the work under way ends and runs its completion; false when none is pending.
    bool WaitAndDeliver();
    // The stop flag is raised and the work is waited for (the stop limit at most); its completion
    // never runs. Work that still has not returned is left to end alone.
    void Stop();

private:
    struct Shared;

    std::function<void()> wake_;
    std::optional<std::chrono::milliseconds> stop_limit_;
    std::shared_ptr<Shared> running_;
    Done done_;
};

}  // namespace kelvary
