/*
 * Settles what a key press does to a recording field and which stored texts may be hot keys.
 * RecordKeyPress deals with the keys that have a job of their own and puts the rest to MayRecord,
 * the test MayBeHotkey also applies after ReadShortcut has split the text. One glyph table serves
 * writing and reading.
 */
#include "toolkit/shortcut_recording.h"

#include <array>
#include <charconv>

#include "toolkit/hotkey_system.h"

namespace kelvary {

namespace {

struct ModifierGlyph {
    std::string_view glyph;
    unsigned bit;
};
// The order here is the order in which ModifierGlyphs writes the glyphs.
constexpr std::array<ModifierGlyph, 4> kModifierGlyphs = {{
    {"⌃", hotkey_modifier::kControl},
    {"⌥", hotkey_modifier::kOption},
    {"⇧", hotkey_modifier::kShift},
    {"⌘", hotkey_modifier::kCommand},
}};

// Shift is left out because Shift with a letter is ordinary typing.
constexpr unsigned kHotkeyModifiers =
    hotkey_modifier::kControl | hotkey_modifier::kOption | hotkey_modifier::kCommand;
constexpr int kLastFunctionKey = 35;

bool IsFunctionKey(std::string_view key) {
    // The zero test refuses "F0" and "F05", so a function key has one spelling.
    if (key.size() < 2 || key.front() != 'F' || key[1] == '0') return false;
    int number = 0;
    const char* end = key.data() + key.size();
    const auto [rest, error] = std::from_chars(key.data() + 1, end, number);
    // The whole rest must be digits: "F13" passes, "F1x" and "F36" do not.
    return error == std::errc() && rest == end && number >= 1 && number <= kLastFunctionKey;
}

bool MayRecord(const KeyPress& press) {
    return !press.key.empty() &&
           ((press.modifiers & kHotkeyModifiers) != 0 || IsFunctionKey(press.key));
}

}  // namespace

std::string ModifierGlyphs(unsigned modifiers) {
    std::string glyphs;
    for (const ModifierGlyph& m : kModifierGlyphs) {
        if ((modifiers & m.bit) != 0) glyphs += m.glyph;
    }
    return glyphs;
}

RecordingOutcome RecordKeyPress(const KeyPress& press) {
    // Shift alone still counts as plain, so Shift+Escape restores too, while Ctrl+Tab goes on to
    // be recorded.
    const bool plain = (press.modifiers & kHotkeyModifiers) == 0;
    if (plain && press.key == key_text::kTab) {
        return {(press.modifiers & hotkey_modifier::kShift) != 0 ? RecordingAction::kFocusPrevious
                                                                 : RecordingAction::kFocusNext,
                {}};
    }
    if (plain && press.key == key_text::kEscape) return {RecordingAction::kRestore, {}};
    // With modifiers or without: neither key is one the hot keys know.
    if (press.key == key_text::kBackspace || press.key == key_text::kDelete) {
        return {RecordingAction::kClear, {}};
    }
    if (!MayRecord(press)) return {RecordingAction::kRefuse, {}};
    return {RecordingAction::kRecord, ModifierGlyphs(press.modifiers) + press.key};
}

KeyPress ReadShortcut(std::string_view shortcut) {
    // The registry reads the modifier glyphs wherever they stand, so they are taken out
    // wherever they stand here too.
    KeyPress press;
    std::size_t i = 0;
    while (i < shortcut.size()) {
        bool glyph = false;
        for (const ModifierGlyph& m : kModifierGlyphs) {
            if (shortcut.substr(i).starts_with(m.glyph)) {
                press.modifiers |= m.bit;
                i += m.glyph.size();
                glyph = true;
                break;
            }
        }
        // A key of several bytes is copied over several rounds. No glyph can match inside it,
        // since a UTF-8 character's first byte differs from any continuation byte. "⌃⇧E" moves i
        // from 0 to 3 to 6 and leaves "E".
        if (!glyph) press.key += shortcut[i++];
    }
    return press;
}

bool MayBeHotkey(std::string_view shortcut) {
    return MayRecord(ReadShortcut(shortcut));
}

}  // namespace kelvary
