#pragma once
// A private home for one test of the Trash engine, with a mount table of its own: the home folder
// is one volume and its "vol" folder a second one, so topdir trashes are exercised without
// mounting anything.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "support/mount_namespace.h"
#include "support/private_trash.h"
#include "support/temp_home.h"
#include "trash_engine/environment.h"
#include "trash_engine/trash_engine.h"

namespace kelvary::trash::testing {

struct FakeMount {
    std::string mount_point;
    unsigned major = 0;
    unsigned minor = 0;
    std::string fstype = "ext4";
};

// A uid that owns nothing here: the user a root test becomes to meet permissions.
inline constexpr uid_t kOtherUid = 65534;

class TrashTest : public ::testing::Test {
protected:
    TrashTest();

    // A path below the private home.
    std::string Path(const std::string& relative) const;
    std::string MakeFile(const std::string& relative, const std::string& content = "x") const;
    std::string MakeDir(const std::string& relative) const;

    // Replaces the mount table the engine reads.
    void SetMounts(const std::vector<FakeMount>& mounts) const;

    std::string HomeTrash() const { return env_.HomeTrashPath(); }
    // $home/vol/.Trash-$uid, the second volume's own trash.
    std::string VolumeTrash() const;
    TrashEngine Engine() const { return TrashEngine(env_); }
    // The engine's clock runs `seconds` ahead from now on: every file of the Trash made so far
    // is that much older to it.
    void MoveClockAhead(long seconds);

    // Root passes every permission check. For a test about permissions this gives an ordinary
    // user: as root, uid kOtherUid with its own home "other" (run the engine as `run_as` in
    // RunInChild); otherwise this test's own user, as it is.
    struct OrdinaryUser {
        TrashEnvironment env;
        uid_t run_as = static_cast<uid_t>(-1);
    };
    OrdinaryUser AsOrdinaryUser() const;

    kelvary::testing::TempHome home_;
    TrashEnvironment env_;
};

// Names in a folder, sorted; empty when it cannot be read.
std::vector<std::string> Names(const std::string& folder);
std::string ReadFile(const std::string& path);
// Without following a symbolic link.
bool Exists(const std::string& path);
bool IsSymlink(const std::string& path);
ino_t InodeOf(const std::string& path);

// Runs `body` in a forked child, as `uid` when it is not -1 (which needs root), and hands back
// its exit code and what it returned. Lets a test meet permissions that root would ignore.
struct ChildRun {
    int exit_code = -1;
    std::string text;
};
ChildRun RunInChild(const std::function<std::string()>& body, uid_t uid = static_cast<uid_t>(-1));

// Sets the modification time of `path` (a symbolic link itself) `seconds` from now, into the past
// for a positive number.
bool SetModifiedAgo(const std::string& path, long seconds);

// "removed N", then each failure on a line of its own.
std::string Summary(const EmptyResult& result);

using kelvary::testing::EscapeMountField;
// Real mounts, made in a mount namespace of the test's own.
using kelvary::testing::MountTmpfs;
using kelvary::testing::NamespaceRun;
using kelvary::testing::RunInMountNamespace;

}  // namespace kelvary::trash::testing
