// The shortcut-capture field of the Qt Toolkit: real key presses on a real field, the text it
// shows for each, and that this text is what the hot-key registry reads.

#include "toolkit/qt/shortcut_field.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QToolTip>
#include <optional>
#include <string>
#include <vector>

#include "app/headless_app.h"
#include "hotkeys/hotkey_registry.h"
#include "toolkit/qt/qt_fixture.h"

namespace kelvary::testing {
namespace {

constexpr int kPrefs = 2;
constexpr int kField = 4;
// What the field shows before each press, so that a press that clears it or leaves it alone can
// be told apart.
constexpr char kBefore[] = "⌘Z";

constexpr Qt::KeyboardModifiers kNoMod = Qt::NoModifier;
constexpr Qt::KeyboardModifiers kCtrl = Qt::ControlModifier;
constexpr Qt::KeyboardModifiers kAlt = Qt::AltModifier;
constexpr Qt::KeyboardModifiers kShift = Qt::ShiftModifier;
constexpr Qt::KeyboardModifiers kMeta = Qt::MetaModifier;
constexpr Qt::KeyboardModifiers kPad = Qt::KeypadModifier;

struct KeyCase {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char* text;  // the field's text after the press
    // The X key code of the press; 0 for a press whose key code is not known.
    unsigned scan_code = 0;
};

class ShortcutFieldTest : public QtToolkitTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(tk.OpenWindow(kPrefs, 0, 0, 320, 510, "Preferences", 68));
        ASSERT_EQ(tk.CreateShortcutField(kField, kPrefs, {170, 20, 100, 25}, ""), kField);
        field = tk.NativeControl(kField);
        ASSERT_TRUE(QTest::qWaitForWindowActive(tk.NativeWindow(kPrefs)));
        field->setFocus();
        ASSERT_TRUE(field->hasFocus());
    }

    // The press as the window system delivers it: the modifier keys first, the key with the
    // character it types, and the key code when the case has one.
    void Press(const KeyCase& c) {
        if (c.scan_code == 0) {
            QTest::sendKeyEvent(QTest::Click, field, c.key, TypedText(c), c.modifiers);
            return;
        }
        QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers, c.scan_code, 0, 0, TypedText(c));
        QApplication::sendEvent(field, &press);
    }

    // Qt names a key by its upper-case character; the character typed depends on Shift.
    static QString TypedText(const KeyCase& c) {
        if (c.key < 0x20 || c.key > 0xFF) return {};
        const QChar typed(static_cast<char16_t>(c.key));
        return c.modifiers.testFlag(Qt::ShiftModifier) ? QString(typed) : QString(typed.toLower());
    }

    // Sets kBefore, presses, and checks the field's text.
    void Check(const std::vector<KeyCase>& cases) {
        for (const KeyCase& c : cases) {
            SCOPED_TRACE(::testing::Message() << "key 0x" << std::hex << c.key << " -> " << c.text);
            tk.SetControlText(kField, kBefore);
            Press(c);
            EXPECT_EQ(tk.ControlText(kField), c.text);
        }
        // Every key stayed in the field and the field posts nothing.
        EXPECT_TRUE(field->hasFocus());
        EXPECT_TRUE(Drain().empty());
    }

    QWidget* field = nullptr;
};

TEST_F(ShortcutFieldTest, ModifierGlyphsInFixedOrderAndOtherModifiersUnrecorded) {
    Check({
        {Qt::Key_K, kCtrl, "⌃K"},
        {Qt::Key_K, kAlt, "⌥K"},
        // Shift alone makes no shortcut: the field keeps its text.
        {Qt::Key_K, kShift, kBefore},
        {Qt::Key_K, kMeta, "⌘K"},
        {Qt::Key_E, kMeta | kShift, "⇧⌘E"},
        {Qt::Key_T, kAlt | kCtrl, "⌃⌥T"},
        {Qt::Key_K, kMeta | kShift | kAlt | kCtrl, "⌃⌥⇧⌘K"},
        {Qt::Key_A, kNoMod, kBefore},
        // Keypad and layout-group state are no modifiers of a shortcut.
        {Qt::Key_A, kMeta | Qt::GroupSwitchModifier, "⌘A"},
        // A modifier key pressed on its own changes nothing.
        {Qt::Key_Shift, kShift, kBefore},
        {Qt::Key_Control, kCtrl, kBefore},
        {Qt::Key_Alt, kAlt, kBefore},
        {Qt::Key_Meta, kMeta, kBefore},
        {Qt::Key_Super_L, kMeta, kBefore},
        {Qt::Key_AltGr, kNoMod, kBefore},
        {Qt::Key_CapsLock, kNoMod, kBefore},
        {Qt::Key_NumLock, kNoMod, kBefore},
    });
}

TEST_F(ShortcutFieldTest, DigitRowNamesItsDigitAlsoWithShift) {
    Check({
        {Qt::Key_1, kMeta, "⌘1"},
        {Qt::Key_7, kCtrl, "⌃7"},
        {Qt::Key_0, kMeta, "⌘0"},
        // Key code unknown: the symbols over the digits of a US keyboard.
        {Qt::Key_Exclam, kShift | kMeta, "⇧⌘1"},
        {Qt::Key_At, kShift | kMeta, "⇧⌘2"},
        {Qt::Key_AsciiCircum, kShift | kMeta, "⇧⌘6"},
        {Qt::Key_ParenRight, kShift | kMeta, "⇧⌘0"},
        // Key code known: the physical key, whatever the layout puts on it.
        {Qt::Key_Ampersand, kMeta, "⌘1", 10},        // French "1" key, unshifted
        {Qt::Key_Slash, kShift | kMeta, "⇧⌘7", 16},  // German Shift+7
        {Qt::Key_0, kShift | kMeta, "⇧⌘0", 19},      // French Shift+"0" key
        {Qt::Key_ParenRight, kShift | kMeta, "⇧⌘0", 19},
        // Keys off the digit row keep their symbol, even one found over a US digit.
        {Qt::Key_Asterisk, kShift | kMeta, "⇧⌘*", 35},  // German Shift+"+"
        {Qt::Key_Underscore, kShift | kMeta, "⇧⌘_", 20},
    });
}

TEST_F(ShortcutFieldTest, NamedKeysAndGlyphs) {
    std::vector<KeyCase> cases = {
        {Qt::Key_Tab, kMeta, "⌘Tab"},
        {Qt::Key_Backtab, kShift | kMeta, "⇧⌘Tab"},
        {Qt::Key_Home, kMeta, "⌘↖"},
        {Qt::Key_End, kMeta, "⌘↘"},
        {Qt::Key_PageUp, kMeta, "⌘⇞"},
        {Qt::Key_PageDown, kMeta, "⌘⇟"},
        {Qt::Key_Left, kMeta, "⌘←"},
        {Qt::Key_Right, kShift | kMeta, "⇧⌘→"},
        {Qt::Key_Down, kMeta, "⌘↓"},
        {Qt::Key_Up, kMeta, "⌘↑"},
        {Qt::Key_Return, kAlt | kMeta, "⌥⌘↩"},
        {Qt::Key_Escape, kCtrl, "⌃⎋"},
        {Qt::Key_Space, kMeta, "⌘Space"},
        {Qt::Key_Space, kShift, kBefore},
        {Qt::Key_Insert, kMeta, "⌘Insert"},
        {Qt::Key_F5, kNoMod, "F5"},
        {Qt::Key_F13, kNoMod, "F13"},
        {Qt::Key_F35, kShift, "⇧F35"},
        // Both delete keys empty the field, with or without modifiers.
        {Qt::Key_Backspace, kNoMod, ""},
        {Qt::Key_Backspace, kMeta, ""},
        {Qt::Key_Delete, kNoMod, ""},
        {Qt::Key_Delete, kShift | kMeta, ""},
    };
    const char* const f_keys[] = {"⌘F1", "⌘F2", "⌘F3", "⌘F4",  "⌘F5",  "⌘F6",
                                  "⌘F7", "⌘F8", "⌘F9", "⌘F10", "⌘F11", "⌘F12"};
    for (int i = 0; i < 12; ++i) {
        cases.push_back({static_cast<Qt::Key>(Qt::Key_F1 + i), kMeta, f_keys[i]});
    }
    Check(cases);
}

TEST_F(ShortcutFieldTest, CharacterKeysShowThemselvesUpToTilde) {
    Check({
        {Qt::Key_A, kMeta, "⌘A"},
        {Qt::Key_Z, kShift | kMeta, "⇧⌘Z"},
        {Qt::Key_Comma, kMeta, "⌘,"},
        {Qt::Key_Period, kMeta, "⌘."},
        {Qt::Key_Slash, kMeta, "⌘/"},
        {Qt::Key_Question, kShift | kMeta, "⇧⌘?"},
        {Qt::Key_Semicolon, kMeta, "⌘;"},
        {Qt::Key_Apostrophe, kMeta, "⌘'"},
        {Qt::Key_QuoteDbl, kShift | kMeta, "⇧⌘\""},
        {Qt::Key_BracketLeft, kMeta, "⌘["},
        {Qt::Key_BraceRight, kShift | kMeta, "⇧⌘}"},
        {Qt::Key_Backslash, kMeta, "⌘\\"},
        {Qt::Key_Bar, kShift | kMeta, "⇧⌘|"},
        {Qt::Key_Minus, kMeta, "⌘-"},
        {Qt::Key_Equal, kMeta, "⌘="},
        {Qt::Key_QuoteLeft, kMeta, "⌘`"},
        {Qt::Key_AsciiTilde, kShift | kMeta, "⇧⌘~"},
        // Beyond 126, or no character at all: no key a shortcut can name, so nothing recorded.
        {Qt::Key_Adiaeresis, kMeta, kBefore},
        {Qt::Key_section, kMeta, kBefore},
        {Qt::Key_sterling, kShift | kMeta, kBefore},
        {Qt::Key_VolumeUp, kNoMod, kBefore},
        {Qt::Key_unknown, kMeta, kBefore},
    });
}

TEST_F(ShortcutFieldTest, KeypadKeysAsTheirCharacters) {
    Check({
        {Qt::Key_5, kPad | kMeta, "⌘5"},
        {Qt::Key_0, kPad | kCtrl, "⌃0"},
        {Qt::Key_Plus, kPad | kMeta, "⌘+"},
        {Qt::Key_Minus, kPad | kMeta, "⌘-"},
        {Qt::Key_Asterisk, kPad | kMeta, "⌘*"},
        {Qt::Key_Slash, kPad | kMeta, "⌘/"},
        {Qt::Key_Period, kPad | kMeta, "⌘."},
        {Qt::Key_Enter, kPad | kMeta, "⌘↩"},
        // Without Num Lock: the navigation keys, and the middle key, which has no character.
        {Qt::Key_Home, kPad | kMeta, "⌘↖"},
        {Qt::Key_Left, kPad | kMeta, "⌘←"},
        {Qt::Key_Insert, kPad | kMeta, "⌘Insert"},
        {Qt::Key_Clear, kPad | kMeta, kBefore},
    });
}

TEST_F(ShortcutFieldTest, ProgramSetsTheTextGetTextReturns) {
    tk.SetControlText(kField, "⌃⌥T");
    EXPECT_EQ(tk.ControlText(kField), "⌃⌥T");
    QTest::keyClick(field, Qt::Key_Delete);
    EXPECT_EQ(tk.ControlText(kField), "");
    auto* line = qobject_cast<QLineEdit*>(field);
    ASSERT_NE(line, nullptr);
    tk.SetControlPlaceholder(kField, "add shortcut");
    EXPECT_EQ(line->placeholderText(), "add shortcut");
    EXPECT_TRUE(Drain().empty());
}

// What the user types into the field is stored and registered as it stands: each text the field
// shows gives the registry the combination that was pressed, or a refusal for keys the registry
// has no code for.
TEST_F(ShortcutFieldTest, FieldTextRegistersThePressedCombination) {
    struct Case {
        KeyCase press;
        std::optional<int> key_code;
        unsigned modifiers = 0;
    };
    const unsigned cmd = hotkey_modifier::kCommand;
    const unsigned shift = hotkey_modifier::kShift;
    const unsigned option = hotkey_modifier::kOption;
    const unsigned control = hotkey_modifier::kControl;
    const Case cases[] = {
        {{Qt::Key_Space, kMeta, "⌘Space"}, 49, cmd},
        {{Qt::Key_E, kShift | kMeta, "⇧⌘E"}, 14, shift + cmd},
        {{Qt::Key_T, kCtrl | kAlt, "⌃⌥T"}, 17, control + option},
        {{Qt::Key_Return, kAlt | kMeta, "⌥⌘↩"}, 36, option + cmd},
        {{Qt::Key_Enter, kPad | kMeta, "⌘↩"}, 36, cmd},
        {{Qt::Key_Escape, kCtrl, "⌃⎋"}, 53, control},
        {{Qt::Key_Tab, kMeta, "⌘Tab"}, 48, cmd},
        {{Qt::Key_F5, kMeta, "⌘F5"}, 96, cmd},
        {{Qt::Key_F12, kNoMod, "F12"}, 111, 0},
        {{Qt::Key_ParenRight, kShift | kMeta, "⇧⌘0"}, 29, shift + cmd},
        {{Qt::Key_Slash, kShift | kMeta, "⇧⌘7", 16}, 26, shift + cmd},
        {{Qt::Key_5, kPad | kMeta, "⌘5"}, 23, cmd},
        {{Qt::Key_QuoteLeft, kMeta, "⌘`"}, 50, cmd},
        {{Qt::Key_AsciiTilde, kShift | kMeta, "⇧⌘~"}, 50, shift + cmd},
        {{Qt::Key_Comma, kMeta, "⌘,"}, 43, cmd},
        {{Qt::Key_Right, kShift | kMeta, "⇧⌘→"}, std::nullopt},
        {{Qt::Key_PageUp, kMeta, "⌘⇞"}, std::nullopt},
        {{Qt::Key_Insert, kMeta, "⌘Insert"}, std::nullopt},
        {{Qt::Key_F13, kNoMod, "F13"}, 105, 0},
    };

    HeadlessDesktop desk;
    App app(desk.tk, desk.trash_env());
    ASSERT_TRUE(InstallHotkeyHandler(app));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.press.text);
        tk.SetControlText(kField, kBefore);
        Press(c.press);
        const std::string text = tk.ControlText(kField);
        ASSERT_EQ(text, c.press.text);
        EXPECT_EQ(RegisterHotkey(app, text, 65537), c.key_code.has_value());
        if (!c.key_code) {
            EXPECT_TRUE(desk.tk.hotkeys().grabs().empty());
            continue;
        }
        ASSERT_EQ(desk.tk.hotkeys().grabs().size(), 1u);
        EXPECT_EQ(desk.tk.hotkeys().grabs()[0].key_code, *c.key_code);
        EXPECT_EQ(desk.tk.hotkeys().grabs()[0].modifiers, c.modifiers);
        UnregisterHotkey(app, text, 0);
        ASSERT_TRUE(desk.tk.hotkeys().grabs().empty());
    }
}

// Tab and Shift+Tab leave the field as they leave any control, Escape gives back the text the
// field had when it got the focus, and a press that may not be a shortcut keeps the text and
// says why, under the field.
TEST_F(ShortcutFieldTest, TabMovesOnEscapeRestoresARefusalSaysWhy) {
    ASSERT_EQ(tk.CreateCheckBox(9, kPrefs, {20, 60, 300, 25}, "next"), 9);
    ASSERT_EQ(tk.CreateCheckBox(16, kPrefs, {20, 90, 300, 25}, "last"), 16);
    auto* shortcut_field = qobject_cast<ShortcutField*>(field);
    ASSERT_NE(shortcut_field, nullptr);
    tk.SetControlText(kField, kBefore);
    tk.NativeControl(9)->setFocus();
    field->setFocus();

    QTest::keyClick(field, Qt::Key_E, kCtrl);
    EXPECT_EQ(tk.ControlText(kField), "⌃E");
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(tk.ControlText(kField), kBefore);
    EXPECT_TRUE(field->hasFocus());
    EXPECT_TRUE(shortcut_field->Refusal().isEmpty());

    for (const Qt::Key key : {Qt::Key_E, Qt::Key_Space, Qt::Key_Return, Qt::Key_Left}) {
        SCOPED_TRACE(key);
        QTest::keyClick(field, key);
        EXPECT_EQ(tk.ControlText(kField), kBefore);
        EXPECT_EQ(shortcut_field->Refusal(), "Use Ctrl, Alt or Super with a key");
        EXPECT_TRUE(QToolTip::isVisible());
        EXPECT_EQ(QToolTip::text(), shortcut_field->Refusal());
    }
    QTest::keyClick(field, Qt::Key_F5, kShift);
    EXPECT_EQ(tk.ControlText(kField), "⇧F5");
    EXPECT_TRUE(shortcut_field->Refusal().isEmpty());

    QTest::keyClick(field, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), tk.NativeControl(9));
    for (const Qt::KeyboardModifiers held : {kShift, kNoMod}) {
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Backtab, held);
        EXPECT_EQ(QApplication::focusWidget(), tk.NativeControl(16)) << "back round to the last";
    }
    EXPECT_EQ(tk.ControlText(kField), "⇧F5");
    EXPECT_TRUE(Drain().empty());
}

// A titled window opens with the focus on itself: a stray key records nothing, the first Tab
// goes to the first control, and Escape that no control takes is the close button.
TEST_F(QtToolkitTest, TitledWindowOpensFocusedOnItselfAndEscapeCloses) {
    ASSERT_TRUE(tk.OpenWindow(kPrefs, 0, 0, 320, 510, "Preferences", 68));
    ASSERT_EQ(tk.CreateShortcutField(kField, kPrefs, {170, 20, 100, 25}, ""), kField);
    ASSERT_EQ(tk.CreateCheckBox(9, kPrefs, {20, 60, 300, 25}, "box"), 9);
    QWidget* window = tk.NativeWindow(kPrefs);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    EXPECT_EQ(QApplication::focusWidget(), window);
    QTest::keyClick(window, Qt::Key_E, kCtrl);
    EXPECT_EQ(tk.ControlText(kField), "");
    EXPECT_TRUE(Drain().empty());

    QTest::keyClick(window, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), tk.NativeControl(kField));
    QTest::keyClick(tk.NativeControl(kField), Qt::Key_Escape);
    EXPECT_TRUE(Drain().empty()) << "the field takes its own Escape";

    for (QWidget* target : {tk.NativeControl(9), window}) {
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Escape);
        const std::vector<Event> events = Drain();
        ASSERT_EQ(events.size(), 1U);
        EXPECT_TRUE(Same(events[0], MakeEvent(kind::kCloseWindow, kPrefs)));
    }
}

// The field tells when it takes the keys and when it stops, in turn: focus in, focus out to
// another widget, focus in again, and freed while it has the focus.
TEST(ShortcutFieldRecording, StartsWithTheFocusAndStopsWhenItGoesOrTheFieldIsFreed) {
    std::vector<bool> calls;
    QWidget window;
    auto* field = new ShortcutField(&window, [&](bool recording) { calls.push_back(recording); });
    auto* other = new QLineEdit(&window);
    other->move(0, 40);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The window's first focus went to the field, the first in the tab order.
    EXPECT_EQ(calls, (std::vector<bool>{true}));
    other->setFocus();
    EXPECT_EQ(calls, (std::vector<bool>{true, false}));
    calls.clear();
    field->setFocus();
    EXPECT_EQ(calls, (std::vector<bool>{true}));
    other->setFocus();
    EXPECT_EQ(calls, (std::vector<bool>{true, false}));
    field->setFocus();
    delete field;
    EXPECT_EQ(calls, (std::vector<bool>{true, false, true, false}));
}

}  // namespace
}  // namespace kelvary::testing
