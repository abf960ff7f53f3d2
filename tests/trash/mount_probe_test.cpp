// Volumes that may not answer: which mounts are looked at with a time limit, a volume whose look
// has not come back left out (and not looked at again until it answers), and a real FUSE mount
// that never answers holding up neither the count nor the exit of kelvary-trash.

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "run_process.h"
#include "trash_engine/environment.h"
#include "trash_engine/mount_probes.h"
#include "trash_engine/mounts.h"
#include "trash_fixture.h"

namespace kelvary::trash::testing {
namespace {

namespace fs = std::filesystem;

class MountProbeTest : public TrashTest {
protected:
    // kelvary-trash with this test's home and mount table.
    ProcessRun RunTool(const std::vector<std::string>& argv) const {
        return RunProcess(argv,
                          {"HOME=" + env_.home, "XDG_DATA_HOME=" + env_.data_home,
                           std::string(kTestMountTableVariable) + "=" + env_.mountinfo},
                          "", env_.home);
    }
};

std::string ErrnoText() {
    return std::strerror(errno);
}

// Mounts at `at` a FUSE filesystem whose server never answers, not even the kernel's first
// request: every look into it waits until the returned descriptor is closed. -1 and the reason
// when the machine does not allow it.
int MountSilentFuse(const std::string& at, std::string& why) {
    const int fd = open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        why = "cannot open /dev/fuse: " + ErrnoText();
        return -1;
    }
    const std::string options = "fd=" + std::to_string(fd) +
                                ",rootmode=40000,user_id=" + std::to_string(geteuid()) +
                                ",group_id=" + std::to_string(getegid());
    if (mount("kelvary-silent", at.c_str(), "fuse.kelvary-silent", MS_NOSUID | MS_NODEV,
              options.c_str()) != 0) {
        why = "cannot mount a FUSE filesystem: " + ErrnoText();
        (void)close(fd);
        return -1;
    }
    return fd;
}

TEST(MountKindTest, OnlyPlainLocalDisksAreLookedAtWithoutTimeLimit) {
    struct Case {
        unsigned major;
        const char* fstype;
        bool plain;
    };
    const std::vector<Case> cases = {
        {8, "ext4", true},
        {259, "xfs", true},
        {8, "vfat", true},
        {0, "btrfs", true},  // btrfs mounts carry anonymous device numbers
        {0, "tmpfs", true},
        {7, "squashfs", true},
        {0, "ext4", false},  // a disk type on no block device
        {0, "nfs4", false},
        {0, "cifs", false},
        {0, "fuse.sshfs", false},
        {0, "fuse.kelvary-silent", false},
        {8, "fuseblk", false},  // a FUSE daemon serves it, whatever device lies below
        {0, "overlay", false},
        {0, "9p", false},
        {0, "virtiofs", false},
    };
    for (const Case& c : cases) {
        const MountEntry entry{makedev(c.major, 1), "/", "/mnt/x", c.fstype};
        EXPECT_EQ(IsPlainLocalDisk(entry), c.plain) << c.major << ":1 " << c.fstype;
    }
}

// A volume that stops answering, as its probe sees it: every look waits until the test opens
// the gate, then looks at the folder for real.
class Gate {
public:
    std::vector<TrashDir> Probe(const std::string& mount_point, uid_t uid) {
        std::unique_lock lock(mutex_);
        ++looks_;
        opened_.wait(lock, [this] { return open_; });
        lock.unlock();
        return ProbeMount(mount_point, uid);
    }
    void Open() {
        const std::lock_guard lock(mutex_);
        open_ = true;
        opened_.notify_all();
    }
    int looks() {
        const std::lock_guard lock(mutex_);
        return looks_;
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
    int looks_ = 0;
};

TEST_F(MountProbeTest, VolumeNotAnsweringIsLookedAtOnceAndLeftOutUntilItAnswers) {
    const std::string remote = MakeDir("remote");
    SetMounts({{env_.home, 250, 1, "ext4"},
               {Path("vol"), 250, 2, "ext4"},
               {remote, 0, 77, "fuse.sshfs"}});
    ASSERT_TRUE(Engine().Put(MakeFile("home-item")));
    ASSERT_TRUE(Engine().Put(MakeFile("vol/vol-item")));
    ASSERT_TRUE(Engine().Put(MakeFile("remote/remote-item")));

    const auto gate = std::make_shared<Gate>();
    TrashEnvironment env = env_;
    env.probes = std::make_shared<MountProbes>(
        [gate](const std::string& mount_point, uid_t uid) { return gate->Probe(mount_point, uid); },
        std::chrono::milliseconds(200));
    const TrashEngine engine(env);

    Result<std::uint64_t> count = engine.Count();
    ASSERT_TRUE(count) << count.reason();
    EXPECT_EQ(count.value(), 2u);
    EXPECT_EQ(env.probes->NotAnswering(), std::vector<std::string>{remote});
    // Copies of the engine and of its environment share what is known of the volume: no second
    // look starts while the first has not come back.
    const TrashEngine copy = engine;
    count = copy.Count();
    ASSERT_TRUE(count);
    EXPECT_EQ(count.value(), 2u);
    const Result<std::vector<TrashItem>> items = TrashEngine(env).List();
    ASSERT_TRUE(items);
    EXPECT_EQ(items->size(), 2u);
    const EmptyResult emptied = engine.Empty();
    EXPECT_EQ(emptied.removed, 2u);
    EXPECT_EQ(emptied.failures,
              std::vector<std::string>{"The volume at " + remote + " did not answer in time"});
    EXPECT_EQ(gate->looks(), 1);
    EXPECT_EQ(Names(remote + "/.Trash-" + std::to_string(env_.uid) + "/files"),
              std::vector<std::string>{"remote-item"});

    // Once the look comes back the volume is looked at again, and counts.
    gate->Open();
    while (!env.probes->NotAnswering().empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    count = engine.Count();
    ASSERT_TRUE(count);
    EXPECT_EQ(count.value(), 1u);
    EXPECT_EQ(gate->looks(), 2);
}

TEST_F(MountProbeTest, SilentFuseMountHoldsUpNeitherTheToolNorItsExit) {
    const std::string silent = MakeDir("vol/silent");
    SetMounts({{env_.home, 250, 1, "ext4"},
               {Path("vol"), 250, 2, "ext4"},
               {silent, 0, 99, "fuse.kelvary-silent"}});
    ASSERT_TRUE(Engine().Put(MakeFile("kept")));
    ASSERT_TRUE(Engine().Put(MakeFile("vol/v")));

    // The mount lives only in the child's own namespace and dies with it.
    const NamespaceRun run = RunInMountNamespace([&] {
        std::string why;
        // Stays open until the child ends: the volume stays silent, not gone.
        const int fuse = MountSilentFuse(silent, why);
        std::string out = fuse < 0 ? "no silent volume: " + why + "\n" : "";
        for (const char* command : {"count", "list", "empty"}) {
            // The time limit only ends a tool that hangs, so that the test reports it.
            const ProcessRun tool =
                RunTool({"timeout", "-s", "KILL", "120", KELVARY_TRASH_CLI, command});
            out += std::string(command) + " " + std::to_string(tool.exit_code) + ": ";
            out += command == std::string("list")
                       ? std::to_string(std::count(tool.out.begin(), tool.out.end(), '\n')) +
                             " lines\n"
                       : tool.out;
            out += tool.err;
        }
        return out;
    });
    const std::string& text = run.text;
    if (!run.isolated || text.rfind("no silent volume: ", 0) == 0) {
        // Without a FUSE mount, the tool meets an ordinary folder listed as one: it answers.
        std::cout << (run.isolated ? text.substr(0, text.find('\n')) : run.why_not)
                  << "; the tool meets a folder instead\n";
        const ProcessRun count = RunTool({KELVARY_TRASH_CLI, "count"});
        EXPECT_EQ(count.exit_code, 0);
        EXPECT_EQ(count.out, "2\n");
        return;
    }
    ASSERT_EQ(run.exit_code, 0);
    const std::string unanswered =
        "kelvary-trash: The volume at " + silent + " did not answer in time\n";
    EXPECT_EQ(text, "count 0: 2\nlist 0: 2 lines\nempty 1: " + unanswered);
    EXPECT_TRUE(Names(HomeTrash() + "/files").empty());
    EXPECT_TRUE(Names(VolumeTrash() + "/files").empty());
}

}  // namespace
}  // namespace kelvary::trash::testing
