#include "toolkit/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace kelvary {

namespace {

Failure ErrnoFailure(const std::string& what, const std::string& path, int error) {
    return Failure{what + " " + path + ": " + std::generic_category().message(error)};
}

}  // namespace

std::int64_t FileSize(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return kFileMissing;
    if (S_ISDIR(st.st_mode)) return kFileIsDirectory;
    return static_cast<std::int64_t>(st.st_size);
}

Status CreateDirectory(const std::string& path) {
    if (mkdir(path.c_str(), 0700) != 0) {
        return ErrnoFailure("cannot create the folder", path, errno);
    }
    // The umask may have taken bits from the mode given to mkdir; the folder must be 0700
    // whatever the umask is.
    if (chmod(path.c_str(), 0700) != 0) {
        return ErrnoFailure("cannot set the mode of the folder", path, errno);
    }
    return {};
}

Status DeleteFile(const std::string& path) {
    if (unlink(path.c_str()) != 0) return ErrnoFailure("cannot delete", path, errno);
    return {};
}

Result<TextFile> TextFile::Create(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return ErrnoFailure("cannot create", path, errno);
    return TextFile(fd);
}

TextFile::TextFile(TextFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), write_failure_(std::move(other.write_failure_)) {}

TextFile& TextFile::operator=(TextFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) (void)close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        write_failure_ = std::move(other.write_failure_);
    }
    return *this;
}

TextFile::~TextFile() {
    if (fd_ >= 0) (void)close(fd_);
}

Status TextFile::Write(std::string_view text) {
    if (fd_ < 0) return Failure{"the file is not open"};
    while (!text.empty()) {
        const ssize_t n = write(fd_, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const std::string cause =
                n < 0 ? std::generic_category().message(errno) : std::string("nothing was written");
            write_failure_ = "cannot write the file: " + cause;
            return Failure{write_failure_};
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

Status TextFile::Close() {
    if (fd_ < 0) return Failure{"the file is not open"};
    // close() is not retried on EINTR: on Linux the descriptor is gone either way.
    const int fd = std::exchange(fd_, -1);
    if (close(fd) != 0) {
        return Failure{"cannot close the file: " + std::generic_category().message(errno)};
    }
    if (!write_failure_.empty()) return Failure{write_failure_};
    return {};
}

}  // namespace kelvary
