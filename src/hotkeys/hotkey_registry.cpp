/*
 * Turns shortcut texts into system-wide hot keys and their presses into Toolkit events.
 * InstallHotkeyHandler must succeed first, since RegisterHotkey and UnregisterHotkey do nothing
 * until HotkeysReady is set. RegisterHotkey splits the text into modifiers and a key, looks up the
 * key code and lists an entry once the system accepts it; HotkeyPressedHandler later finds that
 * entry by its id and posts its event.
 */
#include "hotkeys/hotkey_registry.h"

#include <string>

#include "core/ids.h"
#include "hotkeys/key_code_map.h"
#include "toolkit/shortcut_recording.h"
#include "toolkit/text.h"

namespace kelvary {

namespace {

// The modifier glyphs of a shortcut text and the bits they stand for.
struct ModifierGlyph {
    std::string_view glyph;
    unsigned bit;
};
constexpr ModifierGlyph kModifierGlyphs[] = {
    {"⌃", hotkey_modifier::kControl},
    {"⌥", hotkey_modifier::kOption},
    {"⇧", hotkey_modifier::kShift},
    {"⌘", hotkey_modifier::kCommand},
};

struct Combination {
    std::string key_name;
    unsigned modifiers = 0;
};

// Modifiers may stand anywhere and the Return and Escape glyphs replace what was collected
// before them, so a text is read character by character rather than as prefix and key.
Combination ReadCombination(std::string_view text) {
    Combination combination;
    const std::size_t n = text::Length(text);
    // Positions count from 1 and step by whole characters, so a glyph of several bytes is compared
    // in one piece.
    for (std::size_t i = 1; i <= n; ++i) {
        const std::string c = text::Mid(text, i, 1);
        bool modifier = false;
        for (const ModifierGlyph& m : kModifierGlyphs) {
            if (c == m.glyph) {
                combination.modifiers |= m.bit;
                modifier = true;
            }
        }
        if (modifier) continue;
        // Assignment, not appending: "A↩" reads as "Return", whereas "↩A" becomes "ReturnA", which
        // the key-code map lacks.
        if (c == "⎋") {
            combination.key_name = "Esc";
        } else if (c == "↩") {
            combination.key_name = "Return";
        } else {
            combination.key_name += c;
        }
    }
    return combination;
}

// What each action's hot key is called where the desktop lists the program's shortcuts; the
// descriptions say what the menu items do.
struct HotkeyName {
    int event;
    std::string_view name;
    std::string_view description;
};
constexpr HotkeyName kHotkeyNames[] = {
    {EventHotkeyEmpty, "empty-trash", "Empty the Trash"},
    {EventHotkeyInspect, "inspect-trash", "Inspect the Trash"},
    {EventHotkeyToggleDesk, "toggle-desktop-trash", "Show or hide the Desktop Trash"},
};

}  // namespace

HotkeyDescription DescribeHotkey(int event) {
    for (const HotkeyName& n : kHotkeyNames) {
        if (n.event == event) return {std::string(n.name), std::string(n.description)};
    }
    // An event outside the table, say 42, gets "hotkey-42" as both name and description.
    const std::string name = "hotkey-" + std::to_string(event);
    return {name, name};
}

bool InstallHotkeyHandler(App& app) {
    app.hotkeys.HotkeyList.clear();
    // Cleared before the attempt, so a refused handler leaves registration switched off.
    app.state.HotkeysReady = false;
    app.hotkeys.NextHotkeyId = 1;
    // The handler keeps this pointer, so the App has to outlive it.
    App* const owner = &app;
    if (!app.tk.Hotkeys().InstallHandler(
            [owner](HotkeyId id) { HotkeyPressedHandler(*owner, id); })) {
        return false;
    }
    app.state.HotkeysReady = true;
    return true;
}

bool RegisterHotkey(App& app, std::string_view text, int event) {
    // A bare key grabbed globally would be taken from every program on the desktop.
    if (!app.state.HotkeysReady || text::Length(text) < 2 || !MayBeHotkey(text)) return false;
    // "⇧⌘E" gives the Shift and Command bits and the key name "E", which maps to code 14. A text
    // of modifiers alone leaves the name empty and is turned down.
    const Combination combination = ReadCombination(text);
    if (combination.key_name.empty()) return false;
    const std::optional<int> key_code = KeyCodeOf(combination.key_name);
    if (!key_code) return false;

    HotkeyEntry entry;
    entry.shortcut_text = std::string(text);
    entry.event_number = event;
    // The number is used up even if the system then refuses the key, so a later hot key never
    // shares an id with a refused one.
    entry.hotkey_id.id = app.hotkeys.NextHotkeyId++;
    entry.hotkey_id.signature = HotkeySignatureBase + entry.hotkey_id.id;
    const HotkeyDescription description = DescribeHotkey(event);
    app.tk.Hotkeys().Describe(entry.hotkey_id, description.name, description.description);
    const int status = app.tk.Hotkeys().Register(*key_code, combination.modifiers, entry.hotkey_id,
                                                 &entry.hotkey_ref);
    if (status != hotkey_status::kOk) return false;
    app.hotkeys.HotkeyList.push_back(std::move(entry));
    return true;
}

void UnregisterHotkey(App& app, std::string_view text, int event) {
    if (!app.state.HotkeysReady) return;
    std::vector<HotkeyEntry>& list = app.hotkeys.HotkeyList;
    for (auto it = list.begin(); it != list.end();) {
        // An entry stays only when both its text and its event differ. An empty text matches no
        // entry, as registered texts have at least two characters.
        if (it->shortcut_text != text && it->event_number != event) {
            ++it;
            continue;
        }
        // The system gives the key back before the entry is erased, so a refusal leaves the entry,
        // with its reference, in the list.
        if (app.tk.Hotkeys().Unregister(it->hotkey_ref) != hotkey_status::kOk) return;
        it = list.erase(it);
    }
}

void HotkeyPressedHandler(App& app, HotkeyId id) {
    for (const HotkeyEntry& entry : app.hotkeys.HotkeyList) {
        if (entry.hotkey_id == id) {
            // RegisterHotkey sets only the event number; the window, object, type and data go out
            // as HotkeyEntry initialises them.
            app.tk.PostEvent(static_cast<int>(entry.event_number),
                             static_cast<int>(entry.post_window),
                             static_cast<int>(entry.post_object), static_cast<int>(entry.post_type),
                             entry.post_data);
            return;
        }
    }
}

}  // namespace kelvary
