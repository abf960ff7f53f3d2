/*
 * Carries the settings between the key store and the fields of AppState. Loading reads key by key
 * through helpers that cut each number to its field's width. The first run goes the other way,
 * filling the fields and then storing from them, so memory and store hold the same values. The
 * Store helpers only hand a value to the store, and a synchronize call has to follow them. A key
 * needs the same width in its read and its store, or a value can come back changed.
 */
#include "settings/settings.h"

#include "core/ids.h"
#include "settings/keys.h"

namespace kelvary {

namespace {

// Stored numbers are cut back to the field's width, so a byte stored as -1 reads as 255.
std::uint8_t ReadByte(DefaultsStore& store, std::string_view key) {
    return static_cast<std::uint8_t>(store.IntegerForKey(key));
}

// Only the low 16 bits survive: a stored 40000 comes back as 40000 - 65536 = -25536, while
// anything from -32768 to 32767 is unchanged.
std::int16_t ReadShort(DefaultsStore& store, std::string_view key) {
    return static_cast<std::int16_t>(store.IntegerForKey(key));
}

std::int64_t ReadLong(DefaultsStore& store, std::string_view key) {
    return store.IntegerForKey(key);
}

}  // namespace

std::string ReadStringSetting(DefaultsStore& store, std::string_view key) {
    return store.StringForKey(key);
}

void LoadSettings(App& app) {
    DefaultsStore& store = app.defaults;
    AppState& s = app.state;
    s.ShortKey1 = ReadStringSetting(store, key::ShortKey1);
    s.ShortKey2 = ReadStringSetting(store, key::ShortKey2);
    s.ShortKey3 = ReadStringSetting(store, key::ShortKey3);
    s.RefreshInterval = ReadLong(store, key::RefreshInterval);
    s.AutoEmptyTrash = ReadByte(store, key::AutoEmptyTrash);
    s.ShowTrashOnDesk = ReadByte(store, key::ShowTrashOnDesk);
    s.DeskTrashIconSize = ReadByte(store, key::DeskTrashIconSize);
    s.ConfirmEmpty = ReadByte(store, key::ConfirmEmpty);
    s.RightMenu = ReadByte(store, key::RightMenu);
    s.WindowX = ReadShort(store, key::WindowX);
    s.WindowY = ReadShort(store, key::WindowY);
    s.WinScrn = ReadByte(store, key::WinScrn);
    // An open desktop trash follows the stored position at once; its size stays as built.
    if (app.tk.WindowExists(DesktopTrashWindow)) {
        // Both positions must already be read here. They come from 16-bit values, so neither can
        // equal kNone (-65535) and be taken for "keep this value".
        app.tk.MoveWindow(DesktopTrashWindow, s.WindowX, s.WindowY, kNone, kNone);
    }
    s.StickyTrashWin = ReadByte(store, key::StickyTrashWin);
    s.DeskTrashIconStyle = ReadByte(store, key::DeskTrashIconStyle);
    s.CustomSound = ReadByte(store, key::CustomSound);
    s.SfxAppName = ReadStringSetting(store, key::SfxAppName);
    s.CountColor = ReadByte(store, key::CountColor);
    s.Login = ReadByte(store, key::Login);
    s.NoWelcome = ReadLong(store, key::NoWelcome);
}

void ApplyFirstRunDefaults(DefaultsStore& store, AppState& s) {
    s.ShortKey1.clear();
    s.ShortKey2.clear();
    s.ShortKey3.clear();
    // This 60, the icon size of 1 and the 640 positions differ from the 0 that LoadSettings gives
    // for a missing key, so a later load depends on their being stored below.
    s.RefreshInterval = 60;
    s.AutoEmptyTrash = 0;
    s.ShowTrashOnDesk = 0;
    s.DeskTrashIconSize = 1;
    s.ConfirmEmpty = 0;
    s.RightMenu = 0;
    s.WindowX = 640;
    s.WindowY = 640;
    s.WinScrn = 0;
    s.StickyTrashWin = 0;
    s.DeskTrashIconStyle = 0;
    s.CustomSound = 0;
    s.SfxAppName.clear();
    s.CountColor = 0;
    s.Login = 0;
    s.NoWelcome = 0;

    StoreText(store, key::ShortKey1, s.ShortKey1);
    StoreText(store, key::ShortKey2, s.ShortKey2);
    StoreText(store, key::ShortKey3, s.ShortKey3);
    StoreLong(store, key::RefreshInterval, s.RefreshInterval);
    StoreByte(store, key::AutoEmptyTrash, s.AutoEmptyTrash);
    StoreByte(store, key::ShowTrashOnDesk, s.ShowTrashOnDesk);
    StoreByte(store, key::DeskTrashIconSize, s.DeskTrashIconSize);
    StoreByte(store, key::ConfirmEmpty, s.ConfirmEmpty);
    StoreByte(store, key::RightMenu, s.RightMenu);
    StoreShort(store, key::WindowX, s.WindowX);
    StoreShort(store, key::WindowY, s.WindowY);
    StoreByte(store, key::WinScrn, s.WinScrn);
    StoreByte(store, key::StickyTrashWin, s.StickyTrashWin);
    StoreByte(store, key::DeskTrashIconStyle, s.DeskTrashIconStyle);
    StoreByte(store, key::CustomSound, s.CustomSound);
    StoreText(store, key::SfxAppName, s.SfxAppName);
    StoreByte(store, key::CountColor, s.CountColor);
    StoreByte(store, key::Login, s.Login);
    StoreLong(store, key::NoWelcome, s.NoWelcome);
    SaveSettings(store);
}

void StoreByte(DefaultsStore& store, std::string_view key, std::uint8_t value) {
    // The step through a signed byte makes 200 go out as -56, which ReadByte cuts back to 200;
    // values up to 127 are stored as they are.
    store.SetInteger(key, static_cast<std::int8_t>(value));
}

void StoreShort(DefaultsStore& store, std::string_view key, std::int16_t value) {
    store.SetInteger(key, value);
}

void StoreLong(DefaultsStore& store, std::string_view key, std::int64_t value) {
    store.SetInteger(key, value);
}

void StoreText(DefaultsStore& store, std::string_view key, std::string_view value) {
    store.SetString(key, value);
}

Status SynchronizeSettings(DefaultsStore& store) {
    return store.Synchronize();
}

// The Status is dropped, so a caller sees no failure here; SynchronizeSettings makes the same call
// and returns it.
void SaveSettings(DefaultsStore& store) {
    (void)store.Synchronize();
}

}  // namespace kelvary
