#pragma once
// Emptying step by step. Between the steps other programs may put into the same trash: the
// engine empties through this with nothing to run between them, and tests run there what
// another program would do at that moment.

#include <functional>
#include <string>

#include "trash_engine/environment.h"
#include "trash_engine/trash_engine.h"

namespace kelvary::trash {

enum class EmptyStep {
    kListed,        // a trash's files/ and info/ were read, and nothing of it is removed yet
    kItemsRemoved,  // its items went; its .trashinfo files are next
};

// Runs at each step of each trash, with the trash folder's path.
using EmptyPause = std::function<void(EmptyStep step, const std::string& trash)>;

// What TrashEngine::Empty does, with `pause` (when given) run between the steps.
EmptyResult EmptyTrashes(const TrashEnvironment& env, const EmptyPause& pause,
                         const EmptyStop& stop = {});

}  // namespace kelvary::trash
