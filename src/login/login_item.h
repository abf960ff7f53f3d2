#pragma once
// Start at login. The launch agent's property list is written where and as the login system
// defines it; what registers the program with the desktop session is the XDG autostart entry,
// which "load" writes and "unload" removes in place of the agent loader the property list was
// made for.

#include <string>
#include <string_view>

#include "base/result.h"
#include "core/app.h"
#include "toolkit/paths.h"

namespace kelvary {

// The home folder's "Library/LaunchAgents/", ending with "/".
std::string LaunchAgentsFolder(const Paths& paths);
// The launch agent's property list: the LaunchAgents folder, the application's identifier,
// ".plist".
std::string LaunchAgentPath(const Paths& paths);
// The autostart entry: "autostart/" of XDG_CONFIG_HOME (home's ".config/" when that is not set
// to an absolute path), the application's identifier, ".desktop".
std::string AutostartEntryPath(const Paths& paths);

// The property list for an agent labelled app_id that opens bundle_path at login: 18 lines with no
// line feed after the last, both values with "&", "<" and ">" written as XML entities.
std::string LaunchAgentText(std::string_view app_id, std::string_view bundle_path);
// The autostart entry that starts `program` (an absolute path) at login.
std::string AutostartEntryText(std::string_view program);
// The Exec value that runs `program` with no argument: the path quoted whole, as a command line
// of a desktop entry quotes an argument, and then escaped as every string value is.
std::string DesktopExecValue(std::string_view program);

// Registers paths.program to start at login: writes the autostart entry, creating the
// configuration and autostart folders (mode 0700) when they are missing.
Status LoadLoginItem(const Paths& paths);
// Removes the autostart entry; a missing entry is not a failure.
Status UnloadLoginItem(const Paths& paths);

// The handler of LoginCheck: flips Login, shows it in the check box (harmless while the
// preferences window is closed), writes the launch agent and loads it or unloads it and
// deletes it, then stores Login, whatever became of the files. Nothing is ever shown.
void SetStartAtLogin(App& app);

}  // namespace kelvary
