#include "app/loop.h"

#include <optional>

#include "core/ids.h"
#include "desktop/desktop_trash.h"
#include "desktop/drop.h"
#include "desktop/fullness.h"
#include "desktop/live_view.h"
#include "desktop/trash_popup.h"
#include "login/login_item.h"
#include "menubar/alerts.h"
#include "menubar/status_area_check.h"
#include "menubar/status_menu.h"
#include "menubar/status_tooltip.h"
#include "prefs/custom_sound.h"
#include "prefs/preferences_handlers.h"
#include "prefs/preferences_window.h"
#include "trash/commands.h"
#include "update/update_check.h"

namespace kelvary {

namespace {

// The web page of each link item of the status menu.
const std::string& LinkAddress(const Endpoints& endpoints, int item) {
    switch (item) {
        case MenuFeedback:
            return endpoints.FeedbackAddress;
        case MenuFaq:
            return endpoints.FaqAddress;
        case MenuUserGuide:
            return endpoints.UserGuideAddress;
        default:
            return endpoints.DonateAddress;
    }
}

// After the Empty of the pop-up menu: the can follows, and the menu's Empty item with it.
void AfterPopupEmpty(App& app) {
    Toolkit& tk = app.tk;
    RefreshAndReopenDesktopTrash(app);
    if (app.state.RightMenu == 1 && tk.WindowExists(DesktopTrashWindow)) EnsureTrashPopupMenu(app);
    if (app.state.TrashIsFull == 0 && tk.MenuExists(TrashPopupMenu)) {
        tk.DisableMenuItem(TrashPopupMenu, PopupEmpty, true);
    }
}

// The steps after the Empty of the status menu (and of the hot key).
void AfterMenuEmpty(App& app) {
    RefreshAndReopenDesktopTrash(app);
    RefreshTrashPopup(app);
}

// An empty that started runs in the background and the can says so until `after`, at its end;
// one that did not start (refused, or one already under way) is followed at once.
void FollowEmpty(App& app, bool started, const AfterEmpty& after) {
    if (started) {
        ShowEmptyingOnCan(app);
    } else {
        after(app);
    }
}

// Menu events, by item number; the global hot keys come here too, as kQuiet. A hot key is
// pressed while the user types in another program, so what it does must leave that program the
// keyboard; a menu item of Kelvary's is the user turning to Kelvary.
Dispatch DispatchMenuEvent(App& app, int item,
                           CanActivation activation = CanActivation::kActivate) {
    switch (item) {
        case MenuEmptyTrash:
            FollowEmpty(app, EmptyTrashCommand(app, AfterMenuEmpty), AfterMenuEmpty);
            return Dispatch::kHandled;
        case PopupEmpty:
            FollowEmpty(app, EmptyTrashCommand(app, AfterPopupEmpty), AfterPopupEmpty);
            return Dispatch::kHandled;
        case MenuInspectTrash:
        case PopupInspect: {
            InspectTrashCommand(app);
            RefreshAndReopenDesktopTrash(app);
            RefreshTrashPopup(app);
            return Dispatch::kHandled;
        }
        case MenuAutoEmpty:
            MenuAutoEmptyHandler(app);
            return Dispatch::kHandled;
        case MenuShowDesktopTrash:
            ToggleDesktopTrash(app, activation);
            RefreshTrashPopup(app);
            UpdateStatusTooltip(app);
            return Dispatch::kHandled;
        case MenuPreferences:
        case AppMenuPreferences:
            OpenPreferences(app);
            return Dispatch::kHandled;
        case MenuAbout:
            ShowAbout(app);
            return Dispatch::kHandled;
        case MenuFeedback:
        case MenuFaq:
        case MenuUserGuide:
        case MenuDonate:
            OpenLink(app, LinkAddress(app.endpoints, item));
            return Dispatch::kHandled;
        case MenuCheckUpdate:
            CheckForUpdate(app);
            return Dispatch::kHandled;
        case MenuQuit:
            return Dispatch::kQuit;
        case AppMenuQuit:
            // Honoured only while neither the desktop trash nor the preferences are open.
            if (app.tk.WindowExists(DesktopTrashWindow) || app.tk.WindowExists(PreferencesWindow)) {
                return Dispatch::kDropped;
            }
            return Dispatch::kQuit;
        default:
            return Dispatch::kDropped;
    }
}

// Control events, all of the preferences window's; the shortcut fields, the help icons and the
// sound's name have no row.
Dispatch DispatchControlEvent(App& app, const Event& event) {
    switch (event.object) {
        case IntervalCombo:
            IntervalComboChanged(app, event);
            return Dispatch::kHandled;
        case SizeCombo:
            SizeComboChanged(app, event);
            return Dispatch::kHandled;
        case StyleCombo:
            StyleComboChanged(app, event);
            return Dispatch::kHandled;
        case OnTopCheck:
            OnTopCheckClicked(app);
            return Dispatch::kHandled;
        case ConfirmCheck:
            ConfirmCheckClicked(app);
            return Dispatch::kHandled;
        case CustomSoundCheck:
            CustomSoundCheckClicked(app);
            return Dispatch::kHandled;
        case CountsCheck:
            CountsCheckClicked(app);
            return Dispatch::kHandled;
        case RightClickCheck:
            RightClickCheckClicked(app);
            return Dispatch::kHandled;
        case SelectSoundButton:
            SelectCustomSound(app);
            return Dispatch::kHandled;
        case PlaySoundButton:
            PlayCustomSound(app);
            return Dispatch::kHandled;
        case LoginCheck:
            SetStartAtLogin(app);
            return Dispatch::kHandled;
        default:
            return Dispatch::kDropped;
    }
}

}  // namespace

Dispatch DispatchEvent(App& app, const Event& event) {
    // Whatever answers this event counts the Trash once at most.
    TrashCountMemory::Handling handling(app.state.TrashCount);
    switch (event.kind) {
        case kind::kMenu:
            return DispatchMenuEvent(app, event.object);
        // The session's request to quit is this program's own Quit command of the application
        // menu, with the same refusal.
        case kind::kQuitRequest:
            return DispatchMenuEvent(app, AppMenuQuit);
        // The system ending the program asks nobody: whatever is open, the loop ends and the
        // normal shut-down runs. Boxes it interrupted closed unanswered and did nothing.
        case kind::kTerminate:
            return Dispatch::kQuit;
        case kind::kTimer:
            if (event.object == StatusAreaCheckTimer) {
                StatusAreaCheckTick(app);
                return Dispatch::kHandled;
            }
            if (event.object != AutoEmptyTimer) return Dispatch::kDropped;
            FollowEmpty(app, AutoEmptyTick(app, event.object, RefreshAndReopenDesktopTrash),
                        RefreshAndReopenDesktopTrash);
            return Dispatch::kHandled;
        case kind::kControl:
            return DispatchControlEvent(app, event);
        case kind::kCloseWindow: {
            if (event.window != PreferencesWindow) return Dispatch::kDropped;
            ClosePreferences(app);
            return Dispatch::kHandled;
        }
        case kind::kMoveWindow:
            if (event.window != DesktopTrashWindow) return Dispatch::kDropped;
            HandleDesktopTrashMoved(app);
            return Dispatch::kHandled;
        case kind::kRightClick:
            if (event.window != DesktopTrashWindow || app.state.RightMenu != 1) {
                return Dispatch::kDropped;
            }
            HandleDesktopTrashRightClick(app);
            return Dispatch::kHandled;
        case kind::kLeftDoubleClick:
            if (event.window != DesktopTrashWindow || app.state.RightMenu != 0) {
                return Dispatch::kDropped;
            }
            InspectTrashCommand(app);
            RefreshAndReopenDesktopTrash(app);
            return Dispatch::kHandled;
        // The global hot keys do what their menu items do, without taking the keyboard from the
        // program the user pressed them in.
        case EventHotkeyEmpty:
            return DispatchMenuEvent(app, MenuEmptyTrash, CanActivation::kQuiet);
        case EventHotkeyInspect:
            return DispatchMenuEvent(app, MenuInspectTrash, CanActivation::kQuiet);
        case EventHotkeyToggleDesk:
            return DispatchMenuEvent(app, MenuShowDesktopTrash, CanActivation::kQuiet);
        case EventAppearanceChanged:
        case EventDidWake:
            HandleAppearanceOrWake(app);
            RefreshTrashPopup(app);
            return Dispatch::kHandled;
        case EventRecount:
            HandleRecount(app);
            RefreshTrashPopup(app);
            return Dispatch::kHandled;
        case EventRecountDone:
            HandleRecountDone(app);
            return Dispatch::kHandled;
        case EventWillSleep:
            HandleWillSleep(app);
            return Dispatch::kHandled;
        case kind::kScreensChanged:
            HandleScreensChanged(app);
            return Dispatch::kHandled;
        case EventTrashFoldersChanged:
            HandleTrashFoldersChanged(app);
            return Dispatch::kHandled;
        case EventTrashChangeRecount:
            HandleTrashChangeRecount(app);
            return Dispatch::kHandled;
        case kind::kDrop:
            HandleFileDrop(app, event);
            return Dispatch::kHandled;
        case EventUpdateAvailable:
            ShowUpdateAvailable(app);
            return Dispatch::kHandled;
        case EventUpToDate:
            ShowUpToDate(app);
            return Dispatch::kHandled;
        default:
            // Kinds no row names are dropped.
            return Dispatch::kDropped;
    }
}

void RunEventLoop(App& app) {
    for (;;) {
        const std::optional<Event> event = app.tk.WaitForEvent();
        if (!event) continue;
        if (DispatchEvent(app, *event) == Dispatch::kQuit) return;
    }
}

}  // namespace kelvary
