#pragma once
// The three global shortcuts: a stored shortcut text becomes a system-wide hot key that posts
// its event into the Toolkit's queue, whichever application has the keyboard.

#include <string>
#include <string_view>

#include "core/app.h"

namespace kelvary {

// How the hot key of an action's event is named to the hot-key system (see
// HotkeySystem::Describe): "empty-trash" / "Empty the Trash" and the like for the three actions,
// "hotkey-<event>" for any other event.
struct HotkeyDescription {
    std::string name;
    std::string description;
};
HotkeyDescription DescribeHotkey(int event);

// Installs the one handler of hot-key presses. False when the system refuses it; then nothing
// can be registered.
bool InstallHotkeyHandler(App& app);

// True when the shortcut is now a hot key that posts event. A text that may not be a global hot
// key (MayBeHotkey: no Control, Alt or Super and no function key), one of fewer than two
// characters, a key the key-code map lacks, or a combination the system refuses (another program
// holds it, this keyboard has no such key, the desktop has no global hot keys) is not registered
// and leaves no entry.
bool RegisterHotkey(App& app, std::string_view text, int event);

// Removes every hot key whose text is text or whose event is event, so ("", event) removes one
// action's. Stops at the first one the system will not give back; it and the rest stay.
void UnregisterHotkey(App& app, std::string_view text, int event);

// The system reports a press: posts the event of the first entry with this id, and nothing else.
void HotkeyPressedHandler(App& app, HotkeyId id);

}  // namespace kelvary
