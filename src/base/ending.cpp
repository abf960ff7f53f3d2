#include "base/ending.h"

#include <atomic>

namespace kelvary {

namespace {

// Lock-free, so that a signal handler may set it.
std::atomic<bool> ending_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace

void NoteEndingRequested() {
    ending_requested.store(true, std::memory_order_relaxed);
}

bool EndingRequested() {
    return ending_requested.load(std::memory_order_relaxed);
}

void ForgetEndingRequest() {
    ending_requested.store(false, std::memory_order_relaxed);
}

}  // namespace kelvary
