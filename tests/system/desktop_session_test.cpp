// The desktop harness itself: what a program under test can reach, and that nothing it started
// outlives it.

#include "system/desktop_session.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace kelvary::testing {
namespace {

// Entries in /proc/<pid>/environ end with a NUL byte and are split at their first '=', so
// "A=unix:path=/x" gives A the value "unix:path=/x". A file that cannot be read gives an empty
// map.
std::map<std::string, std::string> EnvironmentOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    std::map<std::string, std::string> env;
    std::string entry;
    while (std::getline(s, entry, '\0')) {
        const auto eq = entry.find('=');
        if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    return env;
}

// Signal 0 delivers nothing and only checks that the process exists. A refusal such as EPERM still
// counts as alive, and so does a zombie, so an ended child must also have been waited for.
bool Alive(pid_t pid) {
    return kill(pid, 0) == 0 || errno != ESRCH;
}

TEST(DesktopSession, ProgramsCannotReachTheDevelopersSession) {
    // What a developer's terminal would hand down.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus", 1);
    setenv("XDG_CONFIG_HOME", "/home/developer/.config", 1);
    setenv("KELVARY_UNRELATED", "1", 1);
    auto session = DesktopSession::Start({.window_manager = false, .tray = false});
    ASSERT_TRUE(session.ok()) << session.reason();
    DesktopSession& desk = *session.value();
    auto program = desk.Launch("sleep", "sleep", {"60"}, {"EXTRA=given"});
    ASSERT_TRUE(program.ok()) << program.reason();

    auto env = EnvironmentOf(program.value()->pid());
    EXPECT_EQ(env["HOME"], desk.home().path());
    EXPECT_EQ(env["DISPLAY"], desk.display());
    EXPECT_EQ(env["XDG_RUNTIME_DIR"], desk.runtime_dir());
    EXPECT_EQ(env["XDG_CONFIG_HOME"], desk.home().path() + ".config");
    EXPECT_EQ(env["QT_QPA_PLATFORM"], "xcb");
    // rfind with position 0 can match only at the start, so 0 means the address begins with this
    // prefix; the rest of it is left open.
    EXPECT_EQ(env["DBUS_SESSION_BUS_ADDRESS"].rfind("unix:path=" + desk.runtime_dir(), 0), 0u)
        << env["DBUS_SESSION_BUS_ADDRESS"];
    EXPECT_EQ(env["EXTRA"], "given");
    // count, unlike operator[], does not insert the missing name, so it tells an absent variable
    // from an empty one.
    EXPECT_EQ(env.count("KELVARY_UNRELATED"), 0u);

    struct stat st {};
    ASSERT_EQ(stat(desk.runtime_dir().c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also holds.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("KELVARY_UNRELATED");
}

TEST(DesktopSession, NothingItStartedOutlivesIt) {
    // Declared outside the block so that they can be checked after the session is destroyed at its
    // end.
    std::vector<pid_t> pids;
    std::string socket;
    {
        auto session = DesktopSession::Start({.compositor = true});
        ASSERT_TRUE(session.ok()) << session.reason();
        DesktopSession& desk = *session.value();
        pids = desk.DesktopPids();
        EXPECT_EQ(pids.size(), 5u) << "X server, bus, window manager, tray and compositor";
        // A program that ignores SIGTERM needs the SIGKILL after the grace period.
        auto stubborn =
            desk.Launch("stubborn", "sh", {"-c", "trap '' TERM; echo up; exec sleep 60"});
        ASSERT_TRUE(stubborn.ok()) << stubborn.reason();
        // "up" is printed after the trap is set, so SIGTERM is already ignored from here on. An
        // ignored signal stays ignored across exec, and exec keeps the process id, so the pid
        // noted below is that of sleep.
        ASSERT_TRUE(stubborn.value()->WaitForLine([](const std::string& l) { return l == "up"; },
                                                  kUpTimeout));
        pids.push_back(stubborn.value()->pid());
        // Display ":5" gives the socket "/tmp/.X11-unix/X5".
        socket = "/tmp/.X11-unix/X" + desk.display().substr(1);
        EXPECT_TRUE(std::filesystem::exists(socket));
    }
    for (pid_t pid : pids) EXPECT_FALSE(Alive(pid)) << "process " << pid << " still runs";
    EXPECT_FALSE(std::filesystem::exists(socket));
}

}  // namespace
}  // namespace kelvary::testing
