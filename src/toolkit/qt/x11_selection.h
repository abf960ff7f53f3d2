#pragma once
// Small questions put to the X server on Qt's own connection: which atom a name has, and whether a
// manager selection (a compositing manager's, a tray's) has an owner.

#include <cstdint>
#include <string_view>

struct xcb_connection_t;

namespace kelvary {

// Qt's X connection; null unless Qt runs on xcb with a live connection (under the offscreen
// platform the X11 interface exists but has no connection).
xcb_connection_t* QtX11Connection();

// 0 (XCB_ATOM_NONE) when the server cannot answer, or when only_if_exists is set and nobody ever
// made the atom.
std::uint32_t InternAtom(xcb_connection_t* connection, std::string_view name, bool only_if_exists);

bool SelectionOwned(xcb_connection_t* connection, std::uint32_t selection);

}  // namespace kelvary
