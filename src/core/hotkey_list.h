#pragma once
// The registered hot keys: which shortcut posts which event, and what the system knows each one
// by.

#include <cstdint>
#include <string>
#include <vector>

#include "toolkit/event.h"
#include "toolkit/hotkey_system.h"

namespace kelvary {

// Signatures are this plus the entry's id.
inline constexpr std::uint32_t HotkeySignatureBase = 0x68303030;

struct HotkeyEntry {
    std::string shortcut_text;  // as stored, "⇧⌘E"
    std::int64_t event_number = 0;
    std::int64_t post_window = kNone;
    std::int64_t post_object = kNone;
    std::int64_t post_type = kNone;
    std::int64_t post_data = 0;
    HotkeyId hotkey_id;
    HotkeyRef hotkey_ref = 0;
};

struct HotkeyRegistry {
    // Several entries may post one event; their order has no effect.
    std::vector<HotkeyEntry> HotkeyList;
    // Ids are never reused within a run.
    std::uint32_t NextHotkeyId = 1;
};

}  // namespace kelvary
