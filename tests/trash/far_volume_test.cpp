// Volumes that may not answer: which mounts are looked at only from a child process, the children
// themselves (their answers, their descriptors, when they are given up), every operation on such
// a volume through them, and real FUSE mounts that never answer holding up neither
// kelvary-trash nor its exit.

#include <fcntl.h>
#include <poll.h>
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
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/ending.h"
#include "run_process.h"
#include "support/stall_fuse.h"
#include "trash_engine/environment.h"
#include "trash_engine/mounts.h"
#include "trash_engine/path_text.h"
#include "trash_engine/trash_dirs.h"
#include "trash_engine/volume_child.h"
#include "trash_fixture.h"

namespace kelvary::trash::testing {
namespace {

namespace fs = std::filesystem;

class FarVolumeTest : public TrashTest {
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

// The child's side: what it writes, where, and what it keeps open.
TEST(VolumeChildrenTest, AnswersReportsAndOnlyItsOwnPipe) {
    // A descriptor of the caller's that no child may hold.
    const int kept = open("/dev/null", O_RDONLY);  // without O_CLOEXEC on purpose
    ASSERT_GE(kept, 0);
    VolumeChildren children(std::chrono::milliseconds(2500));
    std::vector<VolumeChildren::Job> jobs;
    jobs.push_back({"/a", [] {
                        VolumeChildren::Report("first");
                        VolumeChildren::Report(std::string("sec\0ond", 7));
                        std::string open_fds;
                        for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
                            const std::string fd = entry.path().filename();
                            std::error_code error;
                            open_fds +=
                                fd + "=" + fs::read_symlink(entry.path(), error).string() + ";";
                        }
                        return open_fds;
                    }});
    jobs.push_back({"/b", [] { return std::string(70000, 'b'); }});
    const std::vector<VolumeChildren::Outcome> outcomes = children.Run(std::move(jobs));
    close(kept);
    ASSERT_EQ(outcomes.size(), 2u);
    ASSERT_TRUE(outcomes[0].answered);
    EXPECT_EQ(outcomes[0].reports, (std::vector<std::string>{"first", std::string("sec\0ond", 7)}));
    // Standard input, output and error lead nowhere; 3 is the answer's pipe, and the listing
    // itself opens one more (the folder it reads).
    const std::string& fds = outcomes[0].answer;
    EXPECT_EQ(fds.substr(0, fds.find("3=")), "0=/dev/null;1=/dev/null;2=/dev/null;") << fds;
    EXPECT_NE(fds.find("3=pipe:"), std::string::npos) << fds;
    EXPECT_EQ(fds.find(std::to_string(kept) + "=/dev/null"), std::string::npos) << fds;
    EXPECT_TRUE(outcomes[1].answered);
    EXPECT_EQ(outcomes[1].answer, std::string(70000, 'b'));
    EXPECT_TRUE(children.NotAnswering().empty());
}

TEST(VolumeChildrenTest, QuietChildIsGivenUpAndProgressKeepsOneGoing) {
    VolumeChildren children(std::chrono::milliseconds(300));
    std::vector<VolumeChildren::Job> jobs;
    // Quiet for far longer than the limit: only the test's timeout would end a wait for it.
    jobs.push_back({"/quiet", [] {
                        pause();
                        return std::string("never");
                    }});
    // Three times the limit in all, with a sign of progress every 100 ms.
    jobs.push_back({"/slow", [] {
                        for (int i = 0; i < 9; ++i) {
                            usleep(110000);
                            NoteVolumeProgress();
                        }
                        return std::string("done");
                    }});
    const std::vector<VolumeChildren::Outcome> outcomes = children.Run(std::move(jobs));
    EXPECT_FALSE(outcomes[0].answered);
    EXPECT_TRUE(outcomes[1].answered);
    EXPECT_EQ(outcomes[1].answer, "done");
    // The quiet child was killed; once collected its volume is looked at again.
    std::vector<std::string> not_answering = children.NotAnswering();
    while (!not_answering.empty()) {
        EXPECT_EQ(not_answering, std::vector<std::string>{"/quiet"});
        usleep(10000);
        not_answering = children.NotAnswering();
    }
    std::vector<VolumeChildren::Job> again;
    again.push_back({"/quiet", [] { return std::string("back"); }});
    const std::vector<VolumeChildren::Outcome> back = children.Run(std::move(again));
    EXPECT_TRUE(back[0].answered);
    EXPECT_EQ(back[0].answer, "back");
}

TEST(VolumeChildrenTest, EndingProgramWaitsForNoChild) {
    VolumeChildren children(std::chrono::hours(1));
    NoteEndingRequested();
    std::vector<VolumeChildren::Job> jobs;
    jobs.push_back({"/hung", [] {
                        pause();
                        return std::string();
                    }});
    const std::vector<VolumeChildren::Outcome> outcomes = children.Run(std::move(jobs));
    ForgetEndingRequest();
    EXPECT_FALSE(outcomes[0].answered);
}

// A volume listed as one that may not answer, but a plain folder that does: every operation goes
// through a child and gives what it gives on a local disk.
TEST_F(FarVolumeTest, FarVolumeThatAnswersWorksThroughChildren) {
    const std::string remote = MakeDir("remote");
    SetMounts({{env_.home, 250, 1, "ext4"}, {remote, 0, 77, "fuse.sshfs"}});
    ASSERT_TRUE(Engine().Put(MakeFile("home-item")));
    const std::string weird = "remote/line\nfeed \xff";
    const Result<std::string> put = Engine().Put(MakeFile(weird, "far"));
    ASSERT_TRUE(put) << put.reason();
    const std::string remote_trash = remote + "/.Trash-" + std::to_string(env_.uid);
    EXPECT_EQ(put.value(), remote_trash + "/files/line\nfeed \xff");

    const Result<std::uint64_t> count = Engine().Count();
    ASSERT_TRUE(count) << count.reason();
    EXPECT_EQ(count.value(), 2u);
    const Result<std::vector<TrashItem>> versions = Engine().Versions(Path(weird));
    ASSERT_TRUE(versions) << versions.reason();
    ASSERT_EQ(versions->size(), 1u);
    const TrashItem& item = versions->front();
    EXPECT_EQ(item.trash, remote_trash);
    EXPECT_TRUE(item.identified);
    EXPECT_EQ(item.listed.inode, InodeOf(put.value()));
    // A watch is set by path: none goes where a look could hang.
    for (const std::string& folder : Engine().FoldersToWatch()) {
        EXPECT_FALSE(IsSameOrBelow(folder, remote)) << folder;
    }

    // Restore moves only what was listed, in the child as here.
    const Status restored = Engine().Restore(item);
    ASSERT_TRUE(restored) << restored.reason();
    EXPECT_EQ(ReadFile(Path(weird)), "far");
    const Status again = Engine().Restore(item);
    EXPECT_FALSE(again);
    EXPECT_NE(again.reason().find("already there"), std::string::npos) << again.reason();

    ASSERT_TRUE(Engine().Put(Path(weird)));
    const EmptyResult emptied = Engine().Empty();
    EXPECT_TRUE(emptied.failures.empty()) << emptied.failures.front();
    EXPECT_EQ(emptied.removed, 2u);
    EXPECT_TRUE(Names(remote_trash + "/files").empty());
    EXPECT_TRUE(Names(remote_trash + "/info").empty());
}

TEST_F(FarVolumeTest, SilentFuseMountHoldsUpNeitherTheToolNorItsExit) {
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

namespace kelvary::trash::testing {
namespace {

using kelvary::testing::FuseStall;
using kelvary::testing::FuseStep;
using kelvary::testing::StallFuse;

// A far volume served by the tests' own FUSE server, with one item in its trash (x, from
// FAR/x-orig) and one file to put (FAR/loose), beside a home trash with one item.
class HungVolumeTest : public FarVolumeTest {
protected:
    void SetUp() override {
        far_ = MakeDir("vol/far");
        SetMounts({{env_.home, 250, 1, "ext4"},
                   {Path("vol"), 250, 2, "ext4"},
                   {far_, 0, 99, "fuse.kelvary-stall"}});
        const std::string own = ".Trash-" + std::to_string(env_.uid);
        files_ = {{own + "/files/x", "far item"},
                  {own + "/info/x.trashinfo",
                   "[Trash Info]\nPath=x-orig\nDeletionDate=2026-01-02T03:04:05\n"},
                  {"loose", "to put"}};
    }

    std::unique_ptr<StallFuse> MountFar(FuseStall stall) const {
        std::string why;
        std::unique_ptr<StallFuse> fuse =
            StallFuse::Mount(far_, files_, std::move(stall), env_.uid, getegid(), why);
        EXPECT_NE(fuse, nullptr) << why;
        return fuse;
    }

    std::string far_;
    std::vector<std::pair<std::string, std::string>> files_;
};

// The server answers again, and the child stuck on it ends and is collected.
void ReleaseAndWaitForTheChild(StallFuse& fuse, VolumeChildren& children) {
    fuse.Release();
    while (!children.NotAnswering().empty()) usleep(10000);
}

// kelvary-trash ends, with what every other volume holds, whichever step of its work the far
// volume's server stops answering at. Its output is read to the end, as `n=$(kelvary-trash
// count)` reads it: a child that held it would keep this test waiting.
TEST_F(HungVolumeTest, EveryCommandEndsWhateverStepTheServerStopsAt) {
    struct Case {
        FuseStep step;
        const char* name;  // of the entry whose request is held; empty: any
        std::vector<std::string> command;
        int exit_code;
        std::string shown;  // standard output, then standard error
    };
    const std::string unanswered = "The volume at " + far_ + " did not answer in time";
    const std::string original = far_ + "/x-orig";
    const std::string from_far = "2026-01-02T03:04:05\t" + original + "\t" + far_ + "/.Trash-" +
                                 std::to_string(env_.uid) + "/files/x\n";
    const std::string nothing = "kelvary-trash: Nothing in the Trash came from " + original + "\n";
    const std::vector<Case> cases = {
        // Answers the look-ups (as a dead server's kernel cache does), never a listing.
        {FuseStep::kReaddir, "", {"count"}, 0, "1\n"},
        {FuseStep::kReaddir, "", {"list"}, 0, "1 line"},
        {FuseStep::kReaddir, "", {"empty"}, 1, "kelvary-trash: " + unanswered + "\n"},
        {FuseStep::kReaddir, "", {"restore", "--list", original}, 1, nothing},
        // Never answers the read of the item's record.
        {FuseStep::kRead, "x.trashinfo", {"list"}, 0, "1 line"},
        {FuseStep::kRead, "x.trashinfo", {"restore", "--list", original}, 1, nothing},
        // Lists, but never answers a removal, a move or a new file.
        {FuseStep::kUnlink, "", {"empty"}, 1, "kelvary-trash: " + unanswered + "\n"},
        {FuseStep::kRename,
         "",
         {"restore", original},
         1,
         "kelvary-trash: Cannot restore " + original + ": the volume at " + far_ +
             " did not answer in time\n"},
        {FuseStep::kRename,
         "",
         {"put", far_ + "/loose"},
         1,
         "kelvary-trash: " + unanswered + ": " + far_ + "/loose\n"},
        {FuseStep::kCreate,
         "",
         {"put", far_ + "/loose"},
         1,
         "kelvary-trash: " + unanswered + ": " + far_ + "/loose\n"},
        // And with a server that answers, each does its work there.
        {FuseStep::kNone, "", {"restore", "--list", original}, 0, from_far},
        {FuseStep::kNone, "", {"count"}, 0, "2\n"},
    };
    const NamespaceRun run = RunInMountNamespace([&] {
        std::string out;
        for (const Case& c : cases) {
            const std::string home_item = MakeFile("kept");
            if (!Engine().Put(home_item)) return std::string("cannot put ") + home_item;
            std::unique_ptr<StallFuse> fuse = MountFar({c.step, c.name});
            if (!fuse) return std::string("no volume");
            std::vector<std::string> argv = {"timeout", "-s", "KILL", "120", KELVARY_TRASH_CLI};
            argv.insert(argv.end(), c.command.begin(), c.command.end());
            const auto started = std::chrono::steady_clock::now();
            const ProcessRun tool = RunTool(argv);
            const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - started);
            const auto lines = std::count(tool.out.begin(), tool.out.end(), '\n');
            const std::string shown =
                (c.command.front() == "list"
                     ? std::to_string(lines) + (lines == 1 ? " line" : " lines")
                     : tool.out) +
                tool.err;
            std::cout << c.command.front() << " with a server stalled at step "
                      << static_cast<int>(c.step) << " ended in " << took.count() << " ms\n";
            if (tool.exit_code != c.exit_code || shown != c.shown) {
                out += c.command.front() + " at step " + std::to_string(static_cast<int>(c.step)) +
                       ": " + std::to_string(tool.exit_code) + " " + shown + "\n";
            }
            // The next case starts with one item at home again.
            std::error_code error;
            fs::remove_all(HomeTrash(), error);
        }
        std::cout.flush();
        return out;
    });
    ASSERT_TRUE(run.isolated) << run.why_not;
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.text, "");
}

// In the desktop program one engine lives on: a volume whose child is stuck in the kernel is
// looked at once, is left out while it stays stuck, and counts again once its server answers.
TEST_F(HungVolumeTest, StuckLookIsMadeOnceAndCollectedWhenTheServerAnswers) {
    const NamespaceRun run = RunInMountNamespace([&] {
        std::unique_ptr<StallFuse> fuse = MountFar({FuseStep::kReaddir, ""});
        if (!fuse) return std::string("no volume");
        TrashEnvironment env = env_;
        env.volumes = std::make_shared<VolumeChildren>(std::chrono::milliseconds(300));
        const TrashEngine engine(env);
        std::string out;
        const auto note = [&out](const std::string& what, const auto& value) {
            std::ostringstream line;
            line << what << ": " << value << "\n";
            out += line.str();
        };
        note("count", engine.Count().value());
        note("held", fuse->stalled());
        note("not answering", env.volumes->NotAnswering().size());
        // No second child while the first is stuck.
        note("count again", TrashEngine(env).Count().value());
        note("held again", fuse->stalled());
        ReleaseAndWaitForTheChild(*fuse, *env.volumes);
        note("count once answered", engine.Count().value());
        return out;
    });
    ASSERT_TRUE(run.isolated) << run.why_not;
    EXPECT_EQ(run.text,
              "count: 0\nheld: 1\nnot answering: 1\ncount again: 0\nheld again: 1\n"
              "count once answered: 1\n");
}

// Blocks until `fd` is readable, then clears it.
void WaitForChange(int fd) {
    pollfd readable{fd, POLLIN, 0};
    while (poll(&readable, 1, -1) < 0 && errno == EINTR) {
    }
    std::uint64_t count = 0;
    (void)!read(fd, &count, sizeof count);
}

// The desktop program's way: a count never waits on the far volume. It shows the volume's last
// answer, asks again in the background, and the descriptor says when an answer changed.
TEST_F(HungVolumeTest, BackgroundCountNeverWaitsAndSaysWhenTheAnswerChanged) {
    ASSERT_TRUE(Engine().Put(MakeFile("kept")));
    const NamespaceRun run = RunInMountNamespace([&] {
        std::unique_ptr<StallFuse> fuse = MountFar({});
        if (!fuse) return std::string("no volume");
        TrashEnvironment env = env_;
        env.volumes = std::make_shared<VolumeChildren>(std::chrono::milliseconds(300));
        env.count_far_in_background = true;
        const TrashEngine engine(env);
        const int changed = engine.FarCountsChangedFd();
        std::string out;
        const auto note = [&out, &engine](const std::string& what) {
            out += what + ": " + std::to_string(engine.Count().value()) + "\n";
        };
        note("before any answer");
        WaitForChange(changed);
        note("answered");
        // The server stops answering listings: the last answer stands until the limit.
        fuse->Stall({FuseStep::kReaddir, ""});
        note("asking again");
        // The count just noted may have found the question of the count before still out and
        // asked nothing: ask until one is held.
        while (fuse->stalled() == 0) {
            usleep(10000);
            (void)engine.Count();
        }
        WaitForChange(changed);
        note("not answering");
        out += "held: " + std::to_string(fuse->stalled()) + "\n";
        note("still not answering");
        out += "held: " + std::to_string(fuse->stalled()) + "\n";
        ReleaseAndWaitForTheChild(*fuse, *env.volumes);
        // The child given up has ended: the descriptor says the volume may answer again.
        WaitForChange(changed);
        note("answering again, asked");
        WaitForChange(changed);
        note("answered again");
        return out;
    });
    ASSERT_TRUE(run.isolated) << run.why_not;
    EXPECT_EQ(run.text,
              "before any answer: 1\nanswered: 2\nasking again: 2\nnot answering: 1\nheld: 1\n"
              "still not answering: 1\nheld: 1\nanswering again, asked: 1\nanswered again: 2\n");
}

}  // namespace
}  // namespace kelvary::trash::testing
