#include "support/mount_namespace.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "trash_engine/mounts.h"

namespace kelvary::testing {

namespace {

std::string ErrnoText(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// Maps the caller to root inside a new user namespace, as unshare -r does.
std::string EnterUserNamespace() {
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return ErrnoText("unshare(CLONE_NEWUSER)");
    std::ofstream("/proc/self/setgroups") << "deny";
    std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
    std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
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

std::string MakeMachineReadOnly(const std::string& writable) {
    std::string own = writable;
    while (own.size() > 1 && own.back() == '/') own.pop_back();
    if (mount(own.c_str(), own.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        return ErrnoText(("bind mount " + own).c_str());
    }
    // This namespace's own table (a copy of the machine's), read only to know what to lock.
    std::ifstream table("/proc/self/mountinfo");
    std::vector<std::string> mount_points;
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string id, parent, device, root, mount_point;
        fields >> id >> parent >> device >> root >> mount_point;
        mount_points.push_back(trash::DecodeMountField(mount_point));
    }
    const auto below = [](const std::string& path, const std::string& top) {
        return path == top || path.rfind(top + "/", 0) == 0;
    };
    for (const std::string& point : mount_points) {
        if (below(point, own) || below(point, "/proc") || below(point, "/sys") ||
            below(point, "/dev")) {
            continue;
        }
        if (mount(nullptr, point.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0 &&
            errno != ENOENT && errno != EACCES) {
            return ErrnoText(("read-only remount of " + point).c_str());
        }
    }
    return {};
}

}  // namespace kelvary::testing
