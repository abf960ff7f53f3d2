/*
 * Runs one detached thread per mount point and gathers what they find until a shared deadline. The
 * record outlives single searches and holds the mount points still being looked at, while each
 * Look has a Search of its own for results. Threads hold shared pointers to both, so they can
 * finish after Look has returned or the MountProbes is gone. The record's mutex guards both.
 */
#include "trash_engine/mount_probes.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

namespace kelvary::trash {

struct MountProbes::Record {
    std::mutex mutex;
    std::condition_variable answered;
    std::set<std::string> out;  // mount points whose look has not returned
};

namespace {

// The looks of one search, guarded by the record's mutex. The search stops waiting at its
// deadline; a look that returns after that closes what it found.
struct Search {
    // One slot per mount point: an empty vector means it answered with no trash, nullopt that it
    // did not answer.
    std::vector<std::optional<std::vector<TrashDir>>> found;
    std::size_t pending = 0;
    bool abandoned = false;
};

}  // namespace

std::shared_ptr<MountProbes> NewMountProbes() {
    return std::make_shared<MountProbes>();
}

MountProbes::MountProbes(Probe probe, std::chrono::milliseconds limit)
    : probe_(std::move(probe)), limit_(limit), record_(std::make_shared<Record>()) {}

std::vector<TrashDir> MountProbes::Look(const std::vector<std::string>& mount_points, uid_t uid,
                                        std::vector<std::string>* unanswered) {
    // Set before the threads start, so starting them uses up part of the limit.
    const auto deadline = std::chrono::steady_clock::now() + limit_;
    const auto search = std::make_shared<Search>();
    search->found.resize(mount_points.size());
    std::vector<std::size_t> to_look;
    {
        const std::lock_guard lock(record_->mutex);
        for (std::size_t i = 0; i < mount_points.size(); ++i) {
            // The insert fails for a mount point still out from an earlier search or given twice.
            // For a, b, a the looks are 0 and 1, and slot 2 stays nullopt and counts as
            // unanswered.
            if (record_->out.insert(mount_points[i]).second) to_look.push_back(i);
        }
        // Counted in full before the first thread starts, so a quick look cannot bring it below
        // zero.
        search->pending = to_look.size();
    }
    for (const std::size_t i : to_look) {
        auto look = [record = record_, search, probe = probe_, mount_point = mount_points[i], uid,
                     i] {
            // Declared before the lock, so on the abandoned path it is destroyed after the mutex
            // is released, and a slow close holds up no other search.
            std::vector<TrashDir> found = probe(mount_point, uid);
            const std::lock_guard lock(record->mutex);
            record->out.erase(mount_point);
            if (search->abandoned) return;
            search->found[i] = std::move(found);
            --search->pending;
            // Searches running at once share this condition variable, so all are woken and each
            // checks its own pending.
            record->answered.notify_all();
        };
        try {
            std::thread(std::move(look)).detach();
        } catch (const std::system_error&) {
            // No thread to spare: looking without one could wait for ever, so not this time.
            const std::lock_guard lock(record_->mutex);
            record_->out.erase(mount_points[i]);
            --search->pending;
        }
    }

    std::unique_lock lock(record_->mutex);
    record_->answered.wait_until(lock, deadline, [&search] { return search->pending == 0; });
    // Set under the lock, which is held until the return, so no late look can write to found while
    // it is being read.
    search->abandoned = true;
    std::vector<TrashDir> trashes;
    for (std::size_t i = 0; i < mount_points.size(); ++i) {
        if (search->found[i].has_value()) {
            for (TrashDir& trash : *search->found[i]) trashes.push_back(std::move(trash));
        } else if (unanswered != nullptr) {
            unanswered->push_back(mount_points[i]);
        }
    }
    return trashes;
}

std::vector<std::string> MountProbes::NotAnswering() const {
    const std::lock_guard lock(record_->mutex);
    return {record_->out.begin(), record_->out.end()};
}

}  // namespace kelvary::trash
