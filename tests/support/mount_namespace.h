#pragma once
// Runs a piece of a test in a forked child with a mount namespace of its own, so the test can
// mount what it needs without the machine, or any other process, ever seeing it. As root the
// child unshares the mount namespace; otherwise it tries an unprivileged user namespace.

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kelvary::testing {

struct NamespaceRun {
    bool isolated = false;  // the child had a private mount namespace and ran `body`
    std::string why_not;    // when not isolated: why the namespace could not be made
    int exit_code = -1;     // the child's exit status (128 + signal when it was killed)
    std::string text;       // what `body` returned
};

// `body` runs in the child only when the namespace was made; what it returns comes back as
// `text`. The child never returns into the test.
NamespaceRun RunInMountNamespace(const std::function<std::string()>& body);

// In such a child: mounts a fresh tmpfs at `where`. Empty on success, else the reason.
std::string MountTmpfs(const std::string& where);

// What a program started by a test may see of the machine: the root, the kernel's /proc, /sys and
// /dev, the system's folders (/usr, /etc, /var, /run, ...) and the folders of PATH (not the
// volumes mounted below them), all read-only but the kernel's, and one folder of the test's own,
// writable. Every other volume of the machine (a plugged-in disk, another partition, a network
// share) is not there at all, so a program that looks at every volume (one that empties every
// trash it finds, say) meets only the test's own. In a user namespace, which may not take apart
// the mounts it was given, an empty read-only tmpfs covers such a volume instead. Worked out from
// this process's mount table before fork, so that the child, between fork and exec, only makes
// system calls.
class MachineLockout {
public:
    explicit MachineLockout(const std::string& writable);

    // In a forked child: enters a mount namespace of its own and leaves the rest of the machine
    // out of it. Empty on success, else the reason.
    std::string Enter() const;

private:
    enum class Step {
        kHide,      // lazily unmounted (with everything below it) in the child's namespace
        kReadOnly,  // stays, read-only
    };
    std::string writable_;
    std::vector<std::pair<std::string, Step>> steps_;
};

}  // namespace kelvary::testing
