#pragma once
// Reading the settings into AppState, the first-run defaults, and storing a change.
//
// Numbers are stored as integers and texts as strings. A byte or short is widened with its sign
// when stored (a byte 255 is stored as -1) and cut back to its width when read, so it reads back
// as it was. Every handler that changes a setting stores it and synchronizes before it ends.

#include <cstdint>
#include <string>
#include <string_view>

#include "app/app.h"

namespace kelvary {

// The stored text of key, or empty when it is missing.
std::string ReadStringSetting(App& app, std::string_view key);

// Reads every setting into app.state (numbers 0 and texts empty when missing). When
// DesktopTrashWindow exists, it is moved to WindowX, WindowY (keeping its size) right after those
// are read.
void LoadSettings(App& app);

// Sets every setting to its first-run default, writes all nineteen keys and synchronizes once.
void ApplyFirstRunDefaults(App& app);

void StoreByte(App& app, std::string_view key, std::uint8_t value);
void StoreShort(App& app, std::string_view key, std::int16_t value);
void StoreLong(App& app, std::string_view key, std::int64_t value);
void StoreText(App& app, std::string_view key, std::string_view value);
// Writes what was stored. The program does not act on the outcome; it is returned for tests and
// tools.
Status SynchronizeSettings(App& app);

}  // namespace kelvary
