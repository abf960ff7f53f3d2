// System-wide hot keys on a bare X server: the probe's grabs while another window has the focus,
// with the lock keys on and with the key held, against the grabs of another client and across a
// change of keyboard layout; and the built program emptying the Trash on its hot key.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/app.h"
#include "settings/plist_probe.h"
#include "system/desktop_session.h"
#include "system/program_boxes.h"

namespace kelvary::testing {
namespace {

namespace fs = std::filesystem;

// What the probe posts for a press: this kind, the registration's id as the object, and 1 as the
// type when the handler ran on the main thread.
constexpr char kPressPrefix[] = "event 66781 -65535 ";

// Virtual key codes and the modifier sum of shift-command.
constexpr int kCodeE = 14;
constexpr int kCodeT = 17;
constexpr int kCodeY = 16;
constexpr int kCodeSection = 10;
constexpr unsigned kShiftCommand = 512 + 256;

// The same combination as another X client names it: keysym and X modifier mask.
constexpr char kKeysymE[] = "0x65";
constexpr char kKeysymT[] = "0x74";
constexpr char kXShiftSuper[] = "0x41";
constexpr unsigned kXShift = 0x01;
constexpr unsigned kXSuper = 0x40;

// No press arrives later than this after the server took it.
constexpr milliseconds kSettle{250};

std::string Hotkey(int code, unsigned modifiers) {
    return std::to_string(code) + ":" + std::to_string(modifiers);
}

struct HotkeyDesktop {
    std::unique_ptr<DesktopSession> session;
    ChildProcess* key_window = nullptr;
    std::string key_window_id;
    ChildProcess* probe = nullptr;
    // Registration number (from 1) to the status the probe printed.
    std::map<int, int> status;
};

// A bare X server (no window manager, no tray), a plain window holding the keyboard focus and,
// when hot keys are given, the probe with them registered. before runs once the server is up.
HotkeyDesktop StartHotkeyDesktop(const std::vector<std::pair<int, unsigned>>& hotkeys,
                                 const std::function<void(DesktopSession&)>& before = nullptr,
                                 std::vector<std::string> probe_args = {}) {
    HotkeyDesktop d;
    auto session = DesktopSession::Start({.window_manager = false, .tray = false});
    if (!session.ok()) {
        ADD_FAILURE() << session.reason();
        return d;
    }
    d.session = std::move(session.value());
    DesktopSession& desk = *d.session;
    if (before) before(desk);

    auto window = desk.Launch("x_key_window", KELVARY_X_KEY_WINDOW);
    if (!window.ok()) {
        ADD_FAILURE() << window.reason();
        return d;
    }
    const auto ready = window.value()->WaitForLine(
        [](const std::string& l) { return l.starts_with("ready "); }, kUpTimeout);
    if (!ready) {
        ADD_FAILURE() << "the key window did not map";
        return d;
    }
    auto focused = desk.Tool("xdotool", {"windowfocus", "--sync", ready->substr(6)});
    if (!focused.ok()) {
        ADD_FAILURE() << focused.reason();
        return d;
    }
    d.key_window = window.value();
    d.key_window_id = ready->substr(6);

    std::vector<std::string> args = std::move(probe_args);
    for (const auto& [code, modifiers] : hotkeys) {
        args.push_back("--hotkey");
        args.push_back(Hotkey(code, modifiers));
    }
    auto probe = desk.Launch("qt_probe", KELVARY_QT_PROBE, args);
    if (!probe.ok()) {
        ADD_FAILURE() << probe.reason();
        return d;
    }
    if (!probe.value()->WaitForLine([](const std::string& l) { return l == "ready"; },
                                    kUpTimeout)) {
        ADD_FAILURE() << "the probe did not get ready: " << probe.value()->Log();
        return d;
    }
    d.probe = probe.value();
    for (const std::string& line : d.probe->Lines()) {
        if (!line.starts_with("register ")) continue;
        std::istringstream fields(line.substr(9));
        int n = 0;
        int status = -1;
        fields >> n >> status;
        d.status[n] = status;
    }
    return d;
}

// Presses of registration n the probe reported, counting only those handled on the main thread.
int Presses(ChildProcess& probe, int n) {
    const std::string line = kPressPrefix + std::to_string(n) + " 1 0";
    int count = 0;
    for (const std::string& l : probe.Lines()) count += l == line ? 1 : 0;
    return count;
}

// Waits for registration n to reach `expected` presses, then a little longer for any extra one.
int SettledPresses(ChildProcess& probe, int n, int expected) {
    (void)WaitUntil(kUpTimeout, [&] { return Presses(probe, n) >= expected; });
    std::this_thread::sleep_for(kSettle);
    return Presses(probe, n);
}

// Presses of a key with both Shift and Super held that reached the focused window.
int ShiftSuperKeysAtWindow(ChildProcess& key_window) {
    int count = 0;
    for (const std::string& l : key_window.Lines()) {
        if (!l.starts_with("key ")) continue;
        unsigned keycode = 0;
        unsigned state = 0;
        std::istringstream(l.substr(4)) >> keycode >> state;
        if ((state & (kXShift | kXSuper)) == (kXShift | kXSuper)) ++count;
    }
    return count;
}

ChildProcess* StartGrabber(DesktopSession& desk, const std::vector<std::string>& args,
                           std::string* answer) {
    auto grabber = desk.Launch("x_grabber", KELVARY_X_GRABBER, args);
    if (!grabber.ok()) {
        ADD_FAILURE() << grabber.reason();
        return nullptr;
    }
    const auto line =
        grabber.value()->WaitForLine([](const std::string& l) { return !l.empty(); }, kUpTimeout);
    *answer = line.value_or("(no answer)");
    return grabber.value();
}

TEST(X11Hotkeys, PressElsewhereReachesTheHandlerOnceUntilUnregistered) {
    HotkeyDesktop d = StartHotkeyDesktop({{kCodeE, kShiftCommand}});
    ASSERT_TRUE(d.probe);
    DesktopSession& desk = *d.session;
    ASSERT_EQ(d.status[1], 0);

    int expected = 0;
    ASSERT_TRUE(desk.Key("super+shift+e").ok());
    EXPECT_EQ(SettledPresses(*d.probe, 1, ++expected), expected);

    // The server matches a grab's modifiers exactly, so each lock state needs its own grab.
    for (const char* lock : {"Num_Lock", "Caps_Lock"}) {
        ASSERT_TRUE(desk.Key(lock).ok());
        ASSERT_TRUE(desk.Key("super+shift+e").ok());
        ASSERT_TRUE(desk.Key(lock).ok());
        EXPECT_EQ(SettledPresses(*d.probe, 1, ++expected), expected) << "with " << lock << " on";
    }

    // Held past the server's auto-repeat delay, the key repeats; the hot key fires once.
    ASSERT_TRUE(desk.Tool("xdotool", {"keydown", "super+shift+e"}).ok());
    std::this_thread::sleep_for(milliseconds{1000});
    ASSERT_TRUE(desk.Tool("xdotool", {"keyup", "super+shift+e"}).ok());
    EXPECT_EQ(SettledPresses(*d.probe, 1, ++expected), expected) << "a held key fired again";

    // Other modifiers are another combination, and belong to the focused window.
    ASSERT_TRUE(desk.Key("super+e").ok());
    ASSERT_TRUE(desk.Key("ctrl+super+shift+e").ok());
    EXPECT_EQ(SettledPresses(*d.probe, 1, expected), expected);
    EXPECT_EQ(ShiftSuperKeysAtWindow(*d.key_window), 1) << "only ctrl-super-shift-E gets there";

    ASSERT_TRUE(d.probe->Signal(SIGUSR1).ok());
    ASSERT_TRUE(d.probe->WaitForLine([](const std::string& l) { return l == "unregister 1 0"; },
                                     kUpTimeout));
    // Given back once, the registration is unknown.
    EXPECT_TRUE(d.probe->WaitForLine([](const std::string& l) { return l == "unregister 1 5"; },
                                     kUpTimeout));
    ASSERT_TRUE(desk.Key("super+shift+e").ok());
    EXPECT_TRUE(WaitUntil(kUpTimeout, [&] { return ShiftSuperKeysAtWindow(*d.key_window) == 2; }))
        << "after unregistering, the key did not reach the focused window";
    EXPECT_EQ(SettledPresses(*d.probe, 1, expected), expected);
}

// Lines the probe printed that are exactly `line`.
int LinesEqual(ChildProcess& probe, const std::string& line) {
    int count = 0;
    for (const std::string& l : probe.Lines()) count += l == line ? 1 : 0;
    return count;
}

TEST(X11Hotkeys, AFocusedShortcutFieldRecordsTheHotKeyInsteadOfRunningIt) {
    HotkeyDesktop d = StartHotkeyDesktop({{kCodeE, kShiftCommand}}, nullptr, {"--shortcut-field"});
    ASSERT_TRUE(d.probe);
    ASSERT_EQ(d.status[1], 0);
    DesktopSession& desk = *d.session;
    std::string field_window;
    for (const std::string& l : d.probe->Lines()) {
        if (l.starts_with("field-window ")) field_window = l.substr(13);
    }
    ASSERT_FALSE(field_window.empty()) << d.probe->Log();
    const std::string recorded = "field \u21e7\u2318E";
    const auto focus_lines = [&](int value) {
        return LinesEqual(*d.probe, "focus " + std::to_string(value));
    };

    // The field has the keyboard: the combination is typed into it and runs nothing.
    ASSERT_TRUE(desk.Tool("xdotool", {"windowfocus", "--sync", field_window}).ok());
    ASSERT_TRUE(WaitUntil(kUpTimeout, [&] { return focus_lines(1) == 1; })) << d.probe->Log();
    ASSERT_TRUE(desk.Key("shift+super+e").ok());
    EXPECT_TRUE(WaitUntil(kUpTimeout, [&] { return LinesEqual(*d.probe, recorded) == 1; }))
        << d.probe->Log();
    EXPECT_EQ(SettledPresses(*d.probe, 1, 0), 0) << "the hot key ran while the field recorded";

    // Another window has the keyboard: the hot key is the program's again.
    ASSERT_TRUE(desk.Tool("xdotool", {"windowfocus", "--sync", d.key_window_id}).ok());
    ASSERT_TRUE(WaitUntil(kUpTimeout, [&] { return focus_lines(0) == 1; })) << d.probe->Log();
    ASSERT_TRUE(desk.Key("shift+super+e").ok());
    EXPECT_EQ(SettledPresses(*d.probe, 1, 1), 1) << "the grab did not come back";
    EXPECT_EQ(ShiftSuperKeysAtWindow(*d.key_window), 0);

    // Back in the field, cleared first: it records the combination once more.
    ASSERT_TRUE(desk.Tool("xdotool", {"windowfocus", "--sync", field_window}).ok());
    ASSERT_TRUE(WaitUntil(kUpTimeout, [&] { return focus_lines(1) == 2; })) << d.probe->Log();
    ASSERT_TRUE(desk.Key("BackSpace").ok());
    ASSERT_TRUE(desk.Key("shift+super+e").ok());
    EXPECT_TRUE(WaitUntil(kUpTimeout, [&] { return LinesEqual(*d.probe, recorded) == 2; }))
        << d.probe->Log();
    EXPECT_EQ(SettledPresses(*d.probe, 1, 1), 1);
}

TEST(X11Hotkeys, RefusesWhatIsHeldAlreadyAndKeepsNothingOfARefusal) {
    // The other client holds shift-super-E without any lock on: the probe gets the lock
    // variants before it is refused the plain one, and must give them back.
    ChildProcess* first = nullptr;
    std::string first_answer;
    HotkeyDesktop d =
        StartHotkeyDesktop({{kCodeE, kShiftCommand},
                            {kCodeT, kShiftCommand},
                            {kCodeT, kShiftCommand},
                            {kCodeSection, 256}},
                           [&](DesktopSession& desk) {
                               first = StartGrabber(desk, {kKeysymE, kXShiftSuper}, &first_answer);
                           });
    ASSERT_TRUE(d.probe);
    ASSERT_TRUE(first);
    ASSERT_EQ(first_answer, "grabbed");
    DesktopSession& desk = *d.session;

    EXPECT_EQ(d.status[1], 4) << "held by another client";
    EXPECT_EQ(d.status[2], 0);
    EXPECT_EQ(d.status[3], 4) << "registered twice";
    // Xvfb's US layout has no section key.
    EXPECT_EQ(d.status[4], 3);

    ASSERT_TRUE(desk.Key("super+shift+e").ok());
    EXPECT_EQ(SettledPresses(*d.probe, 1, 0), 0);

    EXPECT_EQ(first->Stop(), 128 + SIGTERM);
    std::string answer;
    ASSERT_TRUE(StartGrabber(desk, {kKeysymE, kXShiftSuper, "--lock-variants"}, &answer));
    EXPECT_EQ(answer, "grabbed") << "the refused registration kept a grab";
    ASSERT_TRUE(StartGrabber(desk, {kKeysymT, kXShiftSuper}, &answer));
    EXPECT_EQ(answer, "refused 10") << "the registered combination is not held";
}

TEST(X11Hotkeys, FollowsTheKeyToItsNewKeycodeWhenTheLayoutChanges) {
    HotkeyDesktop d = StartHotkeyDesktop({{kCodeY, kShiftCommand}}, [](DesktopSession& desk) {
        ASSERT_TRUE(desk.Tool("setxkbmap", {"us"}).ok());
    });
    ASSERT_TRUE(d.probe);
    DesktopSession& desk = *d.session;
    ASSERT_EQ(d.status[1], 0);
    ASSERT_TRUE(desk.Key("super+shift+y").ok());
    ASSERT_EQ(SettledPresses(*d.probe, 1, 1), 1);

    // The German layout swaps Y and Z: Y moves to the keycode of the US Z, and the old keycode
    // now types Z, which is not a hot key.
    ASSERT_TRUE(desk.Tool("setxkbmap", {"de"}).ok());
    std::this_thread::sleep_for(kSettle);
    ASSERT_TRUE(desk.Key("super+shift+y").ok());
    EXPECT_EQ(SettledPresses(*d.probe, 1, 2), 2) << "Y at its new keycode is not grabbed";
    ASSERT_TRUE(desk.Key("super+shift+z").ok());
    EXPECT_EQ(SettledPresses(*d.probe, 1, 2), 2) << "Z on Y's old keycode fired the hot key";
    EXPECT_EQ(ShiftSuperKeysAtWindow(*d.key_window), 1);
}

std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

// The program with ⇧⌘E as its empty hot key and one file in the Trash, and another program's
// window holding the keyboard; empty when a step failed (the failure is added).
struct HotkeyDesk {
    std::unique_ptr<DesktopSession> desk;
    ChildProcess* program = nullptr;
    ChildProcess* key_window = nullptr;
    std::string trash;
};

HotkeyDesk StartWithAFileInTheTrash(int confirm_empty) {
    HotkeyDesk d;
    auto session = DesktopSession::Start();
    if (!session.ok()) {
        ADD_FAILURE() << session.reason();
        return d;
    }
    DesktopSession& desk = *session.value();
    const std::string home = desk.home().path();
    (void)desk.home().Write(kPreferencesFile, "");
    WriteWithPlistlib(home + kPreferencesFile,
                      "{'ShortKey1': '\\u21e7\\u2318E', 'ConfirmEmpty': " +
                          std::to_string(confirm_empty) + ", 'NoWelcome': 1}",
                      /*binary=*/true);
    const std::string file = desk.home().Write("Documents/old report.txt", "report");
    auto put = desk.Tool(KELVARY_TRASH_TOOL, {"put", file});
    const std::string trash = home + ".local/share/Trash/";
    if (!put.ok() || Entries(trash + "files").size() != 1 || Entries(trash + "info").size() != 1) {
        ADD_FAILURE() << "nothing trashed: " << (put.ok() ? "" : put.reason());
        return d;
    }

    auto program = desk.Launch("kelvary", KELVARY_PROGRAM, {}, {"KELVARY_TRACE_STARTUP=1"});
    if (!program.ok() || !program.value()->WaitForLog("kelvary: event loop running", kUpTimeout)) {
        ADD_FAILURE() << "the program did not start: "
                      << (program.ok() ? program.value()->Log() : program.reason());
        return d;
    }
    // Another program has the keyboard.
    auto window = desk.Launch("x_key_window", KELVARY_X_KEY_WINDOW);
    if (!window.ok()) {
        ADD_FAILURE() << window.reason();
        return d;
    }
    const auto ready = window.value()->WaitForLine(
        [](const std::string& l) { return l.starts_with("ready "); }, kUpTimeout);
    if (!ready || !desk.Tool("xdotool", {"windowactivate", "--sync", ready->substr(6)}).ok()) {
        ADD_FAILURE() << "the key window did not take the keyboard";
        return d;
    }
    d.program = program.value();
    d.key_window = window.value();
    d.trash = trash;
    d.desk = std::move(session.value());
    return d;
}

TEST(X11Hotkeys, TheProgramEmptiesTheTrashOnItsHotKey) {
    HotkeyDesk d = StartWithAFileInTheTrash(0);
    ASSERT_TRUE(d.desk);
    const std::string& trash = d.trash;

    ASSERT_TRUE(d.desk->Key("shift+super+e").ok());
    EXPECT_TRUE(WaitUntil(
        kUpTimeout,
        [&] { return Entries(trash + "files").empty() && Entries(trash + "info").empty(); }))
        << "files: " << Entries(trash + "files").size()
        << ", info: " << Entries(trash + "info").size();
    EXPECT_EQ(ShiftSuperKeysAtWindow(*d.key_window), 0);
    EXPECT_FALSE(d.program->Exited());
}

// With the confirmation on, the hot key pressed in another program's window brings up the
// question, which takes the focus from that window (it asks the user something); Escape answers
// No and empties nothing.
TEST(X11Hotkeys, TheEmptyQuestionOfTheHotKeyTakesTheFocusAndEscapeAnswersNo) {
    HotkeyDesk d = StartWithAFileInTheTrash(1);
    ASSERT_TRUE(d.desk);
    DesktopSession& desk = *d.desk;

    ASSERT_TRUE(desk.Key("shift+super+e").ok());
    const auto box = WaitForBox(desk);
    ASSERT_TRUE(box) << "no question";
    EXPECT_TRUE(WaitUntil(kUpTimeout, [&] { return FocusedWindow(desk) == *box; }))
        << "the focus stayed on window " << FocusedWindow(desk);

    ASSERT_TRUE(desk.Key("Escape").ok());
    ASSERT_TRUE(WaitUntil(kUpTimeout, [&] { return !FindBox(desk); }))
        << "Escape left the question open";
    // A second question comes only once the first command is over.
    ASSERT_TRUE(desk.Key("shift+super+e").ok());
    const auto again = WaitForBox(desk);
    ASSERT_TRUE(again) << "no question the second time";
    EXPECT_EQ(Entries(d.trash + "files").size(), 1U) << "Escape emptied the Trash";
    ASSERT_NO_FATAL_FAILURE(AnswerBox(desk, *again, {"Escape"}));
    EXPECT_FALSE(d.program->Exited());
}

}  // namespace
}  // namespace kelvary::testing
