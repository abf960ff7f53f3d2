/*
 * Writes a window's desktop and state properties directly, which suits a window that is not mapped
 * yet. The state property is one list replaced as a whole, so the present atoms are read first,
 * the lacking ones appended, and the result written back.
 */
#include "toolkit/qt/x11_workspace.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "toolkit/qt/x11_selection.h"

namespace kelvary {

namespace {

constexpr std::uint32_t kAllDesktops = 0xFFFFFFFFu;

// The atoms of the window's _NET_WM_STATE; empty when it has none.
std::vector<xcb_atom_t> CurrentStates(xcb_connection_t* c, xcb_window_t window,
                                      xcb_atom_t net_wm_state) {
    std::vector<xcb_atom_t> states;
    // The length limit counts 32-bit units, so up to 1024 atoms are read.
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, net_wm_state, XCB_ATOM_ATOM, 0, 1024), nullptr);
    if (reply == nullptr) return states;
    // A window without the property still gets a reply, with type None and format 0, and so ends
    // up with an empty list.
    if (reply->type == XCB_ATOM_ATOM && reply->format == 32) {
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        // The value length is in bytes and an atom takes four: 12 bytes are 3 atoms.
        states.assign(atoms, atoms + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return states;
}

}  // namespace

void RequestEveryWorkspace(std::uint32_t window) {
    xcb_connection_t* c = QtX11Connection();
    if (c == nullptr || window == XCB_WINDOW_NONE) return;
    const xcb_atom_t desktop = InternAtom(c, "_NET_WM_DESKTOP", false);
    const xcb_atom_t state = InternAtom(c, "_NET_WM_STATE", false);
    if (desktop == XCB_ATOM_NONE || state == XCB_ATOM_NONE) return;

    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, desktop, XCB_ATOM_CARDINAL, 32, 1,
                        &kAllDesktops);
    std::vector<xcb_atom_t> states = CurrentStates(c, window, state);
    for (const char* name :
         {"_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}) {
        const xcb_atom_t atom = InternAtom(c, name, false);
        // Without this test a repeated call would add the same atoms again.
        if (atom != XCB_ATOM_NONE &&
            std::find(states.begin(), states.end(), atom) == states.end()) {
            states.push_back(atom);
        }
    }
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, state, XCB_ATOM_ATOM, 32,
                        static_cast<std::uint32_t>(states.size()), states.data());
    (void)xcb_flush(c);
}

}  // namespace kelvary
