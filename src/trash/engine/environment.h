#pragma once
// Everything the engine takes from its surroundings, passed in explicitly so that tests can point
// it at private folders and a mount table of their own.

#include <sys/types.h>

#include <memory>
#include <string>

namespace kelvary::trash {

class MountProbes;  // mount_probes.h
std::shared_ptr<MountProbes> NewMountProbes();

struct TrashEnvironment {
    std::string home;       // the user's home folder
    std::string data_home;  // $XDG_DATA_HOME; empty means home/.local/share
    uid_t uid = 0;          // the user whose trash folders these are
    std::string mountinfo;  // the mount table, normally /proc/self/mountinfo
    // Looks at the volumes that may not answer and remembers those still not answering. Every
    // copy of this environment, and so every engine made from it, shares it: a hung volume is
    // waited for once, not once per count.
    std::shared_ptr<MountProbes> probes = NewMountProbes();

    // HOME (the password database when unset), XDG_DATA_HOME when it is an absolute path, the
    // effective uid and /proc/self/mountinfo.
    static TrashEnvironment FromProcess();

    // $XDG_DATA_HOME/Trash, or ~/.local/share/Trash.
    std::string HomeTrashPath() const;
};

}  // namespace kelvary::trash
