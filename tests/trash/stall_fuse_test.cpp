// The tests' own FUSE server: a volume that does what the Trash engine asks of a disk, and that
// keeps the one request a test chose unanswered, with its caller waiting in the kernel, until the
// test lets the server answer or aborts the connection.

#include "support/stall_fuse.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "support/mount_namespace.h"

namespace kelvary::testing {
namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

constexpr uid_t kOwner = 1234;
constexpr gid_t kGroup = 4321;

// Runs `body` in a child with a mount namespace of its own, given an empty folder to mount on.
// gtest's failures in the child are printed there; this reports that there were some.
void InNamespace(const std::function<void(const std::string& folder)>& body) {
    char scratch[] = "/tmp/kelvary-stall-XXXXXX";
    ASSERT_NE(mkdtemp(scratch), nullptr);
    const NamespaceRun run = RunInMountNamespace([&] {
        // What the test leaves mounted dies with the namespace.
        if (std::string failed = MountTmpfs(scratch); !failed.empty()) return failed;
        const std::string folder = std::string(scratch) + "/volume";
        if (mkdir(folder.c_str(), 0755) != 0) return std::string("cannot make ") + folder;
        body(folder);
        std::fflush(stdout);
        return std::string(::testing::Test::HasFailure() ? "failed, as printed above" : "passed");
    });
    (void)rmdir(scratch);
    ASSERT_TRUE(run.isolated) << run.why_not;
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.text, "passed");
}

std::unique_ptr<StallFuse> MountVolume(const std::string& at, const Files& files,
                                       FuseStall stall = {}) {
    std::string why;
    std::unique_ptr<StallFuse> fuse =
        StallFuse::Mount(at, files, std::move(stall), kOwner, kGroup, why);
    EXPECT_NE(fuse, nullptr) << why;
    return fuse;
}

// A system call on a thread of its own, which may wait in the kernel for the server.
class Call {
public:
    explicit Call(std::function<int()> call)
        : thread_([this, call = std::move(call)] {
              error_ = call() < 0 ? errno : 0;
              done_ = true;
          }) {}
    ~Call() {
        if (thread_.joinable()) thread_.join();
    }
    bool done() const { return done_; }
    // 0 when the call succeeded, else its errno.
    int Join() {
        thread_.join();
        return error_;
    }

private:
    std::atomic<bool> done_{false};
    int error_ = 0;
    std::thread thread_;
};

std::string ReadFile(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "(cannot open)";
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    (void)close(fd);
    return text;
}

int WriteFile(const std::string& path, const std::string& text, int flags) {
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | flags, 0600);
    if (fd < 0) return -1;
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    const bool synced = fsync(fd) == 0;
    return close(fd) == 0 && written && synced ? 0 : -1;
}

// Every name of the folder, "." and ".." left out; -1 in `error` when listing it failed.
int List(const std::string& path, std::vector<std::string>* names = nullptr) {
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) return -1;
    errno = 0;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (names != nullptr && name != "." && name != "..") names->push_back(name);
    }
    const int error = errno;
    (void)closedir(dir);
    errno = error;
    return error == 0 ? 0 : -1;
}

int ErrnoOf(int result) {
    return result < 0 ? errno : 0;
}

TEST(StallFuseTest, ServesWhatTheEngineDoesToAVolume) {
    InNamespace([](const std::string& at) {
        const auto fuse = MountVolume(at, {{"top/kept", "contents"}, {"top/sub/", ""}});
        ASSERT_NE(fuse, nullptr);
        const std::string top = at + "/top";

        // The test's own nodes: the owner it gave, folders 0700, files 0600, the root 0755.
        struct stat st {};
        ASSERT_EQ(stat(at.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode, S_IFDIR | 0755u);
        ASSERT_EQ(stat(top.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode, S_IFDIR | 0700u);
        EXPECT_EQ(st.st_nlink, 3u);
        EXPECT_EQ(st.st_uid, kOwner);
        EXPECT_EQ(st.st_gid, kGroup);
        ASSERT_EQ(stat((top + "/kept").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode, S_IFREG | 0600u);
        EXPECT_EQ(st.st_size, 8);
        EXPECT_EQ(ReadFile(top + "/kept"), "contents");

        // What the engine does when it trashes: a folder, a file written and synced, a move
        // that must not replace anything.
        ASSERT_EQ(mkdir((top + "/files").c_str(), 0700), 0);
        ASSERT_EQ(stat((top + "/files").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode, S_IFDIR | 0700u);
        EXPECT_EQ(st.st_uid, geteuid());  // made through the mount: the caller's
        EXPECT_EQ(ErrnoOf(mkdir((top + "/files").c_str(), 0700)), EEXIST);
        ASSERT_EQ(WriteFile(top + "/x.trashinfo", "[Trash Info]\n", O_CREAT | O_EXCL), 0);
        EXPECT_EQ(ErrnoOf(WriteFile(top + "/x.trashinfo", "", O_CREAT | O_EXCL)), EEXIST);
        EXPECT_EQ(ReadFile(top + "/x.trashinfo"), "[Trash Info]\n");
        EXPECT_EQ(ErrnoOf(renameat2(AT_FDCWD, (top + "/x.trashinfo").c_str(), AT_FDCWD,
                                    (top + "/kept").c_str(), RENAME_NOREPLACE)),
                  EEXIST);
        EXPECT_EQ(ReadFile(top + "/kept"), "contents");
        ASSERT_EQ(renameat2(AT_FDCWD, (top + "/kept").c_str(), AT_FDCWD,
                            (top + "/files/kept").c_str(), RENAME_NOREPLACE),
                  0);
        EXPECT_EQ(ReadFile(top + "/files/kept"), "contents");
        EXPECT_EQ(fuse->Names("top"), (std::vector<std::string>{"files", "sub", "x.trashinfo"}));
        EXPECT_EQ(fuse->Names("top/files"), std::vector<std::string>{"kept"});
        // A plain rename replaces; a folder does not replace a file.
        ASSERT_EQ(rename((top + "/x.trashinfo").c_str(), (top + "/files/kept").c_str()), 0);
        EXPECT_EQ(ReadFile(top + "/files/kept"), "[Trash Info]\n");
        EXPECT_EQ(ErrnoOf(rename((top + "/sub").c_str(), (top + "/files/kept").c_str())), ENOTDIR);

        // What empty and restore look at and change.
        ASSERT_EQ(chmod((top + "/files").c_str(), 0500), 0);
        ASSERT_EQ(truncate((top + "/files/kept").c_str(), 6), 0);
        struct statx sx {};
        ASSERT_EQ(statx(AT_FDCWD, (top + "/files/kept").c_str(), AT_SYMLINK_NOFOLLOW,
                        STATX_BASIC_STATS | STATX_BTIME, &sx),
                  0);
        EXPECT_EQ(sx.stx_size, 6u);
        EXPECT_EQ(sx.stx_nlink, 1u);
        ASSERT_EQ(statx(AT_FDCWD, (top + "/files").c_str(), 0, STATX_BASIC_STATS, &sx), 0);
        EXPECT_EQ(sx.stx_mode, S_IFDIR | 0500u);
        EXPECT_EQ(ReadFile(top + "/files/kept"), "[Trash");
        EXPECT_EQ(ErrnoOf(rmdir((top + "/files").c_str())), ENOTEMPTY);
        EXPECT_EQ(ErrnoOf(unlink((top + "/sub").c_str())), EISDIR);
        ASSERT_EQ(unlink((top + "/files/kept").c_str()), 0);
        EXPECT_EQ(ErrnoOf(stat((top + "/files/kept").c_str(), &st)), ENOENT);
        ASSERT_EQ(rmdir((top + "/files").c_str()), 0);
        ASSERT_EQ(stat(top.c_str(), &st), 0);
        EXPECT_EQ(st.st_nlink, 3u);  // "sub" is left
        std::vector<std::string> names;
        ASSERT_EQ(List(top, &names), 0);
        EXPECT_EQ(names, std::vector<std::string>{"sub"});
        EXPECT_EQ(fuse->Names("top"), std::vector<std::string>{"sub"});
    });
}

// Thousands of entries take many READDIR requests; the place where one ends must stay right when
// entries are added and removed between them, as they are while a trash is emptied.
TEST(StallFuseTest, LongListingNeitherRepeatsNorSkipsWhatStays) {
    InNamespace([](const std::string& at) {
        Files files;
        for (int i = 0; i < 3000; ++i) files.emplace_back("big/entry-" + std::to_string(i), "");
        const auto fuse = MountVolume(at, files);
        ASSERT_NE(fuse, nullptr);
        const std::string big = at + "/big";
        DIR* dir = opendir(big.c_str());
        ASSERT_NE(dir, nullptr);
        std::map<std::string, int> seen;
        std::set<std::string> removed;
        while (const dirent* entry = readdir(dir)) {
            ++seen[entry->d_name];
            if (seen.size() != 1000) continue;
            // A third of the way: remove some entries already listed and some not yet, add some.
            for (const auto& [name, times] : seen) {
                if (removed.size() < 10 && name.rfind("entry-", 0) == 0) removed.insert(name);
            }
            for (int i = 0; i < 3000 && removed.size() < 20; ++i) {
                const std::string name = "entry-" + std::to_string(i);
                if (seen.count(name) == 0) removed.insert(name);
            }
            for (const std::string& name : removed) {
                ASSERT_EQ(unlink((big + "/" + name).c_str()), 0) << name;
            }
            for (int i = 0; i < 10; ++i) {
                ASSERT_EQ(mkdir((big + "/added-" + std::to_string(i)).c_str(), 0700), 0);
            }
        }
        (void)closedir(dir);
        // What was removed or added meanwhile may be listed or not, but never twice.
        for (const auto& [name, times] : seen) EXPECT_EQ(times, 1) << name;
        for (int i = 0; i < 3000; ++i) {
            const std::string name = "entry-" + std::to_string(i);
            if (removed.count(name) == 0) {
                EXPECT_EQ(seen.count(name), 1u) << name;
            }
        }
        EXPECT_EQ(seen.count("."), 1u);
        EXPECT_EQ(fuse->Names("big").size(), 3000u - 20u + 10u);
    });
}

TEST(StallFuseTest, HeldRequestKeepsItsCallerWaitingUntilTheServerAnswers) {
    struct Case {
        FuseStep step;
        std::string name;
        std::function<int(const std::string& dir)> call;
        std::vector<std::string> after;  // the folder's names once the call went through
    };
    const auto stat_path = [](const std::string& path) {
        struct stat st {};
        return stat(path.c_str(), &st);
    };
    const std::vector<std::string> before = {"file", "other", "sub"};
    const std::vector<Case> cases = {
        {FuseStep::kLookup, "file", [&](const std::string& d) { return stat_path(d + "/file"); },
         before},
        // A stat by path carries the attributes of its own look-up; a forced one asks again.
        {FuseStep::kGetattr, "file",
         [](const std::string& d) {
             struct statx sx {};
             return statx(AT_FDCWD, (d + "/file").c_str(), AT_STATX_FORCE_SYNC, STATX_BASIC_STATS,
                          &sx);
         },
         before},
        {FuseStep::kReaddir, "", [](const std::string& d) { return List(d); }, before},
        {FuseStep::kReaddir, "dir", [](const std::string& d) { return List(d); }, before},
        {FuseStep::kOpen, "file",
         [](const std::string& d) { return ReadFile(d + "/file") == "data" ? 0 : -1; }, before},
        {FuseStep::kRead, "file",
         [](const std::string& d) { return ReadFile(d + "/file") == "data" ? 0 : -1; }, before},
        {FuseStep::kWrite, "file",
         [](const std::string& d) { return WriteFile(d + "/file", "new", 0); }, before},
        {FuseStep::kSetattr, "file",
         [](const std::string& d) { return chmod((d + "/file").c_str(), 0644); }, before},
        {FuseStep::kCreate,
         "new",
         [](const std::string& d) { return WriteFile(d + "/new", "", O_CREAT | O_EXCL); },
         {"file", "new", "other", "sub"}},
        {FuseStep::kMkdir,
         "new",
         [](const std::string& d) { return mkdir((d + "/new").c_str(), 0700); },
         {"file", "new", "other", "sub"}},
        {FuseStep::kUnlink,
         "file",
         [](const std::string& d) { return unlink((d + "/file").c_str()); },
         {"other", "sub"}},
        {FuseStep::kRmdir,
         "sub",
         [](const std::string& d) { return rmdir((d + "/sub").c_str()); },
         {"file", "other"}},
        {FuseStep::kRename,
         "moved",
         [](const std::string& d) {
             return renameat2(AT_FDCWD, (d + "/file").c_str(), AT_FDCWD, (d + "/moved").c_str(),
                              RENAME_NOREPLACE);
         },
         {"moved", "other", "sub"}},
    };
    InNamespace([&](const std::string& at) {
        int number = 0;
        for (const Case& c : cases) {
            SCOPED_TRACE("step " + std::to_string(static_cast<int>(c.step)) + " " + c.name);
            const std::string mount_point = at + "/" + std::to_string(number++);
            ASSERT_EQ(mkdir(mount_point.c_str(), 0755), 0);
            const auto fuse = MountVolume(
                mount_point,
                {{"dir/file", "data"}, {"dir/other", "more"}, {"dir/sub/", ""}, {"free", "x"}},
                {c.step, c.name});
            ASSERT_NE(fuse, nullptr);
            const std::string dir = mount_point + "/dir";
            Call call([&] { return c.call(dir); });
            ASSERT_TRUE(fuse->WaitUntilStalled());
            EXPECT_EQ(fuse->stalled(), 1);
            EXPECT_FALSE(call.done());
            // The rest of the volume answers meanwhile, but for what the held request locks.
            EXPECT_EQ(ReadFile(mount_point + "/free"), "x");
            fuse->Release();
            EXPECT_EQ(call.Join(), 0);
            EXPECT_EQ(fuse->stalled(), 0);
            EXPECT_EQ(fuse->Names("dir"), c.after);
        }
    });
}

TEST(StallFuseTest, NothingIsAnsweredBeforeTheServerComesBack) {
    InNamespace([](const std::string& at) {
        const auto fuse = MountVolume(at, {{"file", "data"}}, {FuseStep::kEverything, ""});
        ASSERT_NE(fuse, nullptr);
        struct stat st {};
        Call call([&] { return stat(at.c_str(), &st); });
        ASSERT_TRUE(fuse->WaitUntilStalled());  // the kernel's first request
        EXPECT_FALSE(call.done());
        fuse->Release();
        ASSERT_EQ(call.Join(), 0);
        EXPECT_EQ(st.st_mode, S_IFDIR | 0755u);
        EXPECT_EQ(ReadFile(at + "/file"), "data");
    });
}

// A held request ends (ECONNABORTED, as the kernel ends what the server had read) when the
// connection is aborted by hand, and when the server goes away with requests still held: no
// thread of the test is left in the kernel.
TEST(StallFuseTest, AbortEndsHeldRequests) {
    InNamespace([](const std::string& at) {
        for (const bool by_hand : {true, false}) {
            SCOPED_TRACE(by_hand ? "aborted by hand" : "server gone");
            const std::string mount_point = at + (by_hand ? "/hand" : "/gone");
            ASSERT_EQ(mkdir(mount_point.c_str(), 0755), 0);
            auto fuse = MountVolume(mount_point, {{"dir/file", ""}}, {FuseStep::kUnlink, "file"});
            ASSERT_NE(fuse, nullptr);
            Call call([&] { return unlink((mount_point + "/dir/file").c_str()); });
            ASSERT_TRUE(fuse->WaitUntilStalled());
            if (by_hand) {
                EXPECT_EQ(fuse->Abort(), "");
                EXPECT_EQ(call.Join(), ECONNABORTED);
                EXPECT_EQ(fuse->stalled(), 0);
                struct stat st {};
                EXPECT_EQ(ErrnoOf(stat((mount_point + "/dir").c_str(), &st)), ENOTCONN);
                EXPECT_FALSE(fuse->WaitUntilStalled());
            } else {
                fuse.reset();
                EXPECT_EQ(call.Join(), ECONNABORTED);
            }
        }
    });
}

}  // namespace
}  // namespace kelvary::testing
