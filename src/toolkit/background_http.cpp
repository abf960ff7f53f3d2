#include "toolkit/background_http.h"

#include <chrono>
#include <utility>

namespace kelvary {

namespace {

// Longer than libcurl takes to look at the cancel flag while nothing arrives.
constexpr std::chrono::seconds kCancelWait{2};

}  // namespace

BackgroundHttp::BackgroundHttp(std::function<void()> wake) : work_(std::move(wake), kCancelWait) {}

bool BackgroundHttp::Start(const std::string& url, const HttpLimits& limits, Done done) {
    // Written by the worker before it ends, read by the completion after: the work's end orders
    // the two.
    auto body = std::make_shared<std::optional<std::string>>();
    return work_.Start(
        [url, limits, body](const std::atomic<bool>& cancel) {
            *body = HttpGet(url, limits, &cancel);
        },
        [body, done = std::move(done)] {
            if (done) done(std::move(*body));
        });
}

}  // namespace kelvary
