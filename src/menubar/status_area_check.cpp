/*
 * One-shot check for a place to show the status item: ArmStatusAreaCheck starts a timer, and its
 * first tick removes it and then either returns quietly or reports the lack on standard error and
 * in a box. The timer belongs to EventHostWindow, so that window must be open before arming.
 */
#include "menubar/status_area_check.h"

#include <cstdio>
#include <string_view>

#include "core/ids.h"

namespace kelvary {

namespace {

constexpr std::string_view kNoTrayTitle = "No System Tray";
constexpr std::string_view kNoTrayText =
    "Kelvary is running, but your desktop has no system tray to show its icon in, so its menu "
    "cannot be reached.\n\n"
    "On GNOME, install the AppIndicator and KStatusNotifierItem Support extension (package "
    "gnome-shell-extension-appindicator), then enable it and log in again.\n\n"
    "Kelvary keeps running: its icon appears as soon as a tray does, without a restart.";
constexpr char kNoTrayLine[] =
    "kelvary: no system tray: neither an XEmbed tray nor a StatusNotifier host is running, so "
    "the Kelvary icon cannot be shown. On GNOME, install the AppIndicator and "
    "KStatusNotifierItem Support extension (package gnome-shell-extension-appindicator). "
    "Kelvary keeps running; its icon appears as soon as a tray does.\n";

}  // namespace

void ArmStatusAreaCheck(App& app) {
    app.tk.AddWindowTimer(EventHostWindow, StatusAreaCheckTimer, kStatusAreaCheckDelayMs);
}

void StatusAreaCheckTick(App& app) {
    Toolkit& tk = app.tk;
    // Removed before the test, so both ways out leave no timer behind and no further tick can
    // repeat the message.
    tk.RemoveWindowTimer(EventHostWindow, StatusAreaCheckTimer);
    if (tk.StatusAreaPresent()) return;
    std::fputs(kNoTrayLine, stderr);
    (void)tk.MessageBox(kNoTrayTitle, kNoTrayText, box_flag::kCautionIcon);
}

}  // namespace kelvary
