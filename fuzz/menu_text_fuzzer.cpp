// A menu item's text carries its key equivalent after a tab ("Empty Trash\tShift+Cmd+E"); the
// hint is made from stored shortcut texts, which any program may have written. The title is the
// text before the tab without "&"; each modifier word anywhere in the hint sets its modifier; the
// key is the last other token, in lower case, and lower case is stable and keeps text well-formed.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "toolkit/menu_text.h"
#include "toolkit/text.h"

namespace {

using kelvary::KeyEquivalent;
using kelvary::ParseMenuItemText;
using kelvary::fuzz::IsValidUtf8;
using kelvary::fuzz::Printable;
using kelvary::fuzz::Require;

// Only ASCII letters change, whatever the locale, so the bytes of a multi-byte UTF-8 character
// pass through untouched.
std::string Upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

// The match is exact and needs a capital F: "F1" to "F12" pass, while "f5", "F05" and "F13" do
// not.
bool IsFunctionKey(std::string_view key) {
    for (int k = 1; k <= 12; ++k) {
        if (key == "F" + std::to_string(k)) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // Each "&" goes before the tab is looked for, so the offset below counts in the cleaned text,
    // and a hint word such as "C&md" still has to read as Cmd.
    std::string cleaned;
    for (const char c : text) {
        if (c != '&') cleaned += c;
    }
    const std::size_t tab = cleaned.find('\t');

    const kelvary::MenuItemText item = ParseMenuItemText(text);
    // Without a tab the offset is npos, and substr then yields the whole cleaned text as the
    // title.
    Require(item.title == cleaned.substr(0, tab), "the title is the text before the tab, no &",
            Printable(text) + " gave " + Printable(item.title));
    if (tab == std::string::npos) {
        Require(item.key == KeyEquivalent{}, "without a tab there is no key equivalent",
                Printable(text));
        return 0;
    }

    // The hint's tokens, and what each says.
    std::vector<std::string> tokens;
    // Only the first tab divides title from hint; a later one stays inside a token. The view
    // points into the cleaned string, which must not change while the hint is split.
    std::string_view hint = std::string_view(cleaned).substr(tab + 1);
    for (std::size_t plus; (plus = hint.find('+')) != std::string_view::npos;) {
        tokens.emplace_back(hint.substr(0, plus));
        hint.remove_prefix(plus + 1);
    }
    // What follows the last "+" is a token too, possibly an empty one: "Cmd+" gives "Cmd" and "".
    tokens.emplace_back(hint);
    KeyEquivalent expected;
    std::string last_key_token;
    // For "A+Shift+B+" the tokens are "A", "Shift", "B" and "": shift is set, B replaces A, and
    // the empty token leaves B in place.
    for (const std::string& token : tokens) {
        const std::string upper = Upper(token);
        if (upper == "CMD") {
            expected.command = true;
        } else if (upper == "SHIFT") {
            expected.shift = true;
        } else if (upper == "ALT") {
            expected.alt = true;
        } else if (upper == "CTRL") {
            expected.control = true;
        } else if (!token.empty()) {
            last_key_token = token;
        }
    }
    const KeyEquivalent& key = item.key;
    Require(key.command == expected.command && key.shift == expected.shift &&
                key.alt == expected.alt && key.control == expected.control,
            "the modifiers are exactly the modifier words of the hint", Printable(text));
    Require(key.key.empty() == last_key_token.empty(), "a key exactly when a key token is there",
            Printable(text) + " gave key " + Printable(key.key));
    // A hint of modifiers alone, such as "Shift+Cmd", is a legal outcome with no key left to
    // check.
    if (key.key.empty()) return 0;

    Require(key.key.find('+') == std::string::npos && key.key.find('&') == std::string::npos,
            "a key holds no + and no &", Printable(key.key));
    // Function keys are settled first because their capital F would break the lower-case rule
    // below; the token may be "f5" while the key is "F5".
    if (IsFunctionKey(key.key)) {
        Require(Upper(last_key_token) == key.key, "a function key is named by its token",
                Printable(last_key_token));
        return 0;
    }
    for (const char c : key.key) {
        Require(!(c >= 'A' && c <= 'Z'), "a key has no capital ASCII letter", Printable(key.key));
    }
    // Nothing is asked of the character count or encoding when the token itself was malformed
    // UTF-8.
    if (IsValidUtf8(last_key_token)) {
        Require(IsValidUtf8(key.key), "lower case of well-formed text is well-formed",
                Printable(last_key_token) + " gave " + Printable(key.key));
        Require(kelvary::text::Length(key.key) == kelvary::text::Length(last_key_token),
                "lower case keeps the number of characters", Printable(last_key_token));
    }
    // The key holds no "+" or "&", as required above, so it goes back in as a single token behind
    // a dummy title.
    const KeyEquivalent again = ParseMenuItemText("x\t" + key.key).key;
    Require(again.key == key.key, "lower case is stable",
            Printable(key.key) + " became " + Printable(again.key));
    return 0;
}
