// The built program beside a volume whose server stops answering (the tests' own FUSE server, in
// a mount namespace of the test's own): the can shows at once, follows what the volume last
// answered, leaves it out once it stops answering, and SIGTERM ends the program at once.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/mount_namespace.h"
#include "support/private_trash.h"
#include "support/stall_fuse.h"
#include "system/shown_can.h"
#include "trash_engine/environment.h"

namespace kelvary::testing {
namespace {

// Waits until the can's last count is `expected`.
bool CanCounts(const ChildProcess& program, const std::string& expected) {
    return WaitUntil(kUpTimeout, [&] {
        const std::vector<std::string> counts = Counts(program);
        return !counts.empty() && counts.back() == expected;
    });
}

TEST(FarVolume, HungServerHoldsUpNeitherTheCanNorTheEnd) {
    const NamespaceRun run = RunInMountNamespace([] {
        std::unique_ptr<StallFuse> fuse;
        std::string far;
        auto [desk, program, can] =
            ShowCan({.preferences = ", 'CountColor': 1", .prepare = [&](DesktopSession& d) {
                         far = d.home().path() + "far";
                         (void)mkdir(far.c_str(), 0700);
                         const std::string own = ".Trash-" + std::to_string(geteuid());
                         std::string why;
                         fuse = StallFuse::Mount(
                             far,
                             {{own + "/files/a", "1"},
                              {own + "/info/a.trashinfo",
                               "[Trash Info]\nPath=a\nDeletionDate=2026-01-02T03:04:05\n"}},
                             {}, geteuid(), getegid(), why);
                         EXPECT_TRUE(fuse) << why;
                         std::ifstream in(WritePrivateMountTable(d.home()));
                         std::stringstream table;
                         table << in.rdbuf() << "901 900 0:99 / " << far
                               << " rw - fuse.kelvary-stall kelvary-stall rw\n";
                         const std::string mounts = d.home().Write("far-mounts", table.str());
                         return std::vector<std::string>{
                             std::string(trash::kTestMountTableVariable) + "=" + mounts};
                     }});
        if (!can || !fuse) {
            fuse.reset();
            return std::string("the can did not show");
        }
        std::string problems;
        // The volume's item comes in the background, after the first count.
        if (!CanCounts(*program, "1")) problems += "never counted the far item\n";
        // The server stops answering, and an item arrives in the home trash: the recount shows
        // the far volume's last answer at once, then, once it has not answered for a while, the
        // home trash alone.
        fuse->Stall({FuseStep::kEverything, ""});
        desk->home().Write(".local/share/Trash/info/b.trashinfo",
                           "[Trash Info]\nPath=/b\nDeletionDate=2026-01-02T03:04:05\n");
        desk->home().Write(".local/share/Trash/files/b", "2");
        if (!CanCounts(*program, "2")) problems += "the recount waited for the far volume\n";
        if (!CanCounts(*program, "1")) problems += "the recount did not leave the volume out\n";
        // And the program ends on SIGTERM as if the volume were not there.
        if (!program->Signal(SIGTERM).ok()) problems += "no SIGTERM\n";
        const auto code = program->WaitForExit(kUpTimeout);
        if (!code || *code != 0) problems += "still running after SIGTERM\n";
        if (!problems.empty()) problems += program->Log();
        // The server goes first: the desktop's clean-up walks the home, the volume's folder too.
        fuse.reset();
        return problems;
    });
    ASSERT_TRUE(run.isolated) << run.why_not;
    EXPECT_EQ(run.text, "");
}

}  // namespace
}  // namespace kelvary::testing
