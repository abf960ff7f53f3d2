#include "app/single_instance.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <utility>

#include "toolkit/paths.h"

namespace kelvary {

Result<InstanceLock> InstanceLock::Acquire(const std::string& path) {
    // O_NOFOLLOW: a link planted at the lock's place must not make us create or lock another file.
    constexpr int kFlags = O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW;
    int fd = open(path.c_str(), kFlags, 0600);
    if (fd < 0 && errno == ENOENT) {
        // A fresh account may not have its cache folder yet; the folder itself is made, not its
        // parents, which every account has.
        const std::string folder = path.substr(0, path.rfind('/'));
        if (!folder.empty() && mkdir(folder.c_str(), 0700) == 0) {
            fd = open(path.c_str(), kFlags, 0600);
        }
    }
    if (fd < 0) {
        return Failure{"cannot open the instance lock " + path + ": " + std::strerror(errno)};
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_uid != geteuid() || !S_ISREG(st.st_mode)) {
        close(fd);
        return Failure{"the instance lock " + path + " is not a file of this user"};
    }
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return InstanceLock(fd, State::kHeld);
    const int error = errno;
    close(fd);
    if (error == EWOULDBLOCK) return InstanceLock(-1, State::kHeldElsewhere);
    return Failure{"cannot lock " + path + ": " + std::strerror(error)};
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), state_(other.state_) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        state_ = other.state_;
    }
    return *this;
}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) close(fd_);
}

std::string InstanceLockPath() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') return std::string(runtime) + "/kelvary.lock";
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache != nullptr && cache[0] == '/') return std::string(cache) + "/kelvary.lock";
    return Paths::FromEnvironment().home + ".cache/kelvary.lock";
}

}  // namespace kelvary
