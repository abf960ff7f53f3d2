#include "hotkeys/shortcut_label.h"

#include "toolkit/shortcut_recording.h"
#include "toolkit/text.h"

namespace kelvary {

std::string ShortcutLabel(std::string_view text) {
    // Never a hot key, so the item names no key for it.
    if (!MayBeHotkey(text)) return {};
    std::string label(text);
    const std::size_t n = text::Length(label);
    // Each insertion counts in the text the one before it left.
    const std::size_t inserts = n >= 2 && n <= 4 ? n - 1 : 0;
    for (std::size_t i = 0; i < inserts; ++i) label = text::Insert(label, "+", 2 + 2 * i);
    label = text::ReplaceAll(label, "⇧", "Shift");
    label = text::ReplaceAll(label, "⌘", "Cmd");
    label = text::ReplaceAll(label, "⌥", "Alt");
    label = text::ReplaceAll(label, "⌃", "Ctrl");
    return label;
}

}  // namespace kelvary
