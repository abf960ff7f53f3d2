#pragma once
// The Trash of a test: its private home, this user, and a mount table of the test's own in which
// the home is the only volume. An engine built on it never sees the machine's volumes, so no test
// can look into, or empty, the trash of a disk plugged into the machine that runs the suite.
//
// Every test program with a TempHome also forbids the machine's own mount table (the guard in
// temp_home.cpp): an engine that would read it stops the test.

#include <string>
#include <vector>

#include "support/temp_home.h"
#include "trash_engine/environment.h"

namespace kelvary::testing {

// Writes the home's own mount table into the home (again, if it is there) and returns its path.
std::string WritePrivateMountTable(const TempHome& home);

// The home and data folders of `home.paths()`, this user, and the home's own mount table.
trash::TrashEnvironment PrivateTrashEnvironment(const TempHome& home);

// "NAME=value" entries for a program under test: the home's own mount table in place of the
// machine's, and the machine's forbidden.
std::vector<std::string> PrivateTrashVariables(const TempHome& home);

// mountinfo's escapes for a path (\040 for a blank, \012 for a line feed, \134 for "\").
std::string EscapeMountField(const std::string& path);

}  // namespace kelvary::testing
