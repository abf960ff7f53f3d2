#pragma once
// Hot keys without a desktop: registrations are recorded, a test presses a combination and sees
// what the program posts, and can make the system refuse the handler, a combination that
// "another program" holds, or giving back a registration.

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "toolkit/hotkey_system.h"

namespace kelvary {

struct HeadlessGrab {
    int key_code = 0;
    unsigned modifiers = 0;
    HotkeyId id;
    HotkeyRef ref = 0;
    // What Describe named the id before the registration; empty when nothing did.
    std::string name;
    std::string description;
};

class HeadlessHotkeys final : public HotkeySystem {
public:
    // Told of every install, registration and release, for the toolkit's journal.
    using Observer = std::function<void(const std::string& summary)>;
    explicit HeadlessHotkeys(Observer observer) : observer_(std::move(observer)) {}

    bool InstallHandler(PressedHandler pressed) override;
    void Describe(HotkeyId id, std::string_view name, std::string_view description) override;
    int Register(int key_code, unsigned modifiers, HotkeyId id, HotkeyRef* ref) override;
    int Unregister(HotkeyRef ref) override;

    // ---- Test harness ----
    void SetHandlerRefused(bool refused) { handler_refused_ = refused; }
    bool handler_installed() const { return static_cast<bool>(pressed_); }
    // Another program holds this combination: registering it is refused.
    void TakeCombination(int key_code, unsigned modifiers) { taken_.insert({key_code, modifiers}); }
    // Giving back this registration is refused (it stays registered).
    void RefuseUnregister(HotkeyRef ref) { kept_.insert(ref); }
    // The user presses the combination in whatever application: true when a registration took
    // it and the handler ran.
    bool Press(int key_code, unsigned modifiers);
    // What is registered now, oldest first.
    const std::vector<HeadlessGrab>& grabs() const { return grabs_; }

private:
    Observer observer_;
    PressedHandler pressed_;
    bool handler_refused_ = false;
    std::set<std::pair<int, unsigned>> taken_;
    std::set<HotkeyRef> kept_;
    std::vector<HeadlessGrab> grabs_;
    // The last Describe, kept for the Register of its id.
    HeadlessGrab described_;
    HotkeyRef next_ref_ = 1;
};

}  // namespace kelvary
