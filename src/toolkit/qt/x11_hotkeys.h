#pragma once
// Hot keys on an X11 desktop: each combination is a passive key grab on the root window, made on
// Qt's own connection, and the presses reach the program through Qt's native event filter.
//
// A combination is grabbed once for every lock state (none, NumLock, CapsLock, both), since the
// server matches a grab's modifiers exactly and a user expects the hot key to work whatever lock
// is on. A key that sits on several keycodes of the keyboard is grabbed on each of them.

#include <QAbstractNativeEventFilter>
#include <cstdint>
#include <memory>
#include <vector>

#include "toolkit/hotkey_system.h"

struct xcb_connection_t;
class QTimer;

namespace kelvary {

class X11Hotkeys final : public HotkeySystem, private QAbstractNativeEventFilter {
public:
    // Null unless Qt runs on X11 with a live connection (not under Wayland or offscreen).
    static std::unique_ptr<X11Hotkeys> ForApplication();
    ~X11Hotkeys() override;

    bool InstallHandler(PressedHandler pressed) override;
    int Register(int key_code, unsigned modifiers, HotkeyId id, HotkeyRef* ref) override;
    int Unregister(HotkeyRef ref) override;
    void Suspend() override;
    void Resume() override;

private:
    struct KeyTable;
    struct Registration {
        HotkeyRef ref = 0;
        int key_code = 0;
        unsigned modifiers = 0;
        std::uint16_t x_modifiers = 0;
        HotkeyId id;
        std::vector<std::uint8_t> keycodes;  // grabbed in every lock state
        // A press is passed on once until its key is released: holding the key must not repeat.
        bool held = false;
        // Without detectable auto-repeat the server sends a release and a press with one
        // timestamp for each repeat; a press at the time of the last release is such a repeat.
        std::uint32_t released_at = 0;
    };

    X11Hotkeys(xcb_connection_t* connection, std::uint32_t root);

    bool nativeEventFilter(const QByteArray& event_type, void* message, qintptr* result) override;
    bool OnKeyPress(std::uint8_t keycode, std::uint16_t state, std::uint32_t time);
    bool OnKeyRelease(std::uint8_t keycode, std::uint32_t time);

    // The keycodes that carry the keysym on the keyboard at hand.
    std::vector<std::uint8_t> KeycodesOf(std::uint32_t keysym) const;
    std::uint16_t ReadNumLockMask() const;
    std::vector<std::uint16_t> LockVariants() const;
    // Grabs the keycode in every lock state, or nothing: answers a hotkey_status.
    int GrabAllVariants(std::uint8_t keycode, std::uint16_t x_modifiers);
    void UngrabAllVariants(std::uint8_t keycode, std::uint16_t x_modifiers);
    // Waits until the server has handled everything sent so far.
    void Sync();

    // The keyboard's layout or modifier map changed: the grabs follow the keys to their new
    // keycodes and the new NumLock modifier.
    void ScheduleRegrab();
    void Regrab();
    // Grabs the registration's key on the keycodes that carry it now, leaving out any keycode
    // another client took in the meantime.
    void GrabWhatIsFree(Registration& r);
    void UngrabRegistration(const Registration& r);

    xcb_connection_t* connection_;
    std::uint32_t root_;
    std::unique_ptr<KeyTable> keys_;
    std::uint16_t num_lock_ = 0;
    // The first event number of the XKEYBOARD extension; 0 when the server has none.
    std::uint8_t xkb_first_event_ = 0;
    std::unique_ptr<QTimer> regrab_timer_;
    PressedHandler pressed_;
    bool filtering_ = false;
    std::vector<Registration> registrations_;
    HotkeyRef next_ref_ = 1;
    // Suspend calls not yet undone; while above 0 nothing is grabbed.
    int suspended_ = 0;
};

}  // namespace kelvary
