/*
 * Runs one piece of work on a detached thread and hands its completion back to the thread that
 * asks. Start makes a fresh record for each run, held by both worker and owner. The worker marks
 * it ended and calls the wake-up; Deliver then drops the record and runs the completion, while
 * Stop discards the completion.
 */
#include "toolkit/background_work.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace kelvary {

struct BackgroundWork::Shared {
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable ended_changed;
    // Under the mutex:
    bool ended = false;
    std::function<void()> wake;  // emptied when the owner stops caring
};

BackgroundWork::BackgroundWork(std::function<void()> wake,
                               std::optional<std::chrono::milliseconds> stop_limit)
    : wake_(std::move(wake)), stop_limit_(stop_limit) {}

BackgroundWork::~BackgroundWork() {
    Stop();
}

bool BackgroundWork::Start(Work work, Done done) {
    if (Pending()) return false;
    auto shared = std::make_shared<Shared>();
    // A copy, so Stop can empty it for this run while wake_ stays for the next Start.
    shared->wake = wake_;
    try {
        // Detached: the worker holds the shared record alive itself, so an owner that goes
        // away first leaves it nothing dangling.
        std::thread([shared, work = std::move(work)] {
            work(shared->stop);
            const std::lock_guard lock(shared->mutex);
            shared->ended = true;
            // Called with the mutex held, so Stop cannot clear it and return halfway through the
            // call. The wake-up must therefore not call Deliver or Stop itself, as they lock the
            // same mutex.
            if (shared->wake) shared->wake();
            shared->ended_changed.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return false;
    }
    running_ = std::move(shared);
    done_ = std::move(done);
    return true;
}

bool BackgroundWork::Deliver() {
    if (!running_) return false;
    {
        const std::lock_guard lock(running_->mutex);
        if (!running_->ended) return false;
    }
    running_.reset();
    // Taken out first, so the completion may start the next work.
    const Done done = std::exchange(done_, nullptr);
    if (done) done();
    return true;
}

bool BackgroundWork::WaitAndDeliver() {
    if (!running_) return false;
    {
        std::unique_lock lock(running_->mutex);
        running_->ended_changed.wait(lock, [this] { return running_->ended; });
    }
    return Deliver();
}

void BackgroundWork::Stop() {
    if (!running_) return;
    running_->stop = true;
    {
        std::unique_lock lock(running_->mutex);
        running_->wake = nullptr;
        const auto ended = [this] { return running_->ended; };
        if (stop_limit_) {
            (void)running_->ended_changed.wait_for(lock, *stop_limit_, ended);
        } else {
            running_->ended_changed.wait(lock, ended);
        }
    }
    // After a timeout the worker still holds the record, so its late end finds the record alive
    // and wakes nobody.
    running_.reset();
    done_ = nullptr;
}

}  // namespace kelvary
