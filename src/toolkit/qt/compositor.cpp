#include "toolkit/qt/compositor.h"

#include "toolkit/qt/x11_selection.h"

namespace kelvary {

bool HasCompositingManager() {
    xcb_connection_t* connection = QtX11Connection();
    if (connection == nullptr) return false;
    // Asked with only_if_exists: no such atom means nobody ever claimed the selection.
    return SelectionOwned(connection, InternAtom(connection, "_NET_WM_CM_S0", true));
}

}  // namespace kelvary
