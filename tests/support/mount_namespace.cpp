#include "support/mount_namespace.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include "trash_engine/mounts.h"

namespace kelvary::testing {

namespace {

std::string ErrnoText(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// Writes `text` to a file of /proc with system calls only: this runs between fork and exec.
bool WriteProcFile(const char* path, const char* text) {
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const auto size = static_cast<ssize_t>(std::strlen(text));
    const bool written = write(fd, text, static_cast<std::size_t>(size)) == size;
    close(fd);
    return written;
}

// Maps the caller to root inside a new user namespace, as unshare -r does.
std::string EnterUserNamespace() {
    char uid_map[32];
    char gid_map[32];
    std::snprintf(uid_map, sizeof uid_map, "0 %u 1", static_cast<unsigned>(geteuid()));
    std::snprintf(gid_map, sizeof gid_map, "0 %u 1", static_cast<unsigned>(getegid()));
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return ErrnoText("unshare(CLONE_NEWUSER)");
    (void)WriteProcFile("/proc/self/setgroups", "deny");
    if (!WriteProcFile("/proc/self/uid_map", uid_map) ||
        !WriteProcFile("/proc/self/gid_map", gid_map)) {
        return ErrnoText("user namespace map");
    }
    return {};
}

std::string EnterMountNamespace() {
    if (geteuid() == 0) {
        if (unshare(CLONE_NEWNS) != 0) return ErrnoText("unshare(CLONE_NEWNS)");
    } else if (std::string failed = EnterUserNamespace(); !failed.empty()) {
        return failed;
    }
    // Nothing mounted from here on may reach the machine's namespace.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return ErrnoText("mount --make-rprivate /");
    }
    return {};
}

void WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

NamespaceRun RunInMountNamespace(const std::function<std::string()>& body) {
    NamespaceRun run;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        run.why_not = ErrnoText("pipe");
        return run;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const std::string failed = EnterMountNamespace();
        // First byte: whether the namespace was made; then the reason or the body's answer.
        WriteAll(fds[1], (failed.empty() ? "1" : "0") + (failed.empty() ? body() : failed));
        _exit(0);
    }
    close(fds[1]);
    std::string answer;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    if (pid > 0) waitpid(pid, &status, 0);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (pid < 0) {
        run.why_not = ErrnoText("fork");
    } else if (!answer.empty() && answer[0] == '1') {
        run.isolated = true;
        run.text = answer.substr(1);
    } else {
        run.why_not = answer.empty() ? "the child ended without an answer" : answer.substr(1);
    }
    return run;
}

std::string MountTmpfs(const std::string& where) {
    if (mount("kelvary-test", where.c_str(), "tmpfs", 0, "mode=0755") != 0) {
        return ErrnoText(("mount tmpfs on " + where).c_str());
    }
    return {};
}

namespace {

bool Below(const std::string& path, const std::string& top) {
    return top == "/" || path == top || path.rfind(top + "/", 0) == 0;
}

// The path with its symbolic links resolved; empty when it is not there.
std::string Resolved(const std::string& path) {
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return {};
    std::string text(resolved);
    std::free(resolved);
    return text;
}

// Where the programs a test starts, and what they load, come from. Only the mounts at these
// folders and above them stay: a volume mounted below one (/run/media/..., say) goes.
constexpr const char* kSystemFolders[] = {"/usr", "/etc",   "/var",   "/run",    "/bin", "/sbin",
                                          "/lib", "/lib32", "/lib64", "/libx32", "/opt"};

bool IsKernelMount(const std::string& point) {
    return Below(point, "/proc") || Below(point, "/sys") || Below(point, "/dev");
}

// A bind remount read-only that keeps the mount's other flags: in a user namespace, clearing
// nosuid, nodev or noexec that came from the machine is refused.
int RemountReadOnly(const char* point) {
    struct statvfs st {};
    if (statvfs(point, &st) != 0) return -1;
    unsigned long flags = MS_BIND | MS_REMOUNT | MS_RDONLY;
    if ((st.f_flag & ST_NOSUID) != 0) flags |= MS_NOSUID;
    if ((st.f_flag & ST_NODEV) != 0) flags |= MS_NODEV;
    if ((st.f_flag & ST_NOEXEC) != 0) flags |= MS_NOEXEC;
    return mount(nullptr, point, nullptr, flags, nullptr);
}

}  // namespace

MachineLockout::MachineLockout(const std::string& writable) : writable_(Resolved(writable)) {
    if (writable_.empty()) writable_ = writable;
    while (writable_.size() > 1 && writable_.back() == '/') writable_.pop_back();
    // The folders that must stay readable: the system's and those of PATH.
    std::vector<std::string> needed;
    for (const char* folder : kSystemFolders) needed.push_back(Resolved(folder));
    if (const char* path = std::getenv("PATH"); path != nullptr) {
        std::istringstream folders(path);
        for (std::string folder; std::getline(folders, folder, ':');) {
            if (!folder.empty() && folder[0] == '/') needed.push_back(Resolved(folder));
        }
    }
    needed.push_back(writable_);

    struct Row {
        std::string id, parent, point;
    };
    std::vector<Row> rows;
    std::ifstream table("/proc/self/mountinfo");
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        Row row;
        std::string device, root;
        fields >> row.id >> row.parent >> device >> root >> row.point;
        row.point = trash::DecodeMountField(row.point);
        rows.push_back(std::move(row));
    }
    // What stays: the root and every mount above a needed folder; the kernel's and the test's
    // own mounts stay as they are.
    const auto stays = [&](const std::string& point) {
        if (IsKernelMount(point) || Below(point, writable_)) return true;
        return std::any_of(needed.begin(), needed.end(), [&](const std::string& folder) {
            return !folder.empty() && Below(folder, point);
        });
    };
    std::set<std::string> listed;
    std::set<std::string> staying;
    for (const Row& row : rows) {
        listed.insert(row.id);
        if (stays(row.point)) staying.insert(row.id);
    }
    for (const Row& row : rows) {
        if (IsKernelMount(row.point) || Below(row.point, writable_)) continue;
        if (staying.count(row.id) != 0) {
            steps_.emplace_back(row.point, Step::kReadOnly);
        } else if (staying.count(row.parent) != 0 || listed.count(row.parent) == 0) {
            // A mount below a hidden one goes with it.
            steps_.emplace_back(row.point, Step::kHide);
        }
    }
    // Hidden first: a read-only remount must not meet a mount about to go.
    std::stable_sort(steps_.begin(), steps_.end(),
                     [](const auto& a, const auto& b) { return a.second < b.second; });
}

std::string MachineLockout::Enter() const {
    if (std::string failed = EnterMountNamespace(); !failed.empty()) return failed;
    if (mount(writable_.c_str(), writable_.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        return ErrnoText(("bind mount " + writable_).c_str());
    }
    for (const auto& [point, step] : steps_) {
        const char* at = point.c_str();
        if (step == Step::kHide) {
            // Each mount stacked there, until the place is a plain folder of the mount above.
            int hidden = 0;
            while (umount2(at, MNT_DETACH | UMOUNT_NOFOLLOW) == 0) ++hidden;
            if (hidden > 0 || errno == ENOENT) continue;
            // A user namespace may not take apart what it was given: an empty read-only
            // tmpfs covers the volume instead (a mounted file cannot hold a trash: read-only).
            if (mount("kelvary-hidden", at, "tmpfs", MS_RDONLY | MS_NOSUID | MS_NODEV | MS_NOEXEC,
                      "mode=0555") == 0) {
                continue;
            }
            if (errno != ENOTDIR) return ErrnoText(("hide " + point).c_str());
        }
        if (RemountReadOnly(at) != 0 && errno != ENOENT && errno != EACCES) {
            return ErrnoText(("read-only remount of " + point).c_str());
        }
    }
    return {};
}

}  // namespace kelvary::testing
