#include "app/single_instance.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <utility>

#include "base/posix_io.h"
#include "toolkit/paths.h"

namespace kelvary {

Result<InstanceLock> InstanceLock::Acquire(const std::string& path) {
    // O_NOFOLLOW: a link planted at the lock's place must not make us create or lock another file.
    constexpr int kFlags = O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW;
    UniqueFd fd(open(path.c_str(), kFlags, 0600));
    if (!fd.valid() && errno == ENOENT) {
        // A fresh account may not have its cache folder yet; the folder itself is made, not its
        // parents, which every account has.
        const std::string folder = path.substr(0, path.rfind('/'));
        if (!folder.empty() && mkdir(folder.c_str(), 0700) == 0) {
            fd.Reset(open(path.c_str(), kFlags, 0600));
        }
    }
    if (!fd.valid()) return ErrnoFailure("cannot open the instance lock", path, errno);
    struct stat st {};
    if (fstat(fd.get(), &st) != 0 || st.st_uid != geteuid() || !S_ISREG(st.st_mode)) {
        return Failure{"the instance lock " + path + " is not a file of this user"};
    }
    if (flock(fd.get(), LOCK_EX | LOCK_NB) == 0) return InstanceLock(std::move(fd), State::kHeld);
    if (errno == EWOULDBLOCK) return InstanceLock(UniqueFd(), State::kHeldElsewhere);
    return ErrnoFailure("cannot lock", path, errno);
}

std::string InstanceLockPath() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') return std::string(runtime) + "/kelvary.lock";
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache != nullptr && cache[0] == '/') return std::string(cache) + "/kelvary.lock";
    return Paths::FromEnvironment().home + ".cache/kelvary.lock";
}

}  // namespace kelvary
