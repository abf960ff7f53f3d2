// The global hot keys on the headless Toolkit: which shortcut texts become which combinations,
// what a press posts, and how hot keys are given back.

#include "hotkeys/hotkey_registry.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/headless_app.h"

namespace kelvary {
namespace {

using testing::HeadlessDesktop;

constexpr int kEmpty = 65537;
constexpr int kInspect = 65538;
constexpr int kToggleDesk = 65539;

constexpr unsigned kCmd = hotkey_modifier::kCommand;
constexpr unsigned kShift = hotkey_modifier::kShift;
constexpr unsigned kOption = hotkey_modifier::kOption;
constexpr unsigned kControl = hotkey_modifier::kControl;

// An application whose hot-key handler is installed.
struct Registry {
    Registry() : app(desk.tk, desk.trash_env()) { EXPECT_TRUE(InstallHotkeyHandler(app)); }

    const std::vector<HotkeyEntry>& entries() const { return app.hotkeys.HotkeyList; }
    const std::vector<HeadlessGrab>& grabs() { return desk.tk.hotkeys().grabs(); }
    const HotkeyEntry* Find(const std::string& text) const {
        for (const HotkeyEntry& e : entries()) {
            if (e.shortcut_text == text) return &e;
        }
        return nullptr;
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const HotkeyEntry& e : entries()) texts.push_back(e.shortcut_text);
        return texts;
    }

    HeadlessDesktop desk;
    App app;
};

TEST(RegisterHotkey, ShortcutTextBecomesKeyCodeAndModifiers) {
    struct Case {
        const char* text;
        std::optional<int> key_code;  // nothing: not registered
        unsigned modifiers;
    };
    const Case cases[] = {
        {"", std::nullopt, 0},
        {"⌘", std::nullopt, 0},
        {"A", std::nullopt, 0},
        // Two characters are enough: a system-wide F5 without modifiers.
        {"F5", 96, 0},
        {"⌘A", 0, kCmd},
        {"⇧⌘E", 14, kShift + kCmd},
        {"⌃⌥T", 17, kControl + kOption},
        {"⌃⌥⇧⌘K", 40, kControl + kOption + kShift + kCmd},
        {"⌥⌘↩", 36, kOption + kCmd},
        {"⌃⎋", 53, kControl},
        {"⌘F5", 96, kCmd},
        {"⌘F12", 111, kCmd},
        {"⌘Space", 49, kCmd},
        {"⌘Tab", 48, kCmd},
        {"⌘,", 43, kCmd},
        // A shifted symbol is the key it is on.
        {"⇧⌘0", 29, kShift + kCmd},
        {"⇧⌘)", 29, kShift + kCmd},
        {"⌘`", 50, kCmd},
        {"⌘~", 50, kCmd},
        // Texts the capture field produces that have no key code.
        {"⇧⌘→", std::nullopt, 0},
        {"⌘↖", std::nullopt, 0},
        {"⌘⇟", std::nullopt, 0},
        {"⌘Insert", std::nullopt, 0},
        {"⌘⌫", std::nullopt, 0},
        // Modifiers only, and key names in the wrong case.
        {"⌃⌘", std::nullopt, 0},
        {"⌘e", std::nullopt, 0},
        {"⌘space", std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Registry r;
        EXPECT_EQ(RegisterHotkey(r.app, c.text, kEmpty), c.key_code.has_value());
        if (!c.key_code) {
            EXPECT_TRUE(r.entries().empty());
            EXPECT_TRUE(r.grabs().empty());
            continue;
        }
        ASSERT_EQ(r.grabs().size(), 1u);
        EXPECT_EQ(r.grabs()[0].key_code, *c.key_code);
        EXPECT_EQ(r.grabs()[0].modifiers, c.modifiers);
        ASSERT_EQ(r.entries().size(), 1u);
        const HotkeyEntry& e = r.entries()[0];
        EXPECT_EQ(e.shortcut_text, c.text);
        EXPECT_EQ(e.event_number, kEmpty);
        EXPECT_EQ(e.post_window, kNone);
        EXPECT_EQ(e.post_object, kNone);
        EXPECT_EQ(e.post_type, kNone);
        EXPECT_EQ(e.post_data, 0);
        EXPECT_EQ(e.hotkey_id, r.grabs()[0].id);
        EXPECT_EQ(e.hotkey_ref, r.grabs()[0].ref);
    }
}

// A combination that holds no Control, Alt or Super and is no function key would take its key
// from every program on the desktop: an older version's or a hand-edited text is not grabbed.
TEST(RegisterHotkey, OnlyWithControlAltSuperOrAFunctionKey) {
    struct Case {
        const char* text;
        std::optional<int> key_code;
        unsigned modifiers = 0;
    };
    const Case cases[] = {
        {"E", std::nullopt},    {"⇧E", std::nullopt},    {"↩", std::nullopt},
        {"Tab", std::nullopt},  {"⇧Tab", std::nullopt},  {"Space", std::nullopt},
        {"5", std::nullopt},    {"⇧⇧A", std::nullopt},   {"⌘", std::nullopt},
        {"F0", std::nullopt},   {"F36", std::nullopt},   {"F05", std::nullopt},
        {"F5", 96, 0},          {"⇧F5", 96, kShift},     {"F13", 105, 0},
        {"⌃Tab", 48, kControl}, {"⌥Space", 49, kOption}, {"E⌘", 14, kCmd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Registry r;
        EXPECT_EQ(RegisterHotkey(r.app, c.text, kEmpty), c.key_code.has_value());
        if (!c.key_code) {
            EXPECT_TRUE(r.grabs().empty());
            EXPECT_TRUE(r.app.hotkeys.HotkeyList.empty());
            continue;
        }
        ASSERT_EQ(r.grabs().size(), 1u);
        EXPECT_EQ(r.grabs()[0].key_code, *c.key_code);
        EXPECT_EQ(r.grabs()[0].modifiers, c.modifiers);
    }
}

// A modifier written twice is still one key held down: counting its bit twice would carry into
// the next modifier's bit, or past the last one, and grab a combination nobody asked for.
TEST(RegisterHotkey, ARepeatedModifierGlyphCountsOnce) {
    struct Case {
        const char* text;
        int key_code;
        unsigned modifiers;
    };
    const Case cases[] = {
        {"⌘⌘E", 14, kCmd},
        {"⌥⌥X", 7, kOption},
        {"⌘⇧⇧A", 0, kShift + kCmd},
        {"⌃⌃T", 17, kControl},
        {"⌘⌘⌘E", 14, kCmd},
        {"⌘⇧⌘E", 14, kShift + kCmd},
        {"⌃⌥⇧⌘⌃⌥⇧⌘K", 40, kControl + kOption + kShift + kCmd},
        {"⌘⌘↩", 36, kCmd},
        {"⌥⌥⎋", 53, kOption},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Registry r;
        ASSERT_TRUE(RegisterHotkey(r.app, c.text, kEmpty));
        ASSERT_EQ(r.grabs().size(), 1u);
        EXPECT_EQ(r.grabs()[0].key_code, c.key_code);
        EXPECT_EQ(r.grabs()[0].modifiers, c.modifiers);
    }
}

TEST(RegisterHotkey, CombinationHeldElsewhereIsRefusedAndLeavesNoEntry) {
    Registry r;
    r.desk.tk.hotkeys().TakeCombination(14, kShift + kCmd);
    EXPECT_FALSE(RegisterHotkey(r.app, "⇧⌘E", kEmpty));
    EXPECT_TRUE(r.entries().empty());
    EXPECT_TRUE(r.grabs().empty());

    // The same combination once more, for another action: the first keeps it.
    ASSERT_TRUE(RegisterHotkey(r.app, "⌘E", kEmpty));
    EXPECT_FALSE(RegisterHotkey(r.app, "⌘E", kInspect));
    ASSERT_EQ(r.entries().size(), 1u);
    EXPECT_EQ(r.entries()[0].event_number, kEmpty);
}

TEST(RegisterHotkey, NothingRegistersWithoutTheHandler) {
    HeadlessDesktop desk;
    App app(desk.tk, desk.trash_env());
    EXPECT_FALSE(RegisterHotkey(app, "⌘E", kEmpty));

    desk.tk.hotkeys().SetHandlerRefused(true);
    EXPECT_FALSE(InstallHotkeyHandler(app));
    EXPECT_FALSE(app.state.HotkeysReady);
    EXPECT_FALSE(RegisterHotkey(app, "⌘E", kEmpty));
    EXPECT_TRUE(app.hotkeys.HotkeyList.empty());
    EXPECT_TRUE(desk.tk.hotkeys().grabs().empty());

    desk.tk.hotkeys().SetHandlerRefused(false);
    ASSERT_TRUE(InstallHotkeyHandler(app));
    EXPECT_TRUE(app.state.HotkeysReady);
    EXPECT_TRUE(RegisterHotkey(app, "⌘E", kEmpty));
}

TEST(RegisterHotkey, IdsCountUpAndAreNeverReused) {
    Registry r;
    ASSERT_TRUE(RegisterHotkey(r.app, "⌘A", kEmpty));
    ASSERT_TRUE(RegisterHotkey(r.app, "⌘B", kInspect));
    // A text without a key code creates no entry and takes no id...
    EXPECT_FALSE(RegisterHotkey(r.app, "⌘→", kToggleDesk));
    // ...but a refusal of the system comes after the entry took its id.
    r.desk.tk.hotkeys().TakeCombination(8, kCmd);
    EXPECT_FALSE(RegisterHotkey(r.app, "⌘C", kToggleDesk));
    UnregisterHotkey(r.app, "⌘A", 0);
    ASSERT_TRUE(RegisterHotkey(r.app, "⌘D", kEmpty));

    struct Expected {
        const char* text;
        std::uint32_t id;
    };
    for (const Expected& x : {Expected{"⌘B", 2}, Expected{"⌘D", 4}}) {
        SCOPED_TRACE(x.text);
        const HotkeyEntry* e = r.Find(x.text);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->hotkey_id.id, x.id);
        EXPECT_EQ(e->hotkey_id.signature, 0x68303030u + x.id);
    }
    EXPECT_EQ(r.entries().size(), 2u);
}

TEST(RegisterHotkey, EachActionsHotKeyIsNamedForTheDesktopsList) {
    Registry r;
    ASSERT_TRUE(RegisterHotkey(r.app, "⌘A", kEmpty));
    ASSERT_TRUE(RegisterHotkey(r.app, "⌘B", kInspect));
    ASSERT_TRUE(RegisterHotkey(r.app, "⌘C", kToggleDesk));
    ASSERT_TRUE(RegisterHotkey(r.app, "⌘D", 70000));
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"empty-trash", "Empty the Trash"},
        {"inspect-trash", "Inspect the Trash"},
        {"toggle-desktop-trash", "Show or hide the Desktop Trash"},
        {"hotkey-70000", "hotkey-70000"},
    };
    ASSERT_EQ(r.grabs().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(r.grabs()[i].name, expected[i].first);
        EXPECT_EQ(r.grabs()[i].description, expected[i].second);
    }
}

TEST(HotkeyPressedHandler, PressPostsTheEntrysEventOnly) {
    Registry r;
    ASSERT_TRUE(RegisterHotkey(r.app, "⇧⌘E", kEmpty));
    ASSERT_TRUE(RegisterHotkey(r.app, "⌥⌘↩", kInspect));
    ASSERT_TRUE(RegisterHotkey(r.app, "⌃⎋", kToggleDesk));

    ASSERT_TRUE(r.desk.tk.hotkeys().Press(36, kOption + kCmd));
    ASSERT_TRUE(r.desk.tk.hotkeys().Press(14, kShift + kCmd));
    // Program events are never merged: a second press is a second event.
    ASSERT_TRUE(r.desk.tk.hotkeys().Press(14, kShift + kCmd));
    // Another combination of the same key is not the hot key.
    EXPECT_FALSE(r.desk.tk.hotkeys().Press(14, kCmd));

    const auto& queued = r.desk.tk.queue().events();
    ASSERT_EQ(queued.size(), 3u);
    const int kinds[] = {kInspect, kEmpty, kEmpty};
    for (std::size_t i = 0; i < queued.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(queued[i].kind, kinds[i]);
        EXPECT_EQ(queued[i].window, kNone);
        EXPECT_EQ(queued[i].object, kNone);
        EXPECT_EQ(queued[i].type, kNone);
        EXPECT_EQ(queued[i].data, 0);
    }
}

TEST(HotkeyPressedHandler, IdMatchingNoEntryPostsNothing) {
    Registry r;
    ASSERT_TRUE(RegisterHotkey(r.app, "⌘A", kEmpty));
    ASSERT_TRUE(RegisterHotkey(r.app, "⌘B", kInspect));
    const HotkeyId unknown[] = {
        {0x68303030u + 9, 9},
        // Both halves must match: the id of one entry with the signature of the other.
        {0x68303030u + 2, 1},
        {0, 1},
    };
    for (const HotkeyId& id : unknown) HotkeyPressedHandler(r.app, id);
    EXPECT_TRUE(r.desk.tk.queue().empty());

    HotkeyPressedHandler(r.app, HotkeyId{0x68303030u + 2, 2});
    ASSERT_EQ(r.desk.tk.queue().size(), 1u);
    EXPECT_EQ(r.desk.tk.queue().events()[0].kind, kInspect);
}

TEST(UnregisterHotkey, RemovesEntriesByTextOrByEvent) {
    Registry r;
    // Two entries for one action, as repeated registrations leave them.
    ASSERT_TRUE(RegisterHotkey(r.app, "⌘A", kEmpty));
    ASSERT_TRUE(RegisterHotkey(r.app, "⌘B", kInspect));
    ASSERT_TRUE(RegisterHotkey(r.app, "⌘C", kInspect));
    ASSERT_TRUE(RegisterHotkey(r.app, "⌘D", kToggleDesk));

    // No entry has an empty text: only the action's entries go.
    UnregisterHotkey(r.app, "", kInspect);
    EXPECT_EQ(r.Texts(), (std::vector<std::string>{"⌘A", "⌘D"}));
    EXPECT_EQ(r.grabs().size(), 2u);
    EXPECT_FALSE(r.desk.tk.hotkeys().Press(11, kCmd));

    UnregisterHotkey(r.app, "⌘D", 0);
    EXPECT_EQ(r.Texts(), (std::vector<std::string>{"⌘A"}));

    // Either match is enough.
    ASSERT_TRUE(RegisterHotkey(r.app, "⌘E", kInspect));
    ASSERT_TRUE(RegisterHotkey(r.app, "⌘F", kToggleDesk));
    UnregisterHotkey(r.app, "⌘A", kToggleDesk);
    EXPECT_EQ(r.Texts(), (std::vector<std::string>{"⌘E"}));
    ASSERT_EQ(r.grabs().size(), 1u);
    EXPECT_EQ(r.grabs()[0].key_code, 14);

    // Nothing matches: nothing changes.
    UnregisterHotkey(r.app, "⌘Q", kEmpty);
    EXPECT_EQ(r.Texts(), (std::vector<std::string>{"⌘E"}));
}

TEST(UnregisterHotkey, StopsAtTheFirstHotKeyTheSystemKeeps) {
    Registry r;
    ASSERT_TRUE(RegisterHotkey(r.app, "⌘A", kInspect));
    ASSERT_TRUE(RegisterHotkey(r.app, "⌘B", kEmpty));
    ASSERT_TRUE(RegisterHotkey(r.app, "⌘C", kInspect));
    ASSERT_TRUE(RegisterHotkey(r.app, "⌘D", kInspect));
    r.desk.tk.hotkeys().RefuseUnregister(r.Find("⌘C")->hotkey_ref);

    UnregisterHotkey(r.app, "", kInspect);
    // ⌘A went; the refused ⌘C and the ⌘D after it stay, registered and still posting.
    EXPECT_EQ(r.Texts(), (std::vector<std::string>{"⌘B", "⌘C", "⌘D"}));
    EXPECT_EQ(r.grabs().size(), 3u);
    ASSERT_TRUE(r.desk.tk.hotkeys().Press(2, kCmd));
    ASSERT_EQ(r.desk.tk.queue().size(), 1u);
    EXPECT_EQ(r.desk.tk.queue().events()[0].kind, kInspect);
}

TEST(UnregisterHotkey, DoesNothingWhileTheHandlerIsNotReady) {
    Registry r;
    ASSERT_TRUE(RegisterHotkey(r.app, "⌘A", kEmpty));
    r.app.state.HotkeysReady = false;
    UnregisterHotkey(r.app, "⌘A", kEmpty);
    EXPECT_EQ(r.entries().size(), 1u);
    EXPECT_EQ(r.grabs().size(), 1u);
}

}  // namespace
}  // namespace kelvary
