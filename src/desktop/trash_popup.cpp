#include "desktop/trash_popup.h"

#include "core/ids.h"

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
    if (app.state.RightMenu == 1) EnsureTrashPopupMenu(app);
    // The fullness of the open desktop trash, which decides whether Empty can be chosen, comes
    // with the can itself; until it is built there is no open can to follow.
}

}  // namespace kelvary
