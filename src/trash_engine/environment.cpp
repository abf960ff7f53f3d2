/*
 * Takes the engine's settings from the process and works out the path of the home trash.
 * FromProcess fills the fields once, while HomeTrashPath derives its answer from them at each
 * call, so fields set by hand follow the same rules.
 */
#include "trash_engine/environment.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "trash_engine/path_text.h"

namespace kelvary::trash {

namespace {

// "/home/a//" becomes "/home/a"; the size check keeps "/" itself from becoming empty.
std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string HomeFromPasswordDatabase(uid_t uid) {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system states no limit.
    if (size <= 0) size = 16384;
    std::vector<char> buffer(static_cast<std::size_t>(size));
    passwd entry{};
    passwd* found = nullptr;
    // An unknown uid is not an error to getpwuid_r: it returns 0 and leaves found null, so both
    // are tested.
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr) {
        return "/";
    }
    // pw_dir points into buffer; the returned string is a copy that outlives it.
    return found->pw_dir;
}

}  // namespace

TrashEnvironment TrashEnvironment::FromProcess() {
    TrashEnvironment env;
    env.uid = geteuid();
    const char* home = std::getenv("HOME");
    env.home = WithoutTrailingSlashes(
        home != nullptr && home[0] != '\0' ? std::string(home) : HomeFromPasswordDatabase(env.uid));
    // A relative XDG_DATA_HOME is invalid and must be ignored.
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data != nullptr && data[0] == '/') env.data_home = WithoutTrailingSlashes(data);
    env.mountinfo = SystemMountTable();
    return env;
}

std::string SystemMountTable() {
    const char* test_table = std::getenv(kTestMountTableVariable);
    return test_table != nullptr && test_table[0] != '\0' ? std::string(test_table)
                                                          : std::string(kSystemMountTable);
}

std::string TrashEnvironment::HomeTrashPath() const {
    const std::string base =
        data_home.empty() ? JoinPath(WithoutTrailingSlashes(home), ".local/share") : data_home;
    return JoinPath(WithoutTrailingSlashes(base), "Trash");
}

}  // namespace kelvary::trash
