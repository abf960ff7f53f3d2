/*
 * Builds the can's right-click menu on demand and keeps its Empty item in step with the count that
 * RefreshTrashState takes.
 */
#include "desktop/trash_popup.h"

#include "core/ids.h"
#include "desktop/fullness.h"

namespace kelvary {

void EnsureTrashPopupMenu(App& app) {
    Toolkit& tk = app.tk;
    if (tk.MenuExists(TrashPopupMenu)) return;
    tk.CreatePopupMenu(TrashPopupMenu);
    tk.AddMenuItem(PopupInspect, PopupInspectText);
    tk.AddMenuSeparator();
    tk.AddMenuItem(PopupEmpty, PopupEmptyText);
}

void RefreshTrashPopup(App& app) {
    Toolkit& tk = app.tk;
    if (app.state.RightMenu == 1) EnsureTrashPopupMenu(app);
    if (!tk.WindowExists(DesktopTrashWindow)) return;
    RefreshTrashState(app);
    // RefreshTrashState leaves this item alone on the smallest can, so an empty Trash disables it
    // here at every size.
    if (app.state.TrashIsFull == 0 && tk.MenuExists(TrashPopupMenu)) {
        tk.DisableMenuItem(TrashPopupMenu, PopupEmpty, true);
    }
}

}  // namespace kelvary
