#pragma once
// Reading the settings into AppState, the first-run defaults, and storing a change. Only loading
// needs the whole context (it moves an open desktop trash); the rest take the store and the state.
//
// Numbers are stored as integers and texts as strings. A byte or short is widened with its sign
// when stored (a byte 255 is stored as -1) and cut back to its width when read, so it reads back
// as it was. Every handler that changes a setting stores it and synchronizes before it ends.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/app.h"

namespace kelvary {

// The stored text of key, or empty when it is missing.
std::string ReadStringSetting(DefaultsStore& store, std::string_view key);

// Reads every setting into app.state (numbers 0 and texts empty when missing). When
// DesktopTrashWindow exists, it is moved to WindowX, WindowY (keeping its size) right after those
// are read.
void LoadSettings(App& app);

// Sets every setting of `state` to its first-run default, writes all nineteen keys to `store` and
// synchronizes once.
void ApplyFirstRunDefaults(DefaultsStore& store, AppState& state);

void StoreByte(DefaultsStore& store, std::string_view key, std::uint8_t value);
void StoreShort(DefaultsStore& store, std::string_view key, std::int16_t value);
void StoreLong(DefaultsStore& store, std::string_view key, std::int64_t value);
void StoreText(DefaultsStore& store, std::string_view key, std::string_view value);
// Writes what was stored, and says why it could not (tests and tools ask).
Status SynchronizeSettings(DefaultsStore& store);
// Writes what was stored, as the program does after each change. A write that fails keeps the
// keys in memory, where they still take effect; the next write, at the next change or the next
// start, tries again with them.
void SaveSettings(DefaultsStore& store);

}  // namespace kelvary
