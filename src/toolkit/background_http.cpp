#include "toolkit/background_http.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace kelvary {

struct BackgroundHttp::Shared {
    std::atomic<bool> cancel{false};
    std::mutex mutex;
    std::condition_variable ended_changed;
    // Under the mutex:
    bool ended = false;
    std::optional<std::string> body;
    std::function<void()> wake;  // emptied when the owner stops caring
};

namespace {

// Longer than libcurl takes to look at the cancel flag while nothing arrives.
constexpr std::chrono::seconds kCancelWait{2};

}  // namespace

BackgroundHttp::BackgroundHttp(std::function<void()> wake) : wake_(std::move(wake)) {}

BackgroundHttp::~BackgroundHttp() {
    Cancel();
}

bool BackgroundHttp::Start(const std::string& url, const HttpLimits& limits, Done done) {
    if (Pending()) return false;
    auto shared = std::make_shared<Shared>();
    shared->wake = wake_;
    try {
        // Detached: the worker holds the shared record alive itself, so an owner that goes
        // away first leaves it nothing dangling.
        std::thread([shared, url, limits] {
            std::optional<std::string> body = HttpGet(url, limits, &shared->cancel);
            const std::lock_guard lock(shared->mutex);
            shared->body = std::move(body);
            shared->ended = true;
            if (shared->wake) shared->wake();
            shared->ended_changed.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return false;  // no thread to be had: the GET is not made, as after a transport error
    }
    running_ = std::move(shared);
    done_ = std::move(done);
    return true;
}

bool BackgroundHttp::Deliver() {
    if (!running_) return false;
    std::optional<std::string> body;
    {
        const std::lock_guard lock(running_->mutex);
        if (!running_->ended) return false;
        body = std::move(running_->body);
    }
    running_.reset();
    // Taken out first, so the completion may start the next GET.
    const Done done = std::exchange(done_, nullptr);
    if (done) done(std::move(body));
    return true;
}

bool BackgroundHttp::WaitAndDeliver() {
    if (!running_) return false;
    {
        std::unique_lock lock(running_->mutex);
        running_->ended_changed.wait(lock, [this] { return running_->ended; });
    }
    return Deliver();
}

void BackgroundHttp::Cancel() {
    if (!running_) return;
    running_->cancel = true;
    {
        std::unique_lock lock(running_->mutex);
        running_->wake = nullptr;
        (void)running_->ended_changed.wait_for(lock, kCancelWait,
                                               [this] { return running_->ended; });
    }
    running_.reset();
    done_ = nullptr;
}

}  // namespace kelvary
