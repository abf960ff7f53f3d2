#include "settings/settings.h"

#include "app/ids.h"
#include "settings/keys.h"

namespace kelvary {

namespace {

// Stored numbers are cut back to the field's width, so a byte stored as -1 reads as 255.
std::uint8_t ReadByte(App& app, std::string_view key) {
    return static_cast<std::uint8_t>(app.defaults.IntegerForKey(key));
}

std::int16_t ReadShort(App& app, std::string_view key) {
    return static_cast<std::int16_t>(app.defaults.IntegerForKey(key));
}

std::int64_t ReadLong(App& app, std::string_view key) {
    return app.defaults.IntegerForKey(key);
}

}  // namespace

std::string ReadStringSetting(App& app, std::string_view key) {
    return app.defaults.StringForKey(key);
}

void LoadSettings(App& app) {
    AppState& s = app.state;
    s.ShortKey1 = ReadStringSetting(app, key::ShortKey1);
    s.ShortKey2 = ReadStringSetting(app, key::ShortKey2);
    s.ShortKey3 = ReadStringSetting(app, key::ShortKey3);
    s.RefreshInterval = ReadLong(app, key::RefreshInterval);
    s.AutoEmptyTrash = ReadByte(app, key::AutoEmptyTrash);
    s.ShowTrashOnDesk = ReadByte(app, key::ShowTrashOnDesk);
    s.DeskTrashIconSize = ReadByte(app, key::DeskTrashIconSize);
    s.ConfirmEmpty = ReadByte(app, key::ConfirmEmpty);
    s.RightMenu = ReadByte(app, key::RightMenu);
    s.WindowX = ReadShort(app, key::WindowX);
    s.WindowY = ReadShort(app, key::WindowY);
    s.WinScrn = ReadByte(app, key::WinScrn);
    // An open desktop trash follows the stored position at once; its size stays as built.
    if (app.tk.WindowExists(DesktopTrashWindow)) {
        app.tk.MoveWindow(DesktopTrashWindow, s.WindowX, s.WindowY, kNone, kNone);
    }
    s.StickyTrashWin = ReadByte(app, key::StickyTrashWin);
    s.DeskTrashIconStyle = ReadByte(app, key::DeskTrashIconStyle);
    s.CustomSound = ReadByte(app, key::CustomSound);
    s.SfxAppName = ReadStringSetting(app, key::SfxAppName);
    s.CountColor = ReadByte(app, key::CountColor);
    s.Login = ReadByte(app, key::Login);
    s.NoWelcome = ReadLong(app, key::NoWelcome);
}

void ApplyFirstRunDefaults(App& app) {
    AppState& s = app.state;
    s.ShortKey1.clear();
    s.ShortKey2.clear();
    s.ShortKey3.clear();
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

    StoreText(app, key::ShortKey1, s.ShortKey1);
    StoreText(app, key::ShortKey2, s.ShortKey2);
    StoreText(app, key::ShortKey3, s.ShortKey3);
    StoreLong(app, key::RefreshInterval, s.RefreshInterval);
    StoreByte(app, key::AutoEmptyTrash, s.AutoEmptyTrash);
    StoreByte(app, key::ShowTrashOnDesk, s.ShowTrashOnDesk);
    StoreByte(app, key::DeskTrashIconSize, s.DeskTrashIconSize);
    StoreByte(app, key::ConfirmEmpty, s.ConfirmEmpty);
    StoreByte(app, key::RightMenu, s.RightMenu);
    StoreShort(app, key::WindowX, s.WindowX);
    StoreShort(app, key::WindowY, s.WindowY);
    StoreByte(app, key::WinScrn, s.WinScrn);
    StoreByte(app, key::StickyTrashWin, s.StickyTrashWin);
    StoreByte(app, key::DeskTrashIconStyle, s.DeskTrashIconStyle);
    StoreByte(app, key::CustomSound, s.CustomSound);
    StoreText(app, key::SfxAppName, s.SfxAppName);
    StoreByte(app, key::CountColor, s.CountColor);
    StoreByte(app, key::Login, s.Login);
    StoreLong(app, key::NoWelcome, s.NoWelcome);
    // A failed write leaves the defaults in memory; the next start simply tries again.
    static_cast<void>(SynchronizeSettings(app));
}

void StoreByte(App& app, std::string_view key, std::uint8_t value) {
    app.defaults.SetInteger(key, static_cast<std::int8_t>(value));
}

void StoreShort(App& app, std::string_view key, std::int16_t value) {
    app.defaults.SetInteger(key, value);
}

void StoreLong(App& app, std::string_view key, std::int64_t value) {
    app.defaults.SetInteger(key, value);
}

void StoreText(App& app, std::string_view key, std::string_view value) {
    app.defaults.SetString(key, value);
}

Status SynchronizeSettings(App& app) {
    return app.defaults.Synchronize();
}

}  // namespace kelvary
