/*
 * Gives each test a throwaway home, a made-up mount table and small helpers to read back what the
 * engine left on disk. The constructor fills env_ first, since Path() needs env_.home and
 * SetMounts() needs env_.mountinfo, and engines are then built from that environment. Permission
 * tests pair AsOrdinaryUser() with RunInChild(), which drops root in a forked process and brings
 * the result back through a pipe. The lookups use lstat, so a link is examined and not its target.
 */
#include "trash_fixture.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace kelvary::trash::testing {

namespace fs = std::filesystem;

TrashTest::TrashTest() {
    std::string home = home_.path();
    // Path() adds its own slash, and the mount table must spell the home exactly as env_.home
    // does. A bare "/" is kept.
    if (home.size() > 1 && home.back() == '/') home.pop_back();
    env_.home = home;
    env_.data_home = home + "/data";
    env_.uid = geteuid();
    env_.mountinfo = home + "/mountinfo";
    fs::create_directory(Path("vol"));
    // The two rows differ only in the minor number, 1 and 2, which is enough to make "vol" another
    // device.
    SetMounts({{home, 250, 1, "ext4"}, {Path("vol"), 250, 2, "ext4"}});
}

std::string TrashTest::Path(const std::string& relative) const {
    return env_.home + "/" + relative;
}

std::string TrashTest::MakeFile(const std::string& relative, const std::string& content) const {
    const std::string path = Path(relative);
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

std::string TrashTest::MakeDir(const std::string& relative) const {
    const std::string path = Path(relative);
    fs::create_directories(path);
    return path;
}

void TrashTest::SetMounts(const std::vector<FakeMount>& mounts) const {
    std::ostringstream table;
    int id = 100;
    for (const FakeMount& m : mounts) {
        // The first row hangs from parent 1 and later rows from the first: the default table
        // starts "100 1 250:1" and "101 100 250:2".
        table << id << ' ' << (id == 100 ? 1 : 100) << ' ' << m.major << ':' << m.minor << " / "
              << EscapeMountField(m.mount_point) << " rw,relatime shared:1 - " << m.fstype
              << " /dev/fake" << id << " rw\n";
        ++id;
    }
    std::ofstream(env_.mountinfo, std::ios::trunc) << table.str();
}

std::string TrashTest::VolumeTrash() const {
    return Path("vol/.Trash-" + std::to_string(env_.uid));
}

TrashTest::OrdinaryUser TrashTest::AsOrdinaryUser() const {
    OrdinaryUser user{env_, static_cast<uid_t>(-1)};
    if (geteuid() != 0) return user;
    std::cout << "running as root: the engine runs as uid " << kOtherUid << '\n';
    // The other uid must be able to pass through the home to reach its own folder "other".
    EXPECT_EQ(chmod(env_.home.c_str(), 0755), 0);
    const std::string home = MakeDir("other");
    EXPECT_EQ(chown(home.c_str(), kOtherUid, kOtherUid), 0);
    user.env.home = home;
    user.env.data_home = home + "/data";
    user.env.uid = kOtherUid;
    user.run_as = kOtherUid;
    return user;
}

std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool Exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

bool IsSymlink(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

ino_t InodeOf(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

ChildRun RunInChild(const std::function<std::string()>& body, uid_t uid) {
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        (void)close(pipe_fds[0]);
        if (uid != static_cast<uid_t>(-1)) {
            // Groups and gid go before the uid: once setuid has given up root, the other two calls
            // would be refused.
            if (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0) _exit(97);
        }
        const std::string text = body();
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = write(pipe_fds[1], text.data() + done, text.size() - done);
            if (n <= 0) _exit(98);
            done += static_cast<std::size_t>(n);
        }
        // Leaves without running the exit handlers and destructors inherited from the test
        // process.
        _exit(0);
    }
    (void)close(pipe_fds[1]);
    ChildRun run;
    char buffer[4096];
    for (;;) {
        // Reading ends when the child's write end closes, so the parent's copy had to be closed
        // first. Draining before waitpid keeps a child with more text than the pipe holds from
        // blocking forever.
        const ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        run.text.append(buffer, static_cast<std::size_t>(n));
    }
    (void)close(pipe_fds[0]);
    int status = 0;
    // A failed fork or a child killed by a signal leaves exit_code at -1.
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
        run.exit_code = WEXITSTATUS(status);
    }
    return run;
}

void TrashTest::MoveClockAhead(long seconds) {
    env_.clock = [seconds] { return std::time(nullptr) + seconds; };
}

bool SetModifiedAgo(const std::string& path, long seconds) {
    const std::time_t then = std::time(nullptr) - seconds;
    const timespec times[2] = {{then, 0}, {then, 0}};
    return utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

std::string Summary(const EmptyResult& result) {
    std::string text = "removed " + std::to_string(result.removed);
    for (const std::string& failure : result.failures) text += "\n" + failure;
    return text;
}

}  // namespace kelvary::trash::testing
