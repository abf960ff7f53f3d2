#pragma once
// Looking at volumes that may never answer. A FUSE daemon that hangs or a network server that is
// gone keeps every open() below its mount point waiting, often for ever and beyond the reach of a
// time-out. So each such volume is looked at on a thread of its own, and one search waits a
// limited time for all of them together. A look that has not come back keeps its volume "not
// answering": it is not looked at again until that look returns, so a hung volume ties up one
// thread, not one more per count. Nothing ever waits for such a thread, the program's exit
// included: it touches only what it shares with this record.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "trash_engine/trash_dirs.h"

namespace kelvary::trash {

class MountProbes {
public:
    // Looks at one mount point for the trashes of `uid`; may block for as long as the volume does.
    using Probe = std::function<std::vector<TrashDir>(const std::string& mount_point, uid_t uid)>;

    static constexpr std::chrono::milliseconds kTimeLimit{2500};

    explicit MountProbes(Probe probe = ProbeMount, std::chrono::milliseconds limit = kTimeLimit);

    // The trashes found on `mount_points` within the time limit. The mount points that did not
    // answer in time, or whose earlier look is still out, are appended to `unanswered` (when
    // given) in the order given.
    std::vector<TrashDir> Look(const std::vector<std::string>& mount_points, uid_t uid,
                               std::vector<std::string>* unanswered);

    // The mount points whose look has not come back yet, sorted.
    std::vector<std::string> NotAnswering() const;

private:
    struct Record;

    Probe probe_;
    std::chrono::milliseconds limit_;
    std::shared_ptr<Record> record_;
};

}  // namespace kelvary::trash
