#include "menubar/status_tooltip.h"

#include <array>
#include <string_view>

#include "settings/keys.h"
#include "settings/settings.h"
#include "toolkit/shortcut_recording.h"
#include "trash/intervals.h"

namespace kelvary {

namespace {

std::string AutoEmptyLine(const AppState& s) {
    if (s.AutoEmptyTrash == 0) return "Auto-emptying of Trash is disabled";
    if (s.AutoEmptyTrash == 1) {
        return std::string("Auto-emptying of Trash is enabled") +
               "\nYour Trash will be emptied every " + std::string(IntervalText(s.RefreshInterval));
    }
    return {};
}

std::string DesktopLine(const AppState& s) {
    if (s.ShowTrashOnDesk != 1) return {};
    if (s.RightMenu == 0) return "\nLeft double-click can Inspect the Trash";
    if (s.RightMenu == 1) return "\nRight-click can Inspect or Empty the Trash";
    return {};
}

}  // namespace

std::string StatusTooltipText(App& app) {
    const AppState& s = app.state;
    struct ShortcutLine {
        std::string_view key;
        const std::string& shortcut;
        std::string_view action;
    };
    const std::array<ShortcutLine, 3> lines = {{
        {key::ShortKey1, s.ShortKey1, " will Empty the Trash"},
        {key::ShortKey2, s.ShortKey2, " will Inspect the Trash"},
        {key::ShortKey3, s.ShortKey3, " will toggle the Desktop Trash icon"},
    }};
    // Whether a shortcut exists is read afresh from the store; the text shown is the one in
    // memory (the two agree whenever the preferences window is closed). A text that is never
    // registered names no key.
    std::string shortcuts;
    for (const ShortcutLine& line : lines) {
        if (ReadStringSetting(app.defaults, line.key).empty() || !MayBeHotkey(line.shortcut)) {
            continue;
        }
        shortcuts += "\n" + line.shortcut + std::string(line.action);
    }
    std::string tooltip = AutoEmptyLine(s) + DesktopLine(s);
    if (!shortcuts.empty()) tooltip += "\n" + shortcuts;
    return tooltip;
}

void UpdateStatusTooltip(App& app) {
    app.tk.SetStatusItemTooltip(StatusTooltipText(app));
}

}  // namespace kelvary
