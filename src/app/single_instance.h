#pragma once
// One Kelvary per user: a second start while one runs leaves the first alone and ends at once.

#include <string>
#include <utility>

#include "base/result.h"
#include "base/unique_fd.h"

namespace kelvary {

class InstanceLock {
public:
    enum class State { kHeld, kHeldElsewhere };

    // Tries to take the lock file at path without waiting. A failure means the lock could not be
    // taken for another reason (the folder is missing or not ours, ...).
    static Result<InstanceLock> Acquire(const std::string& path);

    // Releasing happens when the lock goes away, or when the process ends however it ends.

    State state() const { return state_; }

private:
    InstanceLock(UniqueFd fd, State state) : fd_(std::move(fd)), state_(state) {}
    UniqueFd fd_;
    State state_ = State::kHeldElsewhere;
};

// $XDG_RUNTIME_DIR/kelvary.lock; without a runtime folder, kelvary.lock in the user's cache folder.
std::string InstanceLockPath();

}  // namespace kelvary
