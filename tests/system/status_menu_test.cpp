// The status item of the built program on a private desktop: its menu through the XEmbed tray
// with real clicks and keys (emptying with the confirmation box, the About box), and its tooltip
// as a status-notifier host reads it over D-Bus.

#include "system/status_menu.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/endpoints.h"
#include "settings/plist_probe.h"
#include "system/desktop_session.h"
#include "system/program_boxes.h"

namespace kelvary::testing {
namespace {

namespace fs = std::filesystem;

// With KELVARY_TRACE_STARTUP set the program writes this line on standard error when its event
// loop runs for the first time.
constexpr char kLoopRunning[] = "kelvary: event loop running";
constexpr char kTrash[] = ".local/share/Trash/";
// Where the stand-in browser notes every address it is asked to open, one a line.
constexpr char kOpenedLinks[] = "opened-links";

// Writes the preferences file from a Python dictionary expression, as another program would.
void Preset(const DesktopSession& desk, const std::string& dict_expression) {
    (void)desk.home().Write(kPreferencesFile, "");
    WriteWithPlistlib(desk.home().path() + kPreferencesFile, dict_expression, /*binary=*/true);
}

// A file in the home trash with its info file, as any file manager leaves it.
void PutInTrash(const DesktopSession& desk, const std::string& name) {
    (void)desk.home().Write(std::string(kTrash) + "files/" + name, "contents of " + name + "\n");
    (void)desk.home().Write(std::string(kTrash) + "info/" + name + ".trashinfo",
                            "[Trash Info]\nPath=" + desk.home().path() + "Documents/" + name +
                                "\nDeletionDate=2024-05-06T07:08:09\n");
}

// The names in one folder of the home trash; none when it does not exist.
std::vector<std::string> TrashEntries(const DesktopSession& desk, const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(desk.home().path() + kTrash + folder, ec)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A browser that only notes what it was asked to open: first on PATH under the name Qt looks
// for, so every web address the program opens ends up in kOpenedLinks.
std::string InstallNotingBrowser(const DesktopSession& desk) {
    const std::string script =
        desk.home().Write("fake-bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"$HOME/" +
                                                   std::string(kOpenedLinks) + "\"\n");
    (void)chmod(script.c_str(), 0755);
    return "PATH=" + desk.home().path() +
           "fake-bin:" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
}

std::vector<std::string> OpenedLinks(const DesktopSession& desk) {
    std::vector<std::string> lines;
    std::stringstream text(desk.home().Read(kOpenedLinks));
    std::string line;
    while (std::getline(text, line)) lines.push_back(line);
    return lines;
}

struct Running {
    std::unique_ptr<DesktopSession> desk;
    ChildProcess* program = nullptr;
};

// A desktop (with a tray unless the options say otherwise), prepared by `before`, and the program
// running on it with its event loop up.
Running StartOnDesktop(const std::function<std::vector<std::string>(DesktopSession&)>& before,
                       const DesktopOptions& options = {}) {
    Running r;
    auto session = DesktopSession::Start(options);
    if (!session.ok()) {
        ADD_FAILURE() << session.reason();
        return r;
    }
    r.desk = std::move(session.value());
    std::vector<std::string> env = before(*r.desk);
    env.push_back("KELVARY_TRACE_STARTUP=1");
    auto program = r.desk->Launch("kelvary", KELVARY_PROGRAM, {}, env);
    if (!program.ok()) {
        ADD_FAILURE() << program.reason();
        return r;
    }
    if (!program.value()->WaitForLog(kLoopRunning, kUpTimeout)) {
        ADD_FAILURE() << "the program did not start: " << program.value()->Log();
        return r;
    }
    r.program = program.value();
    return r;
}

// From the top of the menu the first enabled item is Empty Trash: the title line above it can
// never be chosen.
const std::vector<std::string> kEmptyTrashKeys = {"Down", "Return"};
// From the bottom: Quit, then the "More..." submenu, whose first item is About.
const std::vector<std::string> kAboutKeys = {"Up", "Up", "Right", "Return"};
// The confirmation's buttons are Yes (the default, with the focus) and No after it.
const std::vector<std::string> kYes = {"Return"};
const std::vector<std::string> kNo = {"Tab", "space"};

TEST(StatusMenu, EmptyTrashAsksFirstAndEmptiesOnlyAfterYes) {
    Running r = StartOnDesktop([](DesktopSession& desk) {
        Preset(desk, "{'NoWelcome': 1, 'ConfirmEmpty': 1}");
        PutInTrash(desk, "report.txt");
        return std::vector<std::string>{};
    });
    ASSERT_TRUE(r.program);
    DesktopSession& desk = *r.desk;
    const pid_t pid = r.program->pid();

    ASSERT_NO_FATAL_FAILURE(ChooseFromStatusMenu(desk, pid, kEmptyTrashKeys));
    auto box = WaitForBox(desk);
    ASSERT_TRUE(box) << "no confirmation box";
    EXPECT_EQ(TrashEntries(desk, "files"), std::vector<std::string>{"report.txt"})
        << "emptied before the answer";
    ASSERT_NO_FATAL_FAILURE(AnswerBox(desk, *box, kYes));
    EXPECT_TRUE(WaitUntil(kUpTimeout, [&] {
        return TrashEntries(desk, "files").empty() && TrashEntries(desk, "info").empty();
    })) << "the Trash still holds files after Yes";

    PutInTrash(desk, "notes.txt");
    ASSERT_NO_FATAL_FAILURE(ChooseFromStatusMenu(desk, pid, kEmptyTrashKeys));
    box = WaitForBox(desk);
    ASSERT_TRUE(box) << "no confirmation box the second time";
    ASSERT_NO_FATAL_FAILURE(AnswerBox(desk, *box, kNo));
    // The menu answers again only once the command is over.
    ASSERT_NO_FATAL_FAILURE(ChooseFromStatusMenu(desk, pid, {"Escape"}));
    EXPECT_EQ(TrashEntries(desk, "files"), std::vector<std::string>{"notes.txt"});
    EXPECT_EQ(TrashEntries(desk, "info"), std::vector<std::string>{"notes.txt.trashinfo"});
    EXPECT_FALSE(r.program->Exited());
}

TEST(StatusMenu, AboutClosesWithReturnAndOpensTheOtherAppsPageOnlyFromItsButton) {
    Running r = StartOnDesktop([](DesktopSession& desk) {
        // Emptying would ask first and Return would say Yes: a full Trash afterwards shows that
        // the box was not the emptying question.
        Preset(desk, "{'NoWelcome': 1, 'ConfirmEmpty': 1}");
        PutInTrash(desk, "keep.txt");
        return std::vector<std::string>{InstallNotingBrowser(desk)};
    });
    ASSERT_TRUE(r.program);
    DesktopSession& desk = *r.desk;
    const pid_t pid = r.program->pid();

    ASSERT_NO_FATAL_FAILURE(ChooseFromStatusMenu(desk, pid, kAboutKeys));
    auto box = WaitForBox(desk);
    ASSERT_TRUE(box) << "no About box";
    // "Ok" is the default: Return closes the box and opens nothing.
    ASSERT_NO_FATAL_FAILURE(AnswerBox(desk, *box, {"Return"}));
    EXPECT_EQ(TrashEntries(desk, "files"), std::vector<std::string>{"keep.txt"});

    // The other button, reached from "Ok" with Tab, opens the maker's page; it is the only
    // address the stand-in browser was ever given.
    ASSERT_NO_FATAL_FAILURE(ChooseFromStatusMenu(desk, pid, kAboutKeys));
    box = WaitForBox(desk);
    ASSERT_TRUE(box) << "no About box the second time";
    ASSERT_NO_FATAL_FAILURE(AnswerBox(desk, *box, {"Tab", "space"}));
    EXPECT_TRUE(WaitUntil(kUpTimeout, [&] { return !OpenedLinks(desk).empty(); }))
        << "See My Other Apps opened nothing";
    EXPECT_EQ(OpenedLinks(desk), std::vector<std::string>{Endpoints{}.OtherAppsAddress});
    EXPECT_EQ(TrashEntries(desk, "files"), std::vector<std::string>{"keep.txt"});
    EXPECT_FALSE(r.program->Exited());
}

// ---- The tooltip, as a status-notifier host reads it -------------------------------------

std::string Unescaped(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[++i];
        out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
    return out;
}

// The tooltip the watcher read last; none before it read one.
std::optional<std::string> LatestTooltip(ChildProcess& watcher) {
    std::optional<std::string> latest;
    for (const std::string& line : watcher.Lines()) {
        if (line.starts_with("tooltip ")) latest = Unescaped(line.substr(8));
    }
    return latest;
}

struct TooltipCase {
    const char* what;
    const char* preferences;  // nullptr: no preferences file, the first start
    const char* tooltip;
};

// With a status-notifier watcher on the session bus that reports a host, Qt publishes the status
// item over D-Bus instead of docking it in an X tray; its tooltip travels as the title of the
// item's ToolTip property, line feeds and all.
TEST(StatusTooltip, IsPublishedOverDBusWithItsLinesAsTheProgramComposedThem) {
    const TooltipCase cases[] = {
        {"first start", nullptr, "Auto-emptying of Trash is disabled"},
        {"auto-empty every hour and a shortcut for emptying",
         "{'NoWelcome': 1, 'AutoEmptyTrash': 1, 'RefreshInterval': 60, 'ShortKey1': '⌃⌘E'}",
         "Auto-emptying of Trash is enabled\n"
         "Your Trash will be emptied every 1 hour\n"
         "\n"
         "⌃⌘E will Empty the Trash"},
    };
    for (const TooltipCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto started = DesktopSession::Start({.window_manager = false, .tray = false});
        ASSERT_TRUE(started.ok()) << started.reason();
        DesktopSession& desk = *started.value();
        if (c.preferences != nullptr) Preset(desk, c.preferences);

        auto watcher = desk.Launch("fake_sni_watcher", KELVARY_FAKE_SNI_WATCHER);
        ASSERT_TRUE(watcher.ok()) << watcher.reason();
        ChildProcess& w = *watcher.value();
        ASSERT_TRUE(w.WaitForLine([](const std::string& l) { return l == "ready"; }, kUpTimeout))
            << w.Log();
        auto program = desk.Launch("kelvary", KELVARY_PROGRAM);
        ASSERT_TRUE(program.ok()) << program.reason();

        ASSERT_TRUE(
            w.WaitForLine([](const std::string& l) { return l.starts_with("item "); }, kUpTimeout))
            << "the status item was not published over D-Bus: " << program.value()->Log();
        // The item may be read before its tooltip is set; every change is announced and read
        // again.
        EXPECT_TRUE(WaitUntil(kUpTimeout, [&] { return LatestTooltip(w) == c.tooltip; }));
        EXPECT_EQ(LatestTooltip(w).value_or("(none read)"), c.tooltip);
        EXPECT_FALSE(program.value()->Exited());
    }
}

// ---- A desktop without a tray ------------------------------------------------------------

// The line the program writes on standard error when it finds no status area to show its icon in.
constexpr char kNoTrayLine[] = "kelvary: no system tray";

std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// The program started on a desktop with neither an XEmbed tray nor a status-notifier watcher,
// once its event loop runs.
Running StartWithoutTray() {
    return StartOnDesktop(
        [](DesktopSession& desk) {
            Preset(desk, "{'NoWelcome': 1}");
            return std::vector<std::string>{};
        },
        {.tray = false});
}

// The user learns what is missing, in a box and on standard error, and gets the icon once a tray
// is started, without starting Kelvary again.
TEST(NoTray, TellsTheUserOnceAndDocksTheIconWhenATrayStartsLater) {
    Running r = StartWithoutTray();
    ASSERT_TRUE(r.program);
    DesktopSession& desk = *r.desk;

    EXPECT_TRUE(r.program->WaitForLog(kNoTrayLine, kUpTimeout))
        << "nothing said on standard error: " << r.program->Log();
    auto box = WaitForBox(desk);
    ASSERT_TRUE(box) << "no box about the missing tray";

    ASSERT_TRUE(desk.StartTray().ok());
    ASSERT_NO_FATAL_FAILURE(AnswerBox(desk, *box, {"Return"}));
    // Docked and answering: a left click on the icon opens the status menu.
    ASSERT_NO_FATAL_FAILURE(ChooseFromStatusMenu(desk, r.program->pid(), {"Escape"}));
    EXPECT_FALSE(FindBox(desk)) << "a second box";
    EXPECT_EQ(Occurrences(r.program->Log(), kNoTrayLine), 1u) << r.program->Log();
    EXPECT_FALSE(r.program->Exited());
}

// A status-notifier watcher with its host (a panel, the GNOME extension) that appears after
// start-up gets the item over D-Bus, as it would have at start-up.
TEST(NoTray, PublishesTheItemOverDBusWhenAWatcherAppearsLater) {
    Running r = StartWithoutTray();
    ASSERT_TRUE(r.program);
    DesktopSession& desk = *r.desk;
    ASSERT_TRUE(r.program->WaitForLog(kNoTrayLine, kUpTimeout)) << r.program->Log();

    auto watcher = desk.Launch("fake_sni_watcher", KELVARY_FAKE_SNI_WATCHER);
    ASSERT_TRUE(watcher.ok()) << watcher.reason();
    ChildProcess& w = *watcher.value();
    ASSERT_TRUE(w.WaitForLine([](const std::string& l) { return l == "ready"; }, kUpTimeout))
        << w.Log();
    EXPECT_TRUE(
        w.WaitForLine([](const std::string& l) { return l.starts_with("item "); }, kUpTimeout))
        << "the status item was not published over D-Bus: " << r.program->Log();
    EXPECT_TRUE(WaitUntil(kUpTimeout, [&] {
        return LatestTooltip(w) == "Auto-emptying of Trash is disabled";
    })) << LatestTooltip(w).value_or("(no tooltip read)");
    EXPECT_FALSE(r.program->Exited());
}

}  // namespace
}  // namespace kelvary::testing
