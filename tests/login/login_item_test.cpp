// Start at login on the headless Toolkit, with real files in a private home: the launch agent's
// bytes, the autostart entry that registers the program, and the stored choice after every click.

#include "login/login_item.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/startup.h"
#include "core/ids.h"
#include "defaults/defaults_store.h"
#include "settings/keys.h"
#include "settings/plist_probe.h"
#include "settings/settings.h"
#include "support/private_trash.h"
#include "support/temp_home.h"
#include "toolkit/headless/headless_toolkit.h"
#include "toolkit/process.h"

namespace kelvary::testing {
namespace {

// Both file paths are relative to the home: TempHome's Exists, Read and Write take them as they
// stand. Calls that need a full path put home.path() in front, which already ends with a slash.
constexpr char kAgent[] = "Library/LaunchAgents/com.morvane.Kelvary.plist";
constexpr char kEntry[] = ".config/autostart/com.morvane.Kelvary.desktop";
constexpr char kProgram[] = "/opt/Kelvary/bin/kelvary";

// The agent for kProgram, byte for byte.
constexpr char kAgentText[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n"
    "<dict>\n"
    "\t<key>Label</key>\n"
    "\t<string>com.morvane.Kelvary</string>\n"
    "\t<key>ProgramArguments</key>\n"
    "\t<array>\n"
    "\t\t<string>/usr/bin/open</string>\n"
    "\t\t<string>/opt/Kelvary/bin/kelvary</string>\n"
    "\t</array>\n"
    "\t<key>RunAtLoad</key>\n"
    "\t<true/>\n"
    "\t<key>KeepAlive</key>\n"
    "\t<false/>\n"
    "\t<key>LimitLoadToSessionType</key>\n"
    "\t<string>Aqua</string></dict>\n"
    "</plist>";

// The entry for kProgram, compared whole, so the order of the keys and the final newline count.
// The path stands in it twice: quoted as a command line in Exec, as a plain string in TryExec.
constexpr char kEntryText[] =
    "[Desktop Entry]\n"
    "Type=Application\n"
    "Name=Kelvary\n"
    "Comment=A Trash enhancer for Linux desktops\n"
    "Exec=\"/opt/Kelvary/bin/kelvary\"\n"
    "TryExec=/opt/Kelvary/bin/kelvary\n"
    "Icon=com.morvane.Kelvary\n"
    "X-GNOME-Autostart-enabled=true\n";

Paths PathsWithProgram(const TempHome& home, const std::string& program) {
    Paths paths = home.paths();
    paths.program = program;
    return paths;
}

// A user's home after the first start: the first-run defaults are on disk, so Library/ is there
// and LaunchAgents/ is not.
struct LoginDesk {
    explicit LoginDesk(const std::string& program = kProgram)
        : tk(PathsWithProgram(home, program)), app(tk, PrivateTrashEnvironment(home)) {
        // From here on a failure the toolkit reports fails the test, so the cases below in which
        // nothing can be written also check that this happens quietly.
        tk.SetFailureHandler([](const std::string& message) { ADD_FAILURE() << message; });
        ApplyFirstRunDefaults(app.defaults, app.state);
    }

    // The preferences window with its check box, as the window shows it.
    void OpenPreferencesCheckBox() {
        ASSERT_TRUE(tk.OpenWindow(PreferencesWindow, 0, 0, 320, 510, "Preferences", 68));
        ASSERT_EQ(
            tk.CreateCheckBox(LoginCheck, PreferencesWindow, {10, 470, 200, 20}, "Start at Login"),
            LoginCheck);
    }

    // Login as another program finds it in the preferences file.
    std::optional<std::string> StoredLogin() const {
        // Parses the file afresh instead of asking app.defaults, so a choice held only in memory
        // is not taken for a stored one. An unreadable file and a missing key both give nullopt,
        // which equals neither "0" nor "1".
        const auto plist = LoadWithPlistlib(home.path() + kPreferencesFile);
        if (!plist) return std::nullopt;
        const auto it = plist->values.find("Login");
        if (it == plist->values.end()) return std::nullopt;
        return it->second.text;
    }

    // The order matters: members are built from top to bottom, and the constructor hands home to
    // tk and both home and tk to app. They are destroyed the other way round, so app goes first.
    TempHome home;
    HeadlessToolkit tk;
    App app;
};

// Gives the permission bits with setuid, setgid and sticky but without the file type: a folder
// with st_mode 040700 gives 0700. When stat fails the result is 0, so a missing folder fails the
// comparison.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Counts newlines and adds one for the text after the last of them. The agent has 17 newlines and
// ends without one, which makes 18 lines; text ending in a newline would count one more than it
// shows.
std::size_t CountLines(const std::string& text) {
    return text.empty() ? 0
                        : static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
}

TEST(StartAtLogin, SwitchingOnCreatesTheAgentsFolderTheAgentAndTheEntry) {
    LoginDesk desk;
    desk.OpenPreferencesCheckBox();
    // The folder has to be absent first, or the mode checked below would be that of a folder the
    // click had merely found.
    ASSERT_FALSE(desk.home.Exists("Library/LaunchAgents"));

    SetStartAtLogin(desk.app);

    EXPECT_EQ(desk.app.state.Login, 1);
    EXPECT_EQ(desk.tk.ControlState(LoginCheck), 1);
    EXPECT_EQ(ModeOf(desk.home.path() + "Library/LaunchAgents"), 0700u);
    const std::string agent = desk.home.Read(kAgent);
    EXPECT_EQ(agent, kAgentText);
    EXPECT_EQ(CountLines(agent), 18u);
    EXPECT_TRUE(agent.ends_with("</plist>"));
    EXPECT_EQ(desk.home.Read(kEntry), kEntryText);
    EXPECT_EQ(ModeOf(desk.home.path() + ".config/autostart"), 0700u);
    EXPECT_EQ(desk.StoredLogin(), "1");
    // Nothing is ever shown, and the agent is not run as a program.
    EXPECT_TRUE(desk.tk.journal().empty()) << desk.tk.journal().front().summary;
}

TEST(StartAtLogin, AmpersandAndAngleBracketsInThePathGiveAWellFormedAgent) {
    const std::string program = "/opt/Tom & Jerry <dev>/bin/kelvary";
    LoginDesk desk(program);
    SetStartAtLogin(desk.app);

    const std::string path = desk.home.path() + kAgent;
    const std::string agent = desk.home.Read(kAgent);
    EXPECT_NE(agent.find("<string>/opt/Tom &amp; Jerry &lt;dev&gt;/bin/kelvary</string>"),
              std::string::npos)
        << agent;
    EXPECT_EQ(CountLines(agent), 18u);
    // Two strict readers take it and find the exact path.
    const auto values = LibplistValues(path);
    ASSERT_TRUE(values) << agent;
    // The two probes spell one array differently: this one names the type of each element, the one
    // below prints a Python list. In both the entities are decoded back to the plain characters of
    // the path.
    EXPECT_EQ(values->at("ProgramArguments"),
              "[string /usr/bin/open, string /opt/Tom & Jerry <dev>/bin/kelvary]");
    EXPECT_EQ(values->at("Label"), "string com.morvane.Kelvary");
    const auto parsed = LoadWithPlistlib(path);
    ASSERT_TRUE(parsed) << "plistlib refused:\n" << agent;
    EXPECT_EQ(parsed->values.at("ProgramArguments").text,
              "['/usr/bin/open', '/opt/Tom & Jerry <dev>/bin/kelvary']");
    EXPECT_EQ(parsed->values.at("RunAtLoad").text, "True");
    EXPECT_EQ(parsed->values.at("KeepAlive").text, "False");
    EXPECT_EQ(parsed->values.at("LimitLoadToSessionType").text, "Aqua");

    // The label is written the same way.
    EXPECT_NE(LaunchAgentText("a&b<c>", "/x").find("\t<string>a&amp;b&lt;c&gt;</string>\n"),
              std::string::npos);
}

TEST(StartAtLogin, SwitchingOffRemovesBothAndSwitchingOnAgainRewritesTheAgent) {
    LoginDesk desk;
    desk.OpenPreferencesCheckBox();
    SetStartAtLogin(desk.app);
    ASSERT_TRUE(desk.home.Exists(kAgent));
    ASSERT_TRUE(desk.home.Exists(kEntry));

    // The call takes no wanted state; it flips app.state.Login, so the second call switches off
    // and the third on again.
    SetStartAtLogin(desk.app);
    EXPECT_EQ(desk.app.state.Login, 0);
    EXPECT_EQ(desk.tk.ControlState(LoginCheck), 0);
    EXPECT_FALSE(desk.home.Exists(kAgent));
    EXPECT_FALSE(desk.home.Exists(kEntry));
    EXPECT_EQ(desk.StoredLogin(), "0");

    // A longer agent left by someone else is replaced whole, not overwritten in part.
    (void)desk.home.Write(kAgent, std::string(4096, 'x'));
    SetStartAtLogin(desk.app);
    EXPECT_EQ(desk.home.Read(kAgent), kAgentText);
    EXPECT_EQ(desk.home.Read(kEntry), kEntryText);
    EXPECT_EQ(desk.StoredLogin(), "1");
}

TEST(StartAtLogin, SwitchingOffWithNoAgentOnlyStoresTheChoice) {
    LoginDesk desk;
    // Set by hand, so that the next click switches off although no agent was ever written.
    desk.app.state.Login = 1;
    // An entry with no agent beside it is not the program's to remove.
    (void)desk.home.Write(kEntry, "[Desktop Entry]\n");

    SetStartAtLogin(desk.app);
    EXPECT_EQ(desk.app.state.Login, 0);
    EXPECT_EQ(desk.StoredLogin(), "0");
    EXPECT_TRUE(desk.home.Exists(kEntry));
    EXPECT_FALSE(desk.home.Exists("Library/LaunchAgents"));
}

// Whatever stops the agent from being written, nothing is registered, the box stays ticked and
// the choice is stored.
TEST(StartAtLogin, WhenTheAgentCannotBeWrittenNothingIsLoadedAndLoginIsStillStored) {
    struct Case {
        const char* name;
        std::string program;
        std::function<void(const TempHome&)> prepare;
    };
    // The obstacles sit at different depths: a file where the folder should be, a folder where the
    // agent should be (writing keep inside it creates it), and an empty path that leaves the agent
    // nothing to start.
    const Case cases[] = {
        {"the agents folder is a file", kProgram,
         [](const TempHome& home) { (void)home.Write("Library/LaunchAgents", "in the way"); }},
        {"the agent's path is a folder", kProgram,
         [](const TempHome& home) { (void)home.Write(std::string(kAgent) + "/keep", ""); }},
        {"no program path", "", [](const TempHome&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoginDesk desk(c.program);
        desk.OpenPreferencesCheckBox();
        // The obstacle goes in after the constructor has applied the first-run defaults, so those
        // are in place and only the click meets it.
        c.prepare(desk.home);

        SetStartAtLogin(desk.app);
        EXPECT_EQ(desk.app.state.Login, 1);
        EXPECT_EQ(desk.tk.ControlState(LoginCheck), 1);
        // The folder is checked and not just the entry, because registering must not even begin
        // until the agent is on disk.
        EXPECT_FALSE(desk.home.Exists(".config/autostart"));
        EXPECT_EQ(desk.StoredLogin(), "1");
    }
    LoginDesk blocked;
    (void)blocked.home.Write("Library/LaunchAgents", "in the way");
    SetStartAtLogin(blocked.app);
    EXPECT_EQ(blocked.home.Read("Library/LaunchAgents"), "in the way");
}

TEST(StartAtLogin, AnAgentRemovedByHandStaysAwayAfterARestartUntilTicked) {
    LoginDesk desk;
    StoreLong(desk.app.defaults, key::NoWelcome, 1);
    SetStartAtLogin(desk.app);
    ASSERT_TRUE(desk.home.Exists(kAgent));
    ASSERT_EQ(std::remove((desk.home.path() + kAgent).c_str()), 0);

    // A second toolkit and App over the same home stand for the restart. They share files with the
    // first pair but no state, so Login being 1 below has been read back by Startup.
    HeadlessToolkit tk(desk.tk.paths());
    tk.SetFailureHandler([](const std::string& message) { ADD_FAILURE() << message; });
    App restarted(tk, PrivateTrashEnvironment(desk.home));
    ASSERT_EQ(Startup(restarted), StartupOutcome::kReady);
    EXPECT_EQ(restarted.state.Login, 1);
    EXPECT_FALSE(desk.home.Exists(kAgent));

    // The first click only unticks; the second writes the agent again.
    SetStartAtLogin(restarted);
    EXPECT_EQ(restarted.state.Login, 0);
    EXPECT_FALSE(desk.home.Exists(kAgent));
    SetStartAtLogin(restarted);
    EXPECT_EQ(desk.home.Read(kAgent), kAgentText);
    EXPECT_EQ(desk.StoredLogin(), "1");
}

TEST(StartAtLogin, TheEntryGoesToAnAbsoluteXdgConfigHome) {
    TempHome home;
    Paths paths = PathsWithProgram(home, kProgram);
    paths.config_home = home.path() + "settings dir";  // no final slash, and not there yet
    ASSERT_TRUE(LoadLoginItem(paths).ok());
    EXPECT_EQ(AutostartEntryPath(paths),
              home.path() + "settings dir/autostart/com.morvane.Kelvary.desktop");
    EXPECT_EQ(home.Read("settings dir/autostart/com.morvane.Kelvary.desktop"), kEntryText);
    EXPECT_EQ(ModeOf(home.path() + "settings dir"), 0700u);
    // An absolute config_home takes the place of .config; the entry is not written to both.
    EXPECT_FALSE(home.Exists(".config"));

    ASSERT_TRUE(UnloadLoginItem(paths).ok());
    EXPECT_FALSE(home.Exists("settings dir/autostart/com.morvane.Kelvary.desktop"));
    EXPECT_TRUE(UnloadLoginItem(paths).ok()) << "a missing entry is nothing to remove";
}

struct ExecCase {
    std::string program;
    std::string exec;  // the Exec line as written
    std::string try_exec;
};

// The command-line quoting (the path in double quotes, with `"`, `` ` ``, `$` and `\` escaped and
// "%" doubled), then the string escapes every value gets (so each backslash doubled again).
const std::vector<ExecCase>& ExecCases() {
    // In the third path the single backslash before the d becomes two by quoting and four by the
    // string escapes, so Exec holds four and TryExec, which is not quoted, two. The percent sign
    // of the fourth is doubled in Exec only. The last path holds a real tab, while its expected
    // lines are raw strings with a backslash and a t.
    static const std::vector<ExecCase> cases = {
        {"/opt/Kelvary/bin/kelvary", R"(Exec="/opt/Kelvary/bin/kelvary")",
         "TryExec=/opt/Kelvary/bin/kelvary"},
        {"/home/u/My Apps/kelvary", R"(Exec="/home/u/My Apps/kelvary")",
         "TryExec=/home/u/My Apps/kelvary"},
        {R"(/home/u/a "b" $c\d/kelvary)", R"(Exec="/home/u/a \\"b\\" \\$c\\\\d/kelvary")",
         R"(TryExec=/home/u/a "b" $c\\d/kelvary)"},
        {"/home/u/`x` 100%/kelvary", R"(Exec="/home/u/\\`x\\` 100%%/kelvary")",
         "TryExec=/home/u/`x` 100%/kelvary"},
        {"/home/u/tab\there/kelvary", R"(Exec="/home/u/tab\there/kelvary")",
         R"(TryExec=/home/u/tab\there/kelvary)"},
    };
    return cases;
}

TEST(StartAtLogin, TheEntryQuotesTheProgramPathAsDesktopEntriesDo) {
    for (const ExecCase& c : ExecCases()) {
        SCOPED_TRACE(c.program);
        const std::string text = AutostartEntryText(c.program);
        // The newline in front keeps the search for Exec= from matching inside TryExec=, and the
        // one behind rules out trailing characters.
        EXPECT_NE(text.find("\n" + c.exec + "\n"), std::string::npos) << text;
        EXPECT_NE(text.find("\n" + c.try_exec + "\n"), std::string::npos) << text;
    }
}

// The freedesktop.org checker takes every entry written, whatever the path holds.
TEST(StartAtLogin, DesktopFileValidateAcceptsTheEntry) {
    for (const ExecCase& c : ExecCases()) {
        SCOPED_TRACE(c.program);
        TempHome home;
        const Paths paths = PathsWithProgram(home, c.program);
        ASSERT_TRUE(LoadLoginItem(paths).ok());
        // The checker reads a file, so the entry is first written through LoadLoginItem. If the
        // tool cannot be started the test fails; it is not skipped.
        auto run = StartProcess("desktop-file-validate", {AutostartEntryPath(paths)}, "", true);
        ASSERT_TRUE(run.ok()) << run.reason();
        std::string said;
        while (auto line = run->ReadLine()) said += *line + "\n";
        EXPECT_EQ(run->Close(), 0) << said;
        // A zero exit status is not enough: a single line of output also fails the case.
        EXPECT_EQ(said, "");
    }
}

}  // namespace
}  // namespace kelvary::testing
