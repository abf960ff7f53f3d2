#pragma once
// A stored shortcut ("⇧⌘E") as the key-equivalent hint of a menu item ("Shift+Cmd+E").

#include <string>
#include <string_view>

namespace kelvary {

// "+" goes between the characters by the text's length (2, 3 or 4 characters, each glyph being
// one), then the glyphs become words: ⇧ Shift, ⌘ Cmd, ⌥ Alt, ⌃ Ctrl. A key text of several
// characters is split by the same positions ("⌘F5" gives "Cmd+F+5"); five characters or more get
// no "+". A text that may not be a global hot key (toolkit/shortcut_recording.h) gets no label.
std::string ShortcutLabel(std::string_view text);

}  // namespace kelvary
