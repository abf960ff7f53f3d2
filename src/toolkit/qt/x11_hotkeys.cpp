/*
 * Takes system-wide key combinations by grabbing keys on the first X screen's root window, over
 * Qt's own connection, and calls one handler with the id of the combination pressed. Register
 * turns a key code into a keysym, then into the keycodes that carry it, and grabs those with their
 * CapsLock and NumLock variants. Presses come back through the native event filter, which matches
 * them to registrations_. Layout changes reach the same filter and start a timer, whose Regrab
 * rebuilds the key table and moves the grabs. Between Suspend and Resume the registrations stay
 * while their grabs are given up. InstallHandler has to come before Register.
 */
#include "toolkit/qt/x11_hotkeys.h"

#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "toolkit/qt/hotkey_keys.h"
#include "toolkit/qt/x11_selection.h"

namespace kelvary {

namespace {

// The X error a grab of a combination that another client holds fails with.
constexpr std::uint8_t kBadAccess = 10;

// XKEYBOARD events carry their own type in the second byte.
constexpr std::uint8_t kXkbNewKeyboardNotify = 0;
constexpr std::uint8_t kXkbMapNotify = 1;

// The eight modifier bits, 0xFF together. The state of a key event also carries pointer buttons
// and the keyboard group in higher bits, which must not take part in the comparison with a
// registration.
constexpr std::uint16_t kModifierBits = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_LOCK |
                                        XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_2 |
                                        XCB_MOD_MASK_3 | XCB_MOD_MASK_4 | XCB_MOD_MASK_5;

// Control with Option gives 0x04 | 0x08 = 0x0C. Bits other than these four are dropped, so two
// different inputs can give the same X mask; Register therefore compares the X masks.
std::uint16_t XModifiers(unsigned modifiers) {
    std::uint16_t x = 0;
    if ((modifiers & hotkey_modifier::kControl) != 0) x |= XCB_MOD_MASK_CONTROL;
    if ((modifiers & hotkey_modifier::kOption) != 0) x |= XCB_MOD_MASK_1;
    if ((modifiers & hotkey_modifier::kShift) != 0) x |= XCB_MOD_MASK_SHIFT;
    if ((modifiers & hotkey_modifier::kCommand) != 0) x |= XCB_MOD_MASK_4;
    return x;
}

// A grab matches the modifier state exactly, lock keys included, so a combination needs one grab
// for each lock state. With NumLock on Mod2 (0x10) the variants are 0, 0x02, 0x10 and 0x12.
std::vector<std::uint16_t> LockVariantsWith(std::uint16_t num_lock) {
    std::vector<std::uint16_t> variants = {0, XCB_MOD_MASK_LOCK};
    // A keyboard without NumLock (or with it on no modifier) has only the CapsLock variants.
    if (num_lock != 0 && num_lock != XCB_MOD_MASK_LOCK) {
        variants.push_back(num_lock);
        variants.push_back(static_cast<std::uint16_t>(num_lock | XCB_MOD_MASK_LOCK));
    }
    return variants;
}

}  // namespace

// Owns the xcb key symbol table. The pointer is null if the allocation failed; KeycodesOf then
// finds no keys and Register answers kNoSuchKey.
struct X11Hotkeys::KeyTable {
    explicit KeyTable(xcb_connection_t* connection) : symbols(xcb_key_symbols_alloc(connection)) {
        // The table fetches the keyboard mapping lazily; ask now so that nothing is left pending
        // on the connection when the table goes.
        if (symbols != nullptr) {
            const xcb_setup_t* setup = xcb_get_setup(connection);
            (void)xcb_key_symbols_get_keysym(symbols, setup->min_keycode, 0);
        }
    }
    ~KeyTable() {
        if (symbols != nullptr) xcb_key_symbols_free(symbols);
    }
    // A copy would free the same table twice.
    KeyTable(const KeyTable&) = delete;
    KeyTable& operator=(const KeyTable&) = delete;

    xcb_key_symbols_t* symbols;
};

std::unique_ptr<X11Hotkeys> X11Hotkeys::ForApplication() {
    xcb_connection_t* connection = QtX11Connection();
    if (connection == nullptr) return nullptr;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (screen == nullptr) return nullptr;
    return std::unique_ptr<X11Hotkeys>(new X11Hotkeys(connection, screen->root));
}

X11Hotkeys::X11Hotkeys(xcb_connection_t* connection, std::uint32_t root)
    : connection_(connection),
      root_(root),
      keys_(std::make_unique<KeyTable>(connection)),
      regrab_timer_(std::make_unique<QTimer>()) {
    // Looks NumLock up through keys_, so it can run only once the key table is made.
    num_lock_ = ReadNumLockMask();

    static constexpr char kXkb[] = "XKEYBOARD";
    xcb_query_extension_reply_t* xkb = xcb_query_extension_reply(
        connection_,
        xcb_query_extension(connection_, static_cast<std::uint16_t>(std::strlen(kXkb)), kXkb),
        nullptr);
    if (xkb != nullptr) {
        if (xkb->present != 0) xkb_first_event_ = xkb->first_event;
        std::free(xkb);
    }

    // A layout switch arrives as a burst of notifications; one regrab after the burst suffices.
    regrab_timer_->setSingleShot(true);
    regrab_timer_->setInterval(0);
    // The timer is both owned by this object and the context of the connection, so Regrab cannot
    // be called after the object is gone.
    QObject::connect(regrab_timer_.get(), &QTimer::timeout, regrab_timer_.get(),
                     [this] { Regrab(); });
}

X11Hotkeys::~X11Hotkeys() {
    // The connection belongs to the application object; once that is gone, so are the grabs.
    if (QCoreApplication::instance() == nullptr) return;
    if (filtering_) QCoreApplication::instance()->removeNativeEventFilter(this);
    if (suspended_ == 0) {
        for (const Registration& r : registrations_) UngrabRegistration(r);
    }
    // The connection outlives this object, and the ungrabs may still sit in its output buffer.
    xcb_flush(connection_);
}

// A later call replaces the handler but leaves the one installed filter in place. An empty handler
// is refused and the earlier one stays.
bool X11Hotkeys::InstallHandler(PressedHandler pressed) {
    if (!pressed) return false;
    pressed_ = std::move(pressed);
    if (!filtering_) {
        QCoreApplication::instance()->installNativeEventFilter(this);
        filtering_ = true;
    }
    return true;
}

// Succeeds for all keycodes of the key or for none, and writes *ref only on success.
int X11Hotkeys::Register(int key_code, unsigned modifiers, HotkeyId id, HotkeyRef* ref) {
    if (!pressed_) return hotkey_status::kNotInstalled;
    const std::optional<std::uint32_t> keysym = KeysymOfKeyCode(key_code);
    if (!keysym) return hotkey_status::kNoSuchKey;
    const std::vector<std::uint8_t> keycodes = KeycodesOf(*keysym);
    if (keycodes.empty()) return hotkey_status::kNoSuchKey;

    // The server lets a client grab what it already holds, so a second registration of one
    // combination has to be refused here.
    const std::uint16_t x_modifiers = XModifiers(modifiers);
    for (const Registration& r : registrations_) {
        if (r.x_modifiers != x_modifiers) continue;
        const bool shared = std::any_of(keycodes.begin(), keycodes.end(), [&](std::uint8_t k) {
            return std::find(r.keycodes.begin(), r.keycodes.end(), k) != r.keycodes.end();
        });
        // The second test catches a registration that lost some or all of its keycodes in a
        // regrab: it shares none with the new one, yet is still the same combination.
        if (shared || (r.key_code == key_code && r.modifiers == modifiers)) {
            return hotkey_status::kTaken;
        }
    }

    std::vector<std::uint8_t> grabbed;
    if (suspended_ > 0) {
        // Nothing is grabbed while suspended, so whether another client holds the combination
        // is only found out on Resume.
        grabbed = keycodes;
    } else {
        for (std::uint8_t keycode : keycodes) {
            const int status = GrabAllVariants(keycode, x_modifiers);
            if (status != hotkey_status::kOk) {
                // If a key sits on two keycodes and the second is refused, the first is given back
                // here. GrabAllVariants has already undone the refused one.
                for (std::uint8_t k : grabbed) UngrabAllVariants(k, x_modifiers);
                Sync();
                return status;
            }
            grabbed.push_back(keycode);
        }
    }

    Registration registration;
    // Refs count up and are not handed out again after Unregister, so an old ref does not come to
    // name a newer registration.
    registration.ref = next_ref_++;
    registration.key_code = key_code;
    registration.modifiers = modifiers;
    registration.x_modifiers = x_modifiers;
    registration.id = id;
    registration.keycodes = std::move(grabbed);
    registrations_.push_back(std::move(registration));
    *ref = registrations_.back().ref;
    return hotkey_status::kOk;
}

int X11Hotkeys::Unregister(HotkeyRef ref) {
    const auto it = std::find_if(registrations_.begin(), registrations_.end(),
                                 [&](const Registration& r) { return r.ref == ref; });
    if (it == registrations_.end()) return hotkey_status::kUnknownRegistration;
    if (suspended_ == 0) UngrabRegistration(*it);
    registrations_.erase(it);
    // The key belongs to the focused window again as soon as this returns.
    Sync();
    return hotkey_status::kOk;
}

void X11Hotkeys::Suspend() {
    // Calls nest: only the first one releases the grabs.
    if (suspended_++ > 0) return;
    for (Registration& r : registrations_) {
        UngrabRegistration(r);
        r.held = false;
    }
    // The next key press already goes to the focused window.
    Sync();
}

void X11Hotkeys::Resume() {
    // After two Suspends the first Resume leaves the count at 1 and grabs nothing. A Resume
    // without a Suspend is ignored, so the count cannot go below zero.
    if (suspended_ == 0 || --suspended_ > 0) return;
    for (Registration& r : registrations_) GrabWhatIsFree(r);
    xcb_flush(connection_);
}

// Leaves r.keycodes as it was, so during a suspension the list does not mean that the keys are
// grabbed. It works with the present num_lock_, which must be the one the grabs were made with.
void X11Hotkeys::UngrabRegistration(const Registration& r) {
    for (std::uint8_t keycode : r.keycodes) UngrabAllVariants(keycode, r.x_modifiers);
}

// Looks the keycodes up afresh, since the layout may have changed meanwhile. The caller must have
// released the old grabs first: r.keycodes is their only record and is cleared here.
void X11Hotkeys::GrabWhatIsFree(Registration& r) {
    const std::optional<std::uint32_t> keysym = KeysymOfKeyCode(r.key_code);
    const std::vector<std::uint8_t> keycodes =
        keysym ? KeycodesOf(*keysym) : std::vector<std::uint8_t>{};
    r.keycodes.clear();
    r.held = false;
    // The registration stays and works on the keycodes it could take.
    for (std::uint8_t keycode : keycodes) {
        if (GrabAllVariants(keycode, r.x_modifiers) == hotkey_status::kOk) {
            r.keycodes.push_back(keycode);
        }
    }
}

std::vector<std::uint8_t> X11Hotkeys::KeycodesOf(std::uint32_t keysym) const {
    std::vector<std::uint8_t> keycodes;
    if (keys_->symbols == nullptr) return keycodes;
    xcb_keycode_t* found = xcb_key_symbols_get_keycode(keys_->symbols, keysym);
    if (found == nullptr) return keycodes;
    for (const xcb_keycode_t* k = found; *k != XCB_NO_SYMBOL; ++k) {
        // The library may list a keycode more than once; each is kept once, in the order found.
        if (std::find(keycodes.begin(), keycodes.end(), *k) == keycodes.end()) {
            keycodes.push_back(*k);
        }
    }
    std::free(found);
    return keycodes;
}

// Finds which modifier NumLock sits on, as that differs between keyboards. The map has eight rows
// of per_modifier slots, and row n stands for bit n: with four slots a row, NumLock at index 16 is
// in row 4 and gives 0x10. A slot of 0 is empty.
std::uint16_t X11Hotkeys::ReadNumLockMask() const {
    const std::vector<std::uint8_t> num_lock_keys = KeycodesOf(XK_Num_Lock);
    if (num_lock_keys.empty()) return 0;
    xcb_get_modifier_mapping_reply_t* map =
        xcb_get_modifier_mapping_reply(connection_, xcb_get_modifier_mapping(connection_), nullptr);
    if (map == nullptr) return 0;
    const xcb_keycode_t* rows = xcb_get_modifier_mapping_keycodes(map);
    const int per_modifier = map->keycodes_per_modifier;
    std::uint16_t mask = 0;
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int i = 0; i < per_modifier; ++i) {
            const xcb_keycode_t k = rows[modifier * per_modifier + i];
            if (k != 0 &&
                std::find(num_lock_keys.begin(), num_lock_keys.end(), k) != num_lock_keys.end()) {
                mask = static_cast<std::uint16_t>(mask | (1U << modifier));
            }
        }
    }
    std::free(map);
    return mask;
}

std::vector<std::uint16_t> X11Hotkeys::LockVariants() const {
    return LockVariantsWith(num_lock_);
}

int X11Hotkeys::GrabAllVariants(std::uint8_t keycode, std::uint16_t x_modifiers) {
    // All variants are sent before any answer is awaited, so they do not cost a round trip each.
    std::vector<std::pair<std::uint16_t, xcb_void_cookie_t>> sent;
    for (std::uint16_t variant : LockVariants()) {
        const auto mods = static_cast<std::uint16_t>(x_modifiers | variant);
        // Reported to the root window, never to one of the program's own windows, so a press
        // is told apart from typing in them.
        sent.emplace_back(mods, xcb_grab_key_checked(connection_, 0, root_, mods, keycode,
                                                     XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    }
    int status = hotkey_status::kOk;
    std::vector<std::uint16_t> held;
    for (const auto& [mods, cookie] : sent) {
        if (xcb_generic_error_t* error = xcb_request_check(connection_, cookie)) {
            if (status == hotkey_status::kOk) {
                status = error->error_code == kBadAccess ? hotkey_status::kTaken
                                                         : hotkey_status::kUnavailable;
            }
            std::free(error);
        } else {
            held.push_back(mods);
        }
    }
    // A combination that worked only with, say, NumLock off would be worse than a refusal, so the
    // variants that did succeed are released. The first error decides the status.
    if (status != hotkey_status::kOk) {
        for (std::uint16_t mods : held) xcb_ungrab_key(connection_, keycode, root_, mods);
        xcb_flush(connection_);
    }
    return status;
}

// Only queues the requests; the caller has to flush or Sync.
void X11Hotkeys::UngrabAllVariants(std::uint8_t keycode, std::uint16_t x_modifiers) {
    for (std::uint16_t variant : LockVariants()) {
        xcb_ungrab_key(connection_, keycode, root_,
                       static_cast<std::uint16_t>(x_modifiers | variant));
    }
}

// The server handles a connection's requests in order, so once this reply is in, the ungrabs sent
// before it have taken effect. The reply itself is of no interest.
void X11Hotkeys::Sync() {
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

bool X11Hotkeys::nativeEventFilter(const QByteArray& event_type, void* message,
                                   qintptr* /*result*/) {
    if (event_type != "xcb_generic_event_t" || message == nullptr) return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit only marks an event sent by another client; the type is in the rest.
    const std::uint8_t type = event->response_type & 0x7F;
    if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
        // Press and release events have the same layout, so one cast serves both.
        const auto* key = static_cast<const xcb_key_press_event_t*>(message);
        if (key->event != root_) return false;
        return type == XCB_KEY_PRESS ? OnKeyPress(key->detail, key->state, key->time)
                                     : OnKeyRelease(key->detail, key->time);
    }
    if (type == XCB_MAPPING_NOTIFY) {
        const auto* mapping = static_cast<const xcb_mapping_notify_event_t*>(message);
        // A new order of pointer buttons moves no key. A changed modifier map does matter, as
        // NumLock may have moved.
        if (mapping->request != XCB_MAPPING_POINTER) ScheduleRegrab();
        return false;
    }
    // An extension's first event is never 0, so 0 means there is no XKEYBOARD to listen for. This
    // class selects none of these events itself and sees only those the connection already
    // receives.
    if (xkb_first_event_ != 0 && type == xkb_first_event_) {
        const std::uint8_t xkb_type = static_cast<const std::uint8_t*>(message)[1];
        if (xkb_type == kXkbNewKeyboardNotify || xkb_type == kXkbMapNotify) ScheduleRegrab();
    }
    return false;
}

bool X11Hotkeys::OnKeyPress(std::uint8_t keycode, std::uint16_t state, std::uint32_t time) {
    // With NumLock on Mod2, a state of 0x14 (Control and NumLock) becomes 0x04 and matches a
    // registration for Control alone.
    const auto modifiers =
        static_cast<std::uint16_t>(state & kModifierBits & ~(XCB_MOD_MASK_LOCK | num_lock_));
    for (Registration& r : registrations_) {
        if (r.x_modifiers != modifiers ||
            std::find(r.keycodes.begin(), r.keycodes.end(), keycode) == r.keycodes.end()) {
            continue;
        }
        // Auto-repeat comes either as presses with no release between, or as a release and a press
        // with one timestamp. A release at 5000 followed by a press at 5000 is a repeat; a press
        // at 5080 is a new one. Repeats are still swallowed, but the handler is not called.
        const bool repeat = r.held || (r.released_at != 0 && r.released_at == time);
        r.held = true;
        if (!repeat && pressed_) {
            // The handler may change the registrations: nothing of r is used after it.
            const PressedHandler pressed = pressed_;
            // The copy keeps the running handler alive even if it installs another in its place.
            pressed(r.id);
        }
        return true;
    }
    return false;
}

// Modifiers are not compared: the user may let go of Control before the key, and the registration
// would then stay held and take the next press for a repeat.
bool X11Hotkeys::OnKeyRelease(std::uint8_t keycode, std::uint32_t time) {
    bool ours = false;
    for (Registration& r : registrations_) {
        if (std::find(r.keycodes.begin(), r.keycodes.end(), keycode) == r.keycodes.end()) continue;
        if (r.held) ours = true;
        r.held = false;
        r.released_at = time;
    }
    return ours;
}

void X11Hotkeys::ScheduleRegrab() {
    // Regrab waits for answers from the server, so it runs from the event loop and not inside the
    // event filter.
    regrab_timer_->start();
}

void X11Hotkeys::Regrab() {
    // Taken before num_lock_ is read again: the old grabs can be released only with the modifiers
    // they were made with. If NumLock moves from Mod2 to Mod3, the variants 0x10 and 0x12 have to
    // go before 0x20 and 0x22 are taken.
    const std::vector<std::uint16_t> old_variants = LockVariants();
    keys_ = std::make_unique<KeyTable>(connection_);
    num_lock_ = ReadNumLockMask();
    const bool variants_changed = LockVariants() != old_variants;

    // Nothing is grabbed while suspended; Resume takes the keys where they are then.
    if (suspended_ > 0) return;
    for (Registration& r : registrations_) {
        const std::optional<std::uint32_t> keysym = KeysymOfKeyCode(r.key_code);
        const std::vector<std::uint8_t> keycodes =
            keysym ? KeycodesOf(*keysym) : std::vector<std::uint8_t>{};
        // A registration that got only some of its keycodes differs from the full list, so it is
        // tried again at each regrab.
        if (keycodes == r.keycodes && !variants_changed) continue;
        for (std::uint8_t keycode : r.keycodes) {
            for (std::uint16_t variant : old_variants) {
                xcb_ungrab_key(connection_, keycode, root_,
                               static_cast<std::uint16_t>(r.x_modifiers | variant));
            }
        }
        GrabWhatIsFree(r);
    }
    xcb_flush(connection_);
}

}  // namespace kelvary
