/*
 * Two of these calls are blocking round trips: the request is sent and its reply awaited in one
 * expression. A missing reply reads as no atom or no owner. xcb hands over each reply as malloc'ed
 * memory, so it is freed here once its one field is copied out.
 */
#include "toolkit/qt/x11_selection.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <cstdlib>

namespace kelvary {

xcb_connection_t* QtX11Connection() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr) return nullptr;
    xcb_connection_t* connection = x11->connection();
    if (connection == nullptr || xcb_connection_has_error(connection) != 0) return nullptr;
    return connection;
}

std::uint32_t InternAtom(xcb_connection_t* connection, std::string_view name, bool only_if_exists) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection,
                              xcb_intern_atom(connection, only_if_exists ? 1 : 0,
                                              static_cast<std::uint16_t>(name.size()), name.data()),
                              nullptr);
    if (reply == nullptr) return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

bool SelectionOwned(xcb_connection_t* connection, std::uint32_t selection) {
    // InternAtom gives this value for a name nobody made, so its result can be passed straight in
    // without a check by the caller.
    if (selection == XCB_ATOM_NONE) return false;
    xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, selection), nullptr);
    if (owner == nullptr) return false;
    const bool owned = owner->owner != XCB_WINDOW_NONE;
    std::free(owner);
    return owned;
}

}  // namespace kelvary
