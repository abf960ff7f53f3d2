#pragma once
// Whether the desktop has a status area (a tray) for the status item, as QSystemTrayIcon will
// find it: a StatusNotifier watcher on the session bus that reports a host, where Qt publishes
// the item over D-Bus, or else an X tray holding the _NET_SYSTEM_TRAY_S0 selection, where Qt
// docks it over XEmbed.
//
// Qt chooses between the two once per process, when its first tray icon is made, and never looks
// at the bus again: a tray icon made before a watcher is there stays on XEmbed for good. So the
// Toolkit makes its tray icon only once a status area is here, and this tells it when one
// appears.

#include <functional>
#include <memory>

namespace kelvary {

class StatusArea {
public:
    virtual ~StatusArea() = default;
    virtual bool Present() = 0;
    // Runs on the GUI thread, outside any native event handling, whenever a status area may
    // have appeared.
    virtual void OnAppear(std::function<void()> appeared) = 0;
};

// The desktop's: the session bus, and on X11 the tray selection on Qt's own connection.
std::unique_ptr<StatusArea> DesktopStatusArea();

}  // namespace kelvary
