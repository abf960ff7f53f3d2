#pragma once
// Everything the engine takes from its surroundings, passed in explicitly so that tests can point
// it at private folders and a mount table of their own.

#include <sys/types.h>

#include <ctime>
#include <functional>
#include <memory>
#include <string>

namespace kelvary::trash {

// The machine's own mount table.
inline constexpr char kSystemMountTable[] = "/proc/self/mountinfo";

// Only the test suite sets these two. The first names a mount table file that the program and
// kelvary-trash read in place of the machine's, so a test of the built program never sees the
// machine's volumes. The second (any value) makes reading the machine's own mount table stop
// the process, so a test that forgot to give its engine a private table fails instead of
// emptying the trash of every disk plugged into the machine that runs it.
inline constexpr char kTestMountTableVariable[] = "KELVARY_TEST_ONLY_MOUNT_TABLE";
inline constexpr char kTestGuardVariable[] = "KELVARY_TEST_ONLY_FORBID_SYSTEM_MOUNT_TABLE";

class VolumeChildren;  // volume_child.h
std::shared_ptr<VolumeChildren> NewVolumeChildren();

struct TrashEnvironment {
    std::string home;       // the user's home folder
    std::string data_home;  // $XDG_DATA_HOME; empty means home/.local/share
    uid_t uid = 0;          // the user whose trash folders these are
    std::string mountinfo;  // the mount table, normally kSystemMountTable
    // Works on the volumes that may not answer, each in a child process, and remembers those
    // still not answering. Every copy of this environment, and so every engine made from it,
    // shares it: a hung volume is waited for once, not once per count.
    std::shared_ptr<VolumeChildren> volumes = NewVolumeChildren();
    // Counting never waits for those volumes: each count takes the last answer of each and asks
    // again in the background (TrashEngine::FarCountsChangedFd says when an answer changed). For
    // a program whose loop must stay live; a command waits for the answer instead.
    bool count_far_in_background = false;
    // The time now: the deletion date a put records, and what the age of a file of the Trash is
    // told against. Tests state it.
    std::function<std::time_t()> clock = [] { return std::time(nullptr); };

    // clock(), or the system's time when no clock was given.
    std::time_t Now() const { return clock ? clock() : std::time(nullptr); }

    // HOME (the password database when unset), XDG_DATA_HOME when it is an absolute path, the
    // effective uid and the mount table (SystemMountTable()).
    static TrashEnvironment FromProcess();

    // $XDG_DATA_HOME/Trash, or ~/.local/share/Trash.
    std::string HomeTrashPath() const;
};

// kSystemMountTable, or the file kTestMountTableVariable names when a test run set it.
std::string SystemMountTable();

}  // namespace kelvary::trash
