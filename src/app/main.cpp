// Kelvary's entry point on a Linux desktop.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/single_instance.h"

namespace {

bool HasDisplay() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 != nullptr && x11[0] != '\0') || (wayland != nullptr && wayland[0] != '\0');
}

}  // namespace

int main() {
    if (!HasDisplay()) {
        std::fprintf(stderr,
                     "kelvary: no display: neither DISPLAY nor WAYLAND_DISPLAY is set.\n"
                     "Start Kelvary from a desktop session, or with scripts/start.sh, which "
                     "starts a private X server when there is none.\n");
        return EXIT_FAILURE;
    }

    auto lock = kelvary::InstanceLock::Acquire(kelvary::InstanceLockPath());
    if (!lock.ok()) {
        // Without the lock Kelvary still runs; only the second-start check is lost.
        std::fprintf(stderr, "kelvary: %s\n", lock.reason().c_str());
    } else if (lock->state() == kelvary::InstanceLock::State::kHeldElsewhere) {
        std::fprintf(stderr, "kelvary: Kelvary is already running.\n");
        return EXIT_SUCCESS;
    }

    std::fprintf(stderr,
                 "kelvary: this build has no desktop toolkit yet; the application runs only on the "
                 "headless toolkit of the test suite and benchmarks.\n");
    return EXIT_FAILURE;
}
