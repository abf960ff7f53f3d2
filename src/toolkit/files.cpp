#include "toolkit/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/posix_io.h"

namespace kelvary {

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
    return TextFile(UniqueFd(fd));
}

Status TextFile::Write(std::string_view text) {
    if (!fd_.valid()) return Failure{"the file is not open"};
    if (const int error = WriteAll(fd_.get(), text); error != 0) {
        write_failure_ = "cannot write the file: " + ErrnoText(error);
        return Failure{write_failure_};
    }
    return {};
}

Status TextFile::Close() {
    if (!fd_.valid()) return Failure{"the file is not open"};
    // close() is not retried on EINTR: on Linux the descriptor is gone either way.
    if (close(fd_.Release()) != 0) return Failure{"cannot close the file: " + ErrnoText(errno)};
    if (!write_failure_.empty()) return Failure{write_failure_};
    return {};
}

}  // namespace kelvary
