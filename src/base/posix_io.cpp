#include "base/posix_io.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <utility>

namespace kelvary {

std::string ErrnoText(int error) {
    char buffer[256];
    // The GNU strerror_r may hand back a string of its own instead of filling the buffer.
    return std::string(strerror_r(error, buffer, sizeof buffer));
}

Failure ErrnoFailure(std::string_view what, std::string_view path, int error) {
    std::string reason(what);
    reason += ' ';
    reason += path;
    reason += ": ";
    reason += ErrnoText(error);
    return Failure{std::move(reason), error};
}

int WriteAll(int fd, const void* data, std::size_t size) noexcept {
    const char* next = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, next, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return EIO;
        next += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

}  // namespace kelvary
