/*
 * Checks how a menu item's text is taken apart into a title and a key equivalent. One table feeds
 * ParseMenuItemText: what stands before the tab becomes the title, and what follows it is split at
 * plus signs into modifiers and a key. A text with nothing after the tab must yield a default
 * KeyEquivalent.
 */
#include "toolkit/menu_text.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvary {
namespace {

struct MenuCase {
    std::string text;
    std::string title;
    KeyEquivalent key;
};

// The flags run command, shift, alt, control whatever order the menu text uses, so
// Ctrl+Alt+Shift+K is Key("k", false, true, true, true).
KeyEquivalent Key(std::string key, bool command = false, bool shift = false, bool alt = false,
                  bool control = false) {
    return KeyEquivalent{std::move(key), command, shift, alt, control};
}

TEST(MenuTextTest, TitleAndKeyEquivalent) {
    // Letters come out in lowercase. The tokens f5 and F12 give a capital F, while F13, F0 and F05
    // do not.
    const MenuCase cases[] = {
        {"Open Trash", "Open Trash", {}},
        {"Empty Trash\t", "Empty Trash", {}},
        {"Quit\tCmd+Q", "Quit", Key("q", true)},
        {"Preferences...\tCmd+,", "Preferences...", Key(",", true)},
        {"x\tShift+Cmd+E", "x", Key("e", true, true)},
        {"x\tCtrl+Alt+Shift+K", "x", Key("k", false, true, true, true)},
        {"x\tcmd+sHiFt+alt+ctrl+K", "x", Key("k", true, true, true, true)},
        // The last key token wins; modifiers anywhere still count.
        {"x\tCmd+F+5", "x", Key("5", true)},
        {"x\tF+5", "x", Key("5")},
        {"x\tCmd+T+a+b", "x", Key("b", true)},
        {"x\tK+Cmd", "x", Key("k", true)},
        // Without "+" the whole text is one key token, modifier words included.
        {"x\tCtrlAltShiftCmdK", "x", Key("ctrlaltshiftcmdk")},
        {"x\tCmdSpace", "x", Key("cmdspace")},
        {"x\tf5", "x", Key("F5")},
        {"x\tCmd+F12", "x", Key("F12", true)},
        {"x\tF13", "x", Key("f13")},
        {"x\tF0", "x", Key("f0")},
        {"x\tF05", "x", Key("f05")},
        {"x\tAlt+Cmd+↩", "x", Key("↩", true, false, true)},
        {"x\tCmd+É", "x", Key("é", true)},
        {"x\tCmd++", "x", Key("", true)},
        {"A&B", "AB", {}},
        {"&Save &&\tCmd+&S", "Save ", Key("s", true)},
    };
    for (const MenuCase& c : cases) {
        const MenuItemText parsed = ParseMenuItemText(c.text);
        EXPECT_EQ(parsed.title, c.title) << c.text;
        EXPECT_EQ(parsed.key, c.key) << c.text << " gives key '" << parsed.key.key << "'";
    }
}

}  // namespace
}  // namespace kelvary
