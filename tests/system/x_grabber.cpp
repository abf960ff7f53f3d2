// Another X client that holds a key combination: x_grabber KEYSYM MODIFIERS [--lock-variants]
//
// Grabs the key that carries KEYSYM (a number, e.g. 0x65 for "e") with the X modifier mask
// MODIFIERS (e.g. 0x41 for Shift and Mod4) on the root window, on every keycode of the keyboard
// that carries it; with --lock-variants also with CapsLock, Mod2 (NumLock) and both. Prints
// "grabbed" when every grab succeeded, otherwise "refused <X error code>" and gives back what it
// got; then keeps its connection, and so the grabs, until it is stopped.

#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: x_grabber KEYSYM MODIFIERS [--lock-variants]\n");
        return 2;
    }
    const auto keysym = static_cast<xcb_keysym_t>(std::strtoul(argv[1], nullptr, 0));
    const auto modifiers = static_cast<std::uint16_t>(std::strtoul(argv[2], nullptr, 0));
    const bool lock_variants = argc > 3 && std::strcmp(argv[3], "--lock-variants") == 0;

    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c) != 0) {
        std::fprintf(stderr, "x_grabber: cannot connect to the display\n");
        return 1;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(c);
    xcb_keycode_t* keycodes = xcb_key_symbols_get_keycode(symbols, keysym);
    if (keycodes == nullptr || *keycodes == XCB_NO_SYMBOL) {
        std::printf("no-key\n");
        std::fflush(stdout);
        return 1;
    }

    std::vector<std::uint16_t> variants = {0};
    if (lock_variants) {
        variants = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_2 | XCB_MOD_MASK_LOCK};
    }
    struct Grab {
        xcb_keycode_t keycode;
        std::uint16_t modifiers;
        xcb_void_cookie_t cookie;
    };
    std::vector<Grab> grabs;
    for (const xcb_keycode_t* k = keycodes; *k != XCB_NO_SYMBOL; ++k) {
        for (std::uint16_t v : variants) {
            const auto mods = static_cast<std::uint16_t>(modifiers | v);
            grabs.push_back({*k, mods,
                             xcb_grab_key_checked(c, 0, root, mods, *k, XCB_GRAB_MODE_ASYNC,
                                                  XCB_GRAB_MODE_ASYNC)});
        }
    }
    std::free(keycodes);
    int refused = 0;
    for (const Grab& g : grabs) {
        if (xcb_generic_error_t* error = xcb_request_check(c, g.cookie)) {
            if (refused == 0) refused = error->error_code;
            std::free(error);
        }
    }
    if (refused != 0) {
        for (const Grab& g : grabs) xcb_ungrab_key(c, g.keycode, root, g.modifiers);
        xcb_flush(c);
        std::printf("refused %d\n", refused);
    } else {
        std::printf("grabbed\n");
    }
    std::fflush(stdout);
    for (;;) pause();
}
