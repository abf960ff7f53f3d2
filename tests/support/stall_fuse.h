#pragma once
// A FUSE filesystem in memory, served by a thread of the test itself over the kernel's own
// protocol, that answers every request as a healthy volume would except the one the test chose:
// that request is read and never answered, as by a network filesystem whose server went away, so
// whoever made it waits in the kernel until the test lets the server answer or aborts it.

#include <sys/types.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kelvary::testing {

// Which requests are held. kEverything holds every request from the kernel's very first one on,
// so not even a look at the mount's root is answered. kOpen holds the opening of files and of
// folders; kRename both kinds of rename; kGetattr also the newer statx request.
// Every answer is valid for no time, so the kernel asks again on the next look, except within
// the clock tick of the answer: a stat by path gets the attributes with its look-up and sends no
// GETATTR then (fstat, statx with AT_STATX_FORCE_SYNC, or a stat a tick later do).
enum class FuseStep {
    kNone,
    kEverything,
    kLookup,
    kGetattr,
    kReaddir,
    kOpen,
    kRead,
    kUnlink,
    kRmdir,
    kRename,
    kMkdir,
    kCreate,
    kWrite,
    kSetattr,
};

struct FuseStall {
    FuseStep step = FuseStep::kNone;
    // Empty: every request of that step. Otherwise only those about an entry of that name: the
    // name looked up, created, removed or renamed (either side), or for the requests on a node
    // (getattr, setattr, open, read, write, readdir) the node last linked under that name.
    std::string name;
};

class StallFuse {
public:
    // Mounts at `at` (in a mount namespace of the test's own: see RunInMountNamespace) a
    // filesystem holding `files`, paths relative to its root: "a/b/" is a folder, "a/b/c" a
    // file with the given contents, their parent folders made as needed. What the test makes
    // is owned by `uid`:`gid`, folders 0700 and files 0600, the root 0755; what is made through
    // the mount is the caller's, as on a disk. Null and the reason when it cannot be mounted.
    static std::unique_ptr<StallFuse> Mount(
        const std::string& at, const std::vector<std::pair<std::string, std::string>>& files,
        FuseStall stall, uid_t uid, gid_t gid, std::string& why);
    // Aborts the connection (so that no thread stays in the kernel's wait: what is held ends
    // with ECONNABORTED), unmounts lazily and ends the server's thread.
    ~StallFuse();
    StallFuse(const StallFuse&) = delete;
    StallFuse& operator=(const StallFuse&) = delete;

    // From now on holds the requests `stall` names (those already held stay held).
    void Stall(FuseStall stall);
    // How many requests are being held.
    int stalled() const;
    // Blocks until a request is held (true), or the connection ended without one (false). No
    // time limit: a test that waits for ever is a fault the test runner's timeout reports.
    bool WaitUntilStalled() const;
    // The server comes back: the held requests are answered and none is held any more.
    void Release();
    // Aborts the connection, as one does by hand with a dead server: the requests held end with
    // ECONNABORTED, every later one with ENOTCONN. Empty on success, else the reason.
    std::string Abort();
    // The names in `folder` (relative to the root, "" for the root) as the filesystem holds
    // them now, sorted; asked of the server's tree, never through the mount.
    std::vector<std::string> Names(const std::string& folder) const;

private:
    struct Server;
    explicit StallFuse(std::unique_ptr<Server> server);
    std::unique_ptr<Server> server_;
};

}  // namespace kelvary::testing
