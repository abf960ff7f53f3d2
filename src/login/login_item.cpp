#include "login/login_item.h"

#include <cstdint>

#include "core/ids.h"
#include "settings/keys.h"
#include "settings/settings.h"
#include "toolkit/files.h"
#include "toolkit/text.h"

namespace kelvary {

namespace {

// The agent: its label, then "open" with the bundle's path as what runs at login, run when
// loaded, not kept alive, and only for the graphical login. The dictionary closes on the line of
// the last string, as the login system's own files have it.
constexpr std::string_view kLaunchAgentTemplate =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n"
    "<dict>\n"
    "\t<key>Label</key>\n"
    "\t<string>{appid}</string>\n"
    "\t<key>ProgramArguments</key>\n"
    "\t<array>\n"
    "\t\t<string>/usr/bin/open</string>\n"
    "\t\t<string>{apppath}</string>\n"
    "\t</array>\n"
    "\t<key>RunAtLoad</key>\n"
    "\t<true/>\n"
    "\t<key>KeepAlive</key>\n"
    "\t<false/>\n"
    "\t<key>LimitLoadToSessionType</key>\n"
    "\t<string>Aqua</string></dict>\n"
    "</plist>";

// Only the three characters the agent's format asks for; the values stand in element text, where
// quotes need nothing.
std::string XmlText(std::string_view value) {
    std::string out;
    for (const char c : value) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// A desktop entry's string value: a backslash and the control characters a line cannot hold
// are escaped. No value here starts with a blank, so "\s" is never needed.
std::string DesktopString(std::string_view value) {
    std::string out;
    for (const char c : value) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string WithSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

std::string ConfigFolder(const Paths& paths) {
    return paths.config_home.empty() ? paths.home + ".config/" : WithSlash(paths.config_home);
}

// One level, as CreateDirectory makes it; a folder already there (or a link to one) is kept.
Status EnsureFolder(const std::string& folder) {
    if (FileSize(folder) == kFileIsDirectory) return {};
    return CreateDirectory(folder);
}

Status WriteTextFile(const std::string& path, std::string_view text) {
    Result<TextFile> file = TextFile::Create(path);
    if (!file) return file.failure();
    // Close also reports a write that failed.
    (void)file->Write(text);
    return file->Close();
}

void SwitchOn(const Paths& paths) {
    if (!EnsureFolder(LaunchAgentsFolder(paths)).ok()) return;
    if (!WriteTextFile(LaunchAgentPath(paths), LaunchAgentText(AppIdentifier, paths.program))
             .ok()) {
        return;
    }
    // Loading is not waited for and its outcome is not looked at.
    (void)LoadLoginItem(paths);
}

void SwitchOff(const Paths& paths) {
    const std::string agent = LaunchAgentPath(paths);
    if (FileSize(agent) == kFileMissing) return;
    // Unloaded first, so the registration goes while the agent it came from is still there; the
    // agent is deleted whatever the unload said.
    (void)UnloadLoginItem(paths);
    (void)DeleteFile(agent);
}

}  // namespace

std::string LaunchAgentsFolder(const Paths& paths) {
    return paths.home + "Library/LaunchAgents/";
}

std::string LaunchAgentPath(const Paths& paths) {
    return LaunchAgentsFolder(paths) + std::string(AppIdentifier) + ".plist";
}

std::string AutostartEntryPath(const Paths& paths) {
    return ConfigFolder(paths) + "autostart/" + std::string(AppIdentifier) + ".desktop";
}

std::string LaunchAgentText(std::string_view app_id, std::string_view bundle_path) {
    const std::string with_id = text::ReplaceAll(kLaunchAgentTemplate, "{appid}", XmlText(app_id));
    return text::ReplaceAll(with_id, "{apppath}", XmlText(bundle_path));
}

std::string DesktopExecValue(std::string_view program) {
    std::string quoted = "\"";
    for (const char c : program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        // A lone "%" would start a field code.
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';
    return DesktopString(quoted);
}

std::string AutostartEntryText(std::string_view program) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Kelvary\n"
           "Comment=A Trash enhancer for Linux desktops\n"
           "Exec=" +
           DesktopExecValue(program) +
           "\n"
           "TryExec=" +
           DesktopString(program) +
           "\n"
           "Icon=com.morvane.Kelvary\n"
           "X-GNOME-Autostart-enabled=true\n";
}

Status LoadLoginItem(const Paths& paths) {
    const std::string config = ConfigFolder(paths);
    if (Status made = EnsureFolder(config); !made.ok()) return made;
    if (Status made = EnsureFolder(config + "autostart/"); !made.ok()) return made;
    return WriteTextFile(AutostartEntryPath(paths), AutostartEntryText(paths.program));
}

Status UnloadLoginItem(const Paths& paths) {
    const std::string entry = AutostartEntryPath(paths);
    if (FileSize(entry) == kFileMissing) return {};
    return DeleteFile(entry);
}

void SetStartAtLogin(App& app) {
    AppState& s = app.state;
    s.Login = static_cast<std::uint8_t>(1 - s.Login);
    app.tk.SetControlState(LoginCheck, s.Login);

    // Without the program's own path there is nothing to register; the choice is still kept.
    const Paths& paths = app.tk.paths();
    if (!paths.program.empty()) {
        if (s.Login == 1) {
            SwitchOn(paths);
        } else if (s.Login == 0) {
            SwitchOff(paths);
        }
    }

    StoreByte(app.defaults, key::Login, s.Login);
    SaveSettings(app.defaults);
}

}  // namespace kelvary
