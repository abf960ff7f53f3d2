#include "system/shown_can.h"

#include <gtest/gtest.h>

#include <sstream>

#include "core/app.h"
#include "settings/plist_probe.h"

namespace kelvary::testing {

std::string PreferencesPath(const DesktopSession& desk) {
    return desk.home().path() + kPreferencesFile;
}

// The can shown at (kStoredX, kStoredY) in style 1, with more keys when given (", 'Key': value").
void PresetCan(const DesktopSession& desk, const std::string& more) {
    (void)desk.home().Write(kPreferencesFile, "");
    WriteWithPlistlib(PreferencesPath(desk),
                      "{'NoWelcome': 1, 'ShowTrashOnDesk': 1, 'DeskTrashIconSize': 0, "
                      "'DeskTrashIconStyle': " +
                          std::to_string(kStyle) + ", 'WindowX': " + std::to_string(kStoredX) +
                          ", 'WindowY': " + std::to_string(kStoredY) + more + "}",
                      /*binary=*/true);
}

std::optional<std::string> Stored(const DesktopSession& desk, const std::string& key) {
    const auto plist = LoadWithPlistlib(PreferencesPath(desk));
    if (!plist) return std::nullopt;
    const auto it = plist->values.find(key);
    if (it == plist->values.end()) return std::nullopt;
    return it->second.text;
}

std::unique_ptr<DesktopSession> StartDesktop(const DesktopOptions& options) {
    auto session = DesktopSession::Start(options);
    if (!session.ok()) {
        ADD_FAILURE() << session.reason();
        return nullptr;
    }
    return std::move(session.value());
}

ChildProcess* StartKelvary(DesktopSession& desk, const std::vector<std::string>& extra) {
    std::vector<std::string> env = {"KELVARY_TRACE_STARTUP=1"};
    env.insert(env.end(), extra.begin(), extra.end());
    auto program = desk.Launch("kelvary", KELVARY_PROGRAM, {}, env);
    if (!program.ok()) {
        ADD_FAILURE() << program.reason();
        return nullptr;
    }
    if (!program.value()->WaitForLog(kLoopRunning, kUpTimeout)) {
        ADD_FAILURE() << "the event loop never ran:\n" << program.value()->Log();
        return nullptr;
    }
    return program.value();
}

// The can: the program's mapped window of the can's size.
std::optional<WindowInfo> FindCan(DesktopSession& desk, const ChildProcess& program, int side) {
    for (WindowId w :
         desk.SearchWindows({"--onlyvisible", "--pid", std::to_string(program.pid())})) {
        const auto info = desk.Info(w);
        if (info && info->viewable && info->width == side && info->height == side) return info;
    }
    return std::nullopt;
}

std::optional<WindowInfo> WaitForCan(DesktopSession& desk, const ChildProcess& program) {
    std::optional<WindowInfo> can;
    (void)WaitUntil(kUpTimeout, [&] { return (can = FindCan(desk, program)).has_value(); });
    return can;
}

// A private desktop in kDesktopColor, and the program showing the can on it.
ShownCan ShowCan(const CanSetup& setup) {
    ShownCan shown;
    shown.desk = StartDesktop(setup.desktop);
    if (!shown.desk) return shown;
    if (Status painted = shown.desk->SetRootColor(kDesktopColor); !painted.ok()) {
        ADD_FAILURE() << painted.reason();
        return shown;
    }
    PresetCan(*shown.desk, setup.preferences);
    const std::vector<std::string> env =
        setup.prepare ? setup.prepare(*shown.desk) : std::vector<std::string>{};
    shown.program = StartKelvary(*shown.desk, env);
    if (!shown.program) return shown;
    shown.can = WaitForCan(*shown.desk, *shown.program);
    if (!shown.can) ADD_FAILURE() << "no can of " << kSide << " px on the desktop";
    return shown;
}

// The answers of the can's counts so far, in order (the program writes each with
// KELVARY_TRACE_STARTUP).
std::vector<std::string> Counts(const ChildProcess& program) {
    std::vector<std::string> counts;
    std::istringstream log(program.Log());
    const std::string prefix = "kelvary: can counts \"";
    for (std::string line; std::getline(log, line);) {
        if (line.rfind(prefix, 0) == 0 && line.size() > prefix.size()) {
            counts.push_back(line.substr(prefix.size(), line.size() - prefix.size() - 1));
        }
    }
    return counts;
}

}  // namespace kelvary::testing
