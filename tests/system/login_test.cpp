// Start at login on a private desktop: the session's autostart runner (dex) finds the entry the
// check box wrote for the built program and starts it, and starts nothing once it is unticked;
// once with the check box's routine run directly, once with the box clicked in the running
// program's preferences window.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/app.h"
#include "core/ids.h"
#include "login/login_item.h"
#include "settings/plist_probe.h"
#include "settings/settings.h"
#include "support/private_trash.h"
#include "system/desktop_session.h"
#include "system/preferences_window.h"
#include "system/shown_can.h"
#include "toolkit/headless/headless_toolkit.h"

namespace kelvary::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kAutostartEntry[] = ".config/autostart/com.morvane.Kelvary.desktop";

// The parent's process id from /proc/<pid>/stat; the name before it may hold blanks and ")".
pid_t ParentOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::stringstream text;
    text << in.rdbuf();
    const std::string stat = text.str();
    const std::size_t end = stat.rfind(')');
    if (end == std::string::npos) return -1;
    std::istringstream rest(stat.substr(end + 1));
    std::string state;
    pid_t parent = -1;
    rest >> state >> parent;
    return parent;
}

// The processes running `program`, each with its parent's id.
std::vector<std::pair<pid_t, pid_t>> ProcessesRunning(const std::string& program) {
    std::vector<std::pair<pid_t, pid_t>> found;
    std::error_code ec;
    const fs::path wanted = fs::canonical(program, ec);
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code link_ec;
        if (fs::read_symlink(entry.path() / "exe", link_ec) != wanted) continue;
        const pid_t pid = std::stoi(name);
        found.emplace_back(pid, ParentOf(pid));
    }
    return found;
}

// The children of `parent` that run `program`.
std::vector<pid_t> ChildrenRunning(pid_t parent, const std::string& program) {
    std::vector<pid_t> found;
    for (const auto& [pid, its_parent] : ProcessesRunning(program)) {
        if (its_parent == parent) found.push_back(pid);
    }
    return found;
}

// SIGTERM, the end of the program's own shut-down, SIGKILL if it does not come; the exit code.
int StopAndReap(pid_t pid) {
    if (kill(pid, SIGTERM) != 0) return -1;
    int status = 0;
    const bool ended = WaitUntil(kUpTimeout, [&] { return waitpid(pid, &status, WNOHANG) == pid; });
    if (!ended) {
        (void)kill(pid, SIGKILL);
        (void)waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string Listed(const std::vector<std::pair<pid_t, pid_t>>& processes) {
    std::string text;
    for (const auto& [pid, parent] : processes) {
        text += std::to_string(pid) + " (parent " + std::to_string(parent) + ")\n";
    }
    return text;
}

// dex starts what the entries name and ends without waiting for it, so the program is orphaned:
// as the subreaper this test process becomes its parent, finds it among its own children and
// stops and reaps it by its id.
class Subreaper {
public:
    Subreaper() { EXPECT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0); }
    ~Subreaper() { EXPECT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 0), 0); }
    Subreaper(const Subreaper&) = delete;
    Subreaper& operator=(const Subreaper&) = delete;
};

// A program dex started, stopped and reaped also when the test ends early.
struct StoppedAtEnd {
    pid_t pid = -1;
    ~StoppedAtEnd() {
        if (pid > 0) (void)StopAndReap(pid);
    }
};

// The session's autostart runner, run to its end. The system-wide autostart folders are a private
// empty one, so nothing of the machine's own is started.
ChildProcess* RunDex(DesktopSession& desk) {
    const std::string system_config = desk.home().path() + "system-config";
    std::error_code ec;
    fs::create_directories(system_config, ec);
    auto dex = desk.Launch("dex", "dex", {"--autostart", "--verbose"},
                           {"KELVARY_TRACE_STARTUP=1", "XDG_CONFIG_DIRS=" + system_config});
    if (!dex.ok()) {
        ADD_FAILURE() << dex.reason();
        return nullptr;
    }
    EXPECT_EQ(dex.value()->WaitForExit(kUpTimeout), 0) << dex.value()->Log();
    return dex.value();
}

// The one program dex started, once its event loop runs; -1 (and a failure) otherwise.
pid_t StartedByDex(ChildProcess& dex) {
    // The program writes its trace on the standard error it inherited from dex.
    EXPECT_TRUE(dex.WaitForLog(kLoopRunning, kUpTimeout)) << dex.Log();
    const std::vector<pid_t> kelvary = ChildrenRunning(getpid(), KELVARY_PROGRAM);
    if (kelvary.size() == 1) return kelvary.front();
    ADD_FAILURE() << "running the program:\n"
                  << Listed(ProcessesRunning(KELVARY_PROGRAM)) << dex.Log();
    return -1;
}

// dex looked only in the private folders and found nothing to start there.
void ExpectStartedNothing(ChildProcess& dex) {
    EXPECT_TRUE(ChildrenRunning(getpid(), KELVARY_PROGRAM).empty());
    EXPECT_EQ(dex.Log().find(kLoopRunning), std::string::npos) << dex.Log();
    for (const std::string& line : dex.Lines()) {
        EXPECT_EQ(line.find("Executing command"), std::string::npos) << line;
    }
}

TEST(StartAtLogin, DexStartsTheProgramFromTheEntryAndNothingOnceUnticked) {
    auto started = DesktopSession::Start();
    ASSERT_TRUE(started.ok()) << started.reason();
    DesktopSession& desk = *started.value();
    const std::string home = desk.home().path();

    // A user who has been welcomed already, so the program starts quietly.
    (void)desk.home().Write(kPreferencesFile, "");
    WriteWithPlistlib(home + kPreferencesFile, "{'NoWelcome': 1}", /*binary=*/true);

    // The check box's own routine, run for the built program on this desktop's home.
    Paths paths = desk.home().paths();
    paths.program = KELVARY_PROGRAM;
    paths.config_home = home + ".config";
    HeadlessToolkit tk(paths);
    tk.SetFailureHandler([](const std::string& message) { ADD_FAILURE() << message; });
    App app(tk, PrivateTrashEnvironment(desk.home()));
    LoadSettings(app);
    SetStartAtLogin(app);
    ASSERT_EQ(app.state.Login, 1);
    ASSERT_TRUE(desk.home().Exists(kAutostartEntry));

    {
        Subreaper subreaper;
        ChildProcess* dex = RunDex(desk);
        ASSERT_TRUE(dex);
        const pid_t kelvary = StartedByDex(*dex);
        ASSERT_GT(kelvary, 0);
        EXPECT_EQ(StopAndReap(kelvary), 0) << dex->Log();

        SetStartAtLogin(app);
        ASSERT_EQ(app.state.Login, 0);
        ASSERT_FALSE(desk.home().Exists(kAutostartEntry));

        ChildProcess* unticked = RunDex(desk);
        ASSERT_TRUE(unticked);
        ExpectStartedNothing(*unticked);
    }
}

// Clicks the Start at Login check box of the program's preferences window and waits until the
// stored choice is `login`.
void ClickLoginCheck(DesktopSession& desk, pid_t program, const std::string& login) {
    const auto window = OpenPreferencesWindow(desk, program);
    ASSERT_TRUE(window);
    ASSERT_TRUE(ClickControl(desk, *window, kLoginCheckPlace, kCheckBoxMark).ok());
    EXPECT_TRUE(WaitUntil(kUpTimeout, [&] { return Stored(desk, "Login") == login; }))
        << "stored Login: " << Stored(desk, "Login").value_or("none");
}

TEST(StartAtLogin, TickedInThePreferencesWindowDexStartsTheProgramAndUntickedNothing) {
    auto [desk, first, can] = ShowCan();
    ASSERT_TRUE(first);
    ASSERT_NO_FATAL_FAILURE(ClickLoginCheck(*desk, first->pid(), "1"));
    ASSERT_TRUE(desk->home().Exists(kAutostartEntry));
    // One program a session: a second one started while this one runs would give way to it.
    ASSERT_EQ(first->Stop(), 0) << first->Log();

    Subreaper subreaper;
    ChildProcess* dex = RunDex(*desk);
    ASSERT_TRUE(dex);
    StoppedAtEnd started{StartedByDex(*dex)};
    ASSERT_GT(started.pid, 0);
    // The program dex started is the user's next session's: unticked in its own window.
    ClickLoginCheck(*desk, started.pid, "0");
    EXPECT_FALSE(desk->home().Exists(kAutostartEntry));
    EXPECT_EQ(StopAndReap(std::exchange(started.pid, -1)), 0) << dex->Log();

    ChildProcess* unticked = RunDex(*desk);
    ASSERT_TRUE(unticked);
    ExpectStartedNothing(*unticked);
}

}  // namespace
}  // namespace kelvary::testing
