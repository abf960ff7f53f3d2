#pragma once
// Everything the engine takes from its surroundings, passed in explicitly so that tests can point
// it at private folders and a mount table of their own.

#include <sys/types.h>

#include <string>

namespace kelvary::trash {

struct TrashEnvironment {
    std::string home;       // the user's home folder
    std::string data_home;  // $XDG_DATA_HOME; empty means home/.local/share
    uid_t uid = 0;          // the user whose trash folders these are
    std::string mountinfo;  // the mount table, normally /proc/self/mountinfo

    // HOME (the password database when unset), XDG_DATA_HOME when it is an absolute path, the
    // effective uid and /proc/self/mountinfo.
    static TrashEnvironment FromProcess();

    // $XDG_DATA_HOME/Trash, or ~/.local/share/Trash.
    std::string HomeTrashPath() const;
};

}  // namespace kelvary::trash
