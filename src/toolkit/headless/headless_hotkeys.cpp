/*
 * Keeps hot-key registrations in a list instead of grabbing real keys. A handler has to be
 * installed before Register accepts anything; Press then looks the combination up in the list and
 * calls that handler with the registered id. Installs, registrations and releases are reported to
 * the observer as they happen.
 */
#include "toolkit/headless/headless_hotkeys.h"

#include <algorithm>

namespace kelvary {

namespace {

std::string Combination(int key_code, unsigned modifiers) {
    return "key " + std::to_string(key_code) + " modifiers " + std::to_string(modifiers);
}

}  // namespace

// A refusal leaves a handler installed earlier in place.
bool HeadlessHotkeys::InstallHandler(PressedHandler pressed) {
    if (handler_refused_) {
        observer_("hot-key handler refused");
        return false;
    }
    pressed_ = std::move(pressed);
    observer_("hot-key handler installed");
    return true;
}

// Holds one description only, so a second call before Register replaces the first.
void HeadlessHotkeys::Describe(HotkeyId id, std::string_view name, std::string_view description) {
    described_.id = id;
    described_.name = std::string(name);
    described_.description = std::string(description);
}

// `*ref` is written only on success. Modifiers must match exactly for a combination to count as
// taken.
int HeadlessHotkeys::Register(int key_code, unsigned modifiers, HotkeyId id, HotkeyRef* ref) {
    if (!pressed_) return hotkey_status::kNotInstalled;
    const bool held_elsewhere = taken_.contains({key_code, modifiers});
    const bool held_here = std::any_of(grabs_.begin(), grabs_.end(), [&](const HeadlessGrab& g) {
        return g.key_code == key_code && g.modifiers == modifiers;
    });
    if (held_elsewhere || held_here) {
        observer_("hot key refused: " + Combination(key_code, modifiers));
        return hotkey_status::kTaken;
    }
    *ref = next_ref_++;
    HeadlessGrab grab{key_code, modifiers, id, *ref, {}, {}};
    if (described_.id == id) {
        grab.name = described_.name;
        grab.description = described_.description;
    }
    grabs_.push_back(std::move(grab));
    observer_("hot key registered: " + Combination(key_code, modifiers));
    return hotkey_status::kOk;
}

int HeadlessHotkeys::Unregister(HotkeyRef ref) {
    const auto it = std::find_if(grabs_.begin(), grabs_.end(),
                                 [&](const HeadlessGrab& g) { return g.ref == ref; });
    // A registration marked by RefuseUnregister gets the same status as an unknown one and stays
    // in the list.
    if (it == grabs_.end() || kept_.contains(ref)) return hotkey_status::kUnknownRegistration;
    observer_("hot key released: " + Combination(it->key_code, it->modifiers));
    grabs_.erase(it);
    return hotkey_status::kOk;
}

bool HeadlessHotkeys::Press(int key_code, unsigned modifiers) {
    for (const HeadlessGrab& grab : grabs_) {
        if (grab.key_code == key_code && grab.modifiers == modifiers) {
            // Returns straight after the call, since a handler that registers or releases a key
            // changes the list being walked.
            pressed_(grab.id);
            return true;
        }
    }
    return false;
}

}  // namespace kelvary
