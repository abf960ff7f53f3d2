#include "hotkeys/shortcut_label.h"

#include <gtest/gtest.h>

#include "hotkeys/key_code_map.h"
#include "toolkit/menu_text.h"

namespace kelvary {
namespace {

TEST(ShortcutLabel, GlyphsBecomeWordsSplitByLength) {
    struct Case {
        const char* shortcut;
        const char* label;
    };
    const Case cases[] = {
        {"", ""},
        // No key, or no Control, Alt or Super and no function key: never a hot key, no label.
        {"⌘", ""},
        {"E", ""},
        {"⇧E", ""},
        {"↩", ""},
        {"Tab", ""},
        {"⌘,", "Cmd+,"},
        {"⌘Q", "Cmd+Q"},
        {"⇧⌘E", "Shift+Cmd+E"},
        {"⌃⌥⇧K", "Ctrl+Alt+Shift+K"},
        {"⌃⌥⇧⌘K", "CtrlAltShiftCmdK"},
        {"⌘F5", "Cmd+F+5"},
        {"⌘Tab", "Cmd+T+a+b"},
        {"⌘Space", "CmdSpace"},
        {"⌥⌘↩", "Alt+Cmd+↩"},
        {"F5", "F+5"},
        // A repeated glyph is shown as written; the menu reads each word as a flag.
        {"⌘⌘E", "Cmd+Cmd+E"},
        {"⌘⇧⇧A", "Cmd+Shift+Shift+A"},
    };
    for (const Case& c : cases) EXPECT_EQ(ShortcutLabel(c.shortcut), c.label) << c.shortcut;
}

TEST(ShortcutLabel, MenuKeyEquivalentsFollowTheLabel) {
    struct Case {
        const char* shortcut;
        KeyEquivalent key;
    };
    const Case cases[] = {
        {"⇧⌘E", {"e", true, true, false, false}},
        {"⌘,", {",", true, false, false, false}},
        {"⌘⌘E", {"e", true, false, false, false}},
        {"⌥⌥X", {"x", false, false, true, false}},
        // The key text of several characters is split: the menu shows the last piece.
        {"⌘F5", {"5", true, false, false, false}},
        {"⌃⌥⇧⌘K", {"ctrlaltshiftcmdk", false, false, false, false}},
        {"", {"", false, false, false, false}},
    };
    for (const Case& c : cases) {
        const MenuItemText item = ParseMenuItemText("Empty Trash\t" + ShortcutLabel(c.shortcut));
        EXPECT_EQ(item.title, "Empty Trash") << c.shortcut;
        EXPECT_EQ(item.key, c.key) << c.shortcut;
    }
}

TEST(KeyCodeMap, HoldsEveryKeyAndNothingElse) {
    EXPECT_EQ(KeyCodeMapSize(), 101);
    struct Case {
        const char* text;
        std::optional<int> code;
    };
    const Case cases[] = {
        {"A", 0},
        {"E", 14},
        {"§", 10},
        {"±", 10},
        {"0", 29},
        {")", 29},
        {"`", 50},
        {"~", 50},
        {"Return", 36},
        {"Esc", 53},
        {"Space", 49},
        {"Tab", 48},
        {"F1", 122},
        {"F5", 96},
        {"F20", 90},
        {"PgDown", 121},
        {"\"", 39},
        {"\\", 42},
        {"|", 42},
        {"?", 44},
        // Where codes do not follow the order of the keys.
        {"5", 23},
        {"^", 22},
        {"&", 26},
        {"*", 28},
        {"F2", 120},
        {"F3", 99},
        {"F4", 118},
        {"F13", 105},
        {"F16", 106},
        {"F14", 107},
        {"Del", 51},
        {"CAPS", 57},
        {"Clear", 71},
        {"Home", 115},
        {"End", 119},
        {"PgUp", 116},
        {"a", std::nullopt},
        {"→", std::nullopt},
        {"↩", std::nullopt},
        {"Insert", std::nullopt},
        {"space", std::nullopt},
        {"Escape", std::nullopt},
        {"⎋", std::nullopt},
        {"", std::nullopt},
        {"F21", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(KeyCodeOf(c.text), c.code) << c.text;
}

}  // namespace
}  // namespace kelvary
