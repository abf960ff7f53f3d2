#pragma once
// What a key press does to a shortcut field that records, and which shortcut texts may become
// global hot keys. Both backends' fields and the hot-key registry follow this one rule.
//
// A global hot key takes its combination from every program on the desktop. Only a combination
// no one types as text may become one: it holds Control, Alt or Super, or its key is a function
// key. Tab and Shift+Tab belong to the focus, Escape undoes, and Backspace and Delete clear.

#include <string>
#include <string_view>

namespace kelvary {

// Why a press was not recorded, shown by the field.
inline constexpr std::string_view kShortcutRefusal = "Use Ctrl, Alt or Super with a key";

// The key texts of a shortcut that the rule treats apart; the others ("E", "5", "F13", "↩",
// "Space", "←", ...) are as a stored shortcut holds them.
namespace key_text {
inline constexpr std::string_view kTab = "Tab";
inline constexpr std::string_view kEscape = "⎋";
inline constexpr std::string_view kBackspace = "⌫";
inline constexpr std::string_view kDelete = "⌦";
inline constexpr std::string_view kReturn = "↩";
inline constexpr std::string_view kSpace = "Space";
inline constexpr std::string_view kUp = "↑";
inline constexpr std::string_view kDown = "↓";
}  // namespace key_text

// A key press as a field sees it: the key's text (empty for a key that has none, such as a
// media key) and the modifiers held, as hotkey_modifier bits. A modifier key pressed on its
// own is no press here: the backend lets it pass.
struct KeyPress {
    std::string key;
    unsigned modifiers = 0;
};

enum class RecordingAction {
    kFocusNext,      // Tab: to the next control, nothing recorded
    kFocusPrevious,  // Shift+Tab
    kRestore,        // Escape: back to the text the field had when it got the focus
    kClear,          // Backspace, Delete: no shortcut
    kRecord,         // the field shows text
    kRefuse,         // the field keeps its text and shows kShortcutRefusal
};

struct RecordingOutcome {
    RecordingAction action = RecordingAction::kRefuse;
    std::string text;  // kRecord only
};

RecordingOutcome RecordKeyPress(const KeyPress& press);

// The modifier glyphs of the bits, in their fixed order: ⌃ ⌥ ⇧ ⌘.
std::string ModifierGlyphs(unsigned modifiers);

// The press a shortcut text stands for: its glyphs as modifiers, the rest as the key.
KeyPress ReadShortcut(std::string_view shortcut);

// Whether a stored shortcut text may be registered as a global hot key: it has a key, and holds
// ⌃, ⌥ or ⌘ or its key is F1 to F35. A text an older version or a hand edit left ("E", "⇧E",
// "↩") may not.
bool MayBeHotkey(std::string_view shortcut);

}  // namespace kelvary
