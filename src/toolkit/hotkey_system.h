#pragma once
// System-wide hot keys: key combinations that reach the program whichever application has the
// keyboard.
//
// A combination is a virtual key code of the ANSI keyboard layout the stored shortcuts were
// defined for (see hotkeys/key_code_map.h) plus modifier bits. The system turns the code into the
// key of the keyboard at hand. On X11 the desktop backend grabs the key on the root window; on a
// Wayland session with the desktop portal's global shortcuts it asks the portal to bind it; the
// headless backend records registrations and lets a test press them.

#include <cstdint>
#include <functional>
#include <string_view>

namespace kelvary {

// What a registration is known by when its combination is pressed.
struct HotkeyId {
    std::uint32_t signature = 0;
    std::uint32_t id = 0;
    bool operator==(const HotkeyId&) const = default;
};

// Modifier bits of a combination.
namespace hotkey_modifier {
inline constexpr unsigned kCommand = 256;   // ⌘: the Super key
inline constexpr unsigned kShift = 512;     // ⇧
inline constexpr unsigned kOption = 2048;   // ⌥: the Alt key
inline constexpr unsigned kControl = 4096;  // ⌃
}  // namespace hotkey_modifier

// Results of Register and Unregister: 0 on success, otherwise why not.
namespace hotkey_status {
inline constexpr int kOk = 0;
inline constexpr int kNotInstalled = 1;  // no handler installed yet
inline constexpr int kUnavailable = 2;   // no global hot keys on this desktop
inline constexpr int kNoSuchKey = 3;     // the keyboard has no key for the code
inline constexpr int kTaken = 4;         // another program holds the combination
inline constexpr int kUnknownRegistration = 5;
}  // namespace hotkey_status

// A registration, for undoing it; never 0.
using HotkeyRef = std::uint64_t;

class HotkeySystem {
public:
    using PressedHandler = std::function<void(HotkeyId)>;

    virtual ~HotkeySystem() = default;

    // Installs the one handler: from now on, a press of a registered combination calls pressed
    // with the id it was registered under. The handler runs while the Toolkit waits for events
    // and should only post events. False when the system refuses.
    virtual bool InstallHandler(PressedHandler pressed) = 0;

    // Names what the registration made next under id does, for a system that shows the user the
    // program's hot keys (the desktop portal lists them in the desktop's shortcut settings):
    // name is a stable identifier of lower-case letters, digits and '-' ("empty-trash"),
    // description a readable one ("Empty the Trash"). Call it before Register; systems that
    // show nothing keep nothing.
    virtual void Describe(HotkeyId /*id*/, std::string_view /*name*/,
                          std::string_view /*description*/) {}

    // Takes the combination system-wide. On success stores the registration in *ref and answers
    // hotkey_status::kOk; otherwise answers why not and takes nothing.
    virtual int Register(int key_code, unsigned modifiers, HotkeyId id, HotkeyRef* ref) = 0;

    // Gives the combination back.
    virtual int Unregister(HotkeyRef ref) = 0;

    // Lets every registered combination through to the focused window for a while, as a field
    // recording a shortcut needs: the program's own hot keys would otherwise be taken before the
    // field sees them. The registrations keep their refs and ids; one registered meanwhile takes
    // its combination on Resume. Counted: the grabs return with the last Resume. A system without
    // grabs has nothing to let through.
    virtual void Suspend() {}
    virtual void Resume() {}

protected:
    HotkeySystem() = default;
    HotkeySystem(const HotkeySystem&) = delete;
    HotkeySystem& operator=(const HotkeySystem&) = delete;
};

}  // namespace kelvary
