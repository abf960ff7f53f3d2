#pragma once
// One Kelvary per user: a second start while one runs leaves the first alone and ends at once.

#include <string>

#include "toolkit/result.h"

namespace kelvary {

class InstanceLock {
public:
    enum class State { kHeld, kHeldElsewhere };

    // Tries to take the lock file at path without waiting. A failure means the lock could not be
    // taken for another reason (the folder is missing or not ours, ...).
    static Result<InstanceLock> Acquire(const std::string& path);

    InstanceLock(InstanceLock&& other) noexcept;
    InstanceLock& operator=(InstanceLock&& other) noexcept;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    // Releasing happens when the lock goes away, or when the process ends however it ends.
    ~InstanceLock();

    State state() const { return state_; }

private:
    InstanceLock(int fd, State state) : fd_(fd), state_(state) {}
    int fd_ = -1;
    State state_ = State::kHeldElsewhere;
};

// $XDG_RUNTIME_DIR/kelvary.lock; without a runtime folder, kelvary.lock in the user's cache folder.
std::string InstanceLockPath();

}  // namespace kelvary
