// A shortcut text is stored in the preferences file, where any program (or a hand edit) may put
// any bytes. Registering it must grab exactly the combination the text shows: the modifiers are
// those whose glyphs stand in the text (a glyph counts once, wherever it stands), the key is what
// is left. Its menu label names the same modifiers in words. A text that holds neither Control,
// Alt nor Super and whose key is not a function key is never grabbed and has no label: a global
// grab of a bare key would take it from every program.

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/app.h"
#include "fuzz_support.h"
#include "hotkeys/hotkey_registry.h"
#include "hotkeys/key_code_map.h"
#include "hotkeys/shortcut_label.h"
#include "toolkit/headless/headless_toolkit.h"
#include "toolkit/text.h"

namespace {

using kelvary::fuzz::Printable;
using kelvary::fuzz::Require;
namespace hotkey_modifier = kelvary::hotkey_modifier;

struct Glyph {
    std::string_view glyph;
    unsigned bit;
    std::string_view word;
};
constexpr Glyph kGlyphs[] = {
    {"⌃", hotkey_modifier::kControl, "Ctrl"},
    {"⌥", hotkey_modifier::kOption, "Alt"},
    {"⇧", hotkey_modifier::kShift, "Shift"},
    {"⌘", hotkey_modifier::kCommand, "Cmd"},
};

// F1 to F35, written as the field writes them: no leading zero, nothing after the number.
bool IsFunctionKey(const std::string& key) {
    if (key.size() < 2 || key.size() > 3 || key[0] != 'F' || key[1] < '1' || key[1] > '9') {
        return false;
    }
    int number = 0;
    for (std::size_t i = 1; i < key.size(); ++i) {
        if (key[i] < '0' || key[i] > '9') return false;
        number = number * 10 + (key[i] - '0');
    }
    return number <= 35;
}

const Glyph* GlyphOf(std::string_view character) {
    for (const Glyph& g : kGlyphs) {
        if (g.glyph == character) return &g;
    }
    return nullptr;
}

// A private home for the headless Toolkit, made once and removed at exit; nothing is written in it.
const std::string& PrivateHome() {
    static const std::string home = [] {
        const char* tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                              "/kelvary-shortcut-fuzz-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) kelvary::fuzz::Fail("a private home", pattern);
        return pattern + "/";
    }();
    static const bool removed_at_exit = [] {
        atexit([] { rmdir(home.c_str()); });
        return true;
    }();
    (void)removed_at_exit;
    return home;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    // The text's characters, as the text helpers count them.
    std::vector<std::string> characters;
    const std::size_t n = kelvary::text::Length(text);
    for (std::size_t i = 1; i <= n; ++i) characters.push_back(kelvary::text::Mid(text, i, 1));

    unsigned modifiers = 0;
    std::string key;
    std::string written_key;  // what stands beside the glyphs, as written
    std::string label;
    for (std::size_t i = 0; i < characters.size(); ++i) {
        const std::string& c = characters[i];
        if (i > 0 && n >= 2 && n <= 4) label += '+';
        if (const Glyph* g = GlyphOf(c)) {
            modifiers |= g->bit;
            label += g->word;
            continue;
        }
        label += c;
        written_key += c;
        // The Escape and Return glyphs stand for the whole key, whatever came before them.
        if (c == "⎋") {
            key = "Esc";
        } else if (c == "↩") {
            key = "Return";
        } else {
            key += c;
        }
    }

    const unsigned typed_modifiers =
        hotkey_modifier::kControl | hotkey_modifier::kOption | hotkey_modifier::kCommand;
    const bool may_be_hotkey =
        !written_key.empty() && ((modifiers & typed_modifiers) != 0 || IsFunctionKey(written_key));
    if (!may_be_hotkey) label.clear();
    const std::string shown = kelvary::ShortcutLabel(text);
    Require(shown == label, "the label spells the text's glyphs as words, or is empty",
            Printable(text) + " gave " + Printable(shown) + ", expected " + Printable(label));

    kelvary::Paths paths;
    paths.home = PrivateHome();
    kelvary::HeadlessToolkit tk(paths);
    // A Trash of the private home and a mount table that names no volume: nothing here uses
    // it, and nothing may reach the machine's own.
    kelvary::trash::TrashEnvironment trash_env;
    trash_env.home = paths.home;
    trash_env.uid = geteuid();
    trash_env.mountinfo = paths.home + "no-mount-table";
    kelvary::App app(tk, std::move(trash_env));
    Require(kelvary::InstallHotkeyHandler(app), "the headless handler installs");

    constexpr int kEvent = 65537;
    const std::optional<int> code =
        may_be_hotkey && n >= 2 && !key.empty() ? kelvary::KeyCodeOf(key) : std::nullopt;
    const bool registered = kelvary::RegisterHotkey(app, text, kEvent);
    Require(registered == code.has_value(),
            "a text registers exactly when it names a key with Ctrl, Alt, Super or as F1-F35",
            Printable(text) + " with key " + Printable(key));
    const auto& grabs = tk.hotkeys().grabs();
    if (!registered) {
        Require(grabs.empty() && app.hotkeys.HotkeyList.empty(), "a refused text grabs nothing",
                Printable(text));
        return 0;
    }
    Require(grabs.size() == 1 && app.hotkeys.HotkeyList.size() == 1, "one text, one grab",
            Printable(text));
    Require(grabs[0].key_code == *code, "the grabbed key is the text's key",
            Printable(text) + ": " + std::to_string(grabs[0].key_code) + " instead of " +
                std::to_string(*code));
    Require(grabs[0].modifiers == modifiers, "the grabbed modifiers are exactly the text's glyphs",
            Printable(text) + ": " + std::to_string(grabs[0].modifiers) + " instead of " +
                std::to_string(modifiers));

    kelvary::UnregisterHotkey(app, text, kEvent);
    Require(grabs.empty() && app.hotkeys.HotkeyList.empty(), "unregistering gives the key back",
            Printable(text));
    return 0;
}
