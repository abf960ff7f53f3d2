// The guard against the machine's own volumes. Set before any test runs, and inherited by every
// program a test starts, it makes a Trash engine that would read the machine's mount table stop
// the process — here and in the programs under test — so a test that forgot to give its engine a
// mount table of its own fails instead of emptying the trash of every disk of the machine.

#include <stdlib.h>

#include "trash_engine/environment.h"

namespace {

[[maybe_unused]] const bool kGuardSet = setenv(kelvary::trash::kTestGuardVariable, "1", 1) == 0;

}  // namespace
