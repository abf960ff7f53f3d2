#pragma once
// Runs a piece of a test in a forked child with a mount namespace of its own, so the test can
// mount what it needs without the machine, or any other process, ever seeing it. As root the
// child unshares the mount namespace; otherwise it tries an unprivileged user namespace.

#include <functional>
#include <string>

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

// In such a child: makes every mount of the machine read-only in this namespace, but for
// `writable` (a folder of the test's own, which becomes a mount of its own) and the kernel's
// /proc, /sys and /dev. A program run from here on (another program that empties every trash
// it can find, say) cannot change anything of the machine's. Empty on success, else the reason.
std::string MakeMachineReadOnly(const std::string& writable);

}  // namespace kelvary::testing
