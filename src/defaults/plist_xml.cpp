/*
 * Turns the XML form of a property list into a tree of nodes. The bytes are first decoded to UTF-8
 * with "\n" line ends and checked character by character; a small parser then walks that text once
 * and tells a tree builder when elements open, hold text and close. The parser keeps the names of
 * the open elements and judges the markup, while the builder keeps the open containers, the
 * waiting key and the collected text, and turns text into typed values. A false from either one
 * stops the reading, and the builder's own flag then tells a requested ending from an unreadable
 * file.
 */
#include "defaults/plist_xml.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/ascii.h"
#include "base/ending.h"
#include "base/utf8.h"
#include "defaults/plist_text.h"

namespace kelvary::plist {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16BeBom = "\xFE\xFF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";

// The opening must be the very first characters: a blank or a comment ahead of it makes the answer
// no.
bool StartsAsXml(std::string_view text) {
    return text.starts_with("<?xml") || text.starts_with("<plist");
}

// The first bytes decoded as UTF-16, enough to see how the text starts.
std::string Utf16Head(std::string_view bytes, bool big_endian) {
    std::string head;
    // Twelve bytes are six UTF-16 units, the length of "<plist", the longer of the two openings
    // looked for. Clearing the low bit drops an odd last byte: 11 bytes give 10, still enough for
    // "<?xml".
    if (!Utf16ToUtf8(bytes.substr(0, std::min<std::size_t>(bytes.size(), 12) & ~std::size_t{1}),
                     big_endian, &head)) {
        return {};
    }
    return head;
}

// The encoding the XML declaration names; empty when it names none.
std::string_view DeclaredEncoding(std::string_view bytes) {
    if (!bytes.starts_with("<?xml")) return {};
    // The search stays inside the declaration, so the word "encoding" further down in the document
    // is not taken for it.
    const std::string_view declaration = bytes.substr(0, bytes.find("?>"));
    std::size_t at = declaration.find("encoding");
    if (at == std::string_view::npos) return {};
    // Eight is the length of "encoding". Blanks may stand on either side of the '='; a declaration
    // that breaks this pattern yields an empty name, which EncodingNamed takes as UTF-8.
    at = declaration.find_first_not_of(" \t\r\n", at + 8);
    if (at == std::string_view::npos || declaration[at] != '=') return {};
    at = declaration.find_first_not_of(" \t\r\n", at + 1);
    if (at == std::string_view::npos || (declaration[at] != '"' && declaration[at] != '\'')) {
        return {};
    }
    // The value ends at the same kind of quote that opened it. The result is a view into `bytes`,
    // not a copy.
    const std::size_t end = declaration.find(declaration[at], at + 1);
    if (end == std::string_view::npos) return {};
    return declaration.substr(at + 1, end - at - 1);
}

// Leaves out the control characters below 0x20 except tab, line feed and carriage return, the
// surrogates, and 0xFFFE and 0xFFFF. Raw characters and numeric references both pass through here,
// so "&#0;" is refused just as a zero byte is.
bool IsXmlChar(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

enum class Encoding { kUtf8, kLatin1, kWindows1252, kAscii, kUnknown };

// An encoding by the names Python knows it by (case, '-' and '_' aside), as plistlib's parser
// looks names up; no name is UTF-8.
Encoding EncodingNamed(std::string_view declared) {
    std::string name;
    // "ISO-8859-1" becomes "iso_8859_1", so entries in the table below must be lower case with
    // underscores or they can never match.
    for (const char c : declared) name += c == '-' || c == ' ' ? '_' : ascii::Lower(c);
    struct Known {
        std::string_view name;
        Encoding encoding;
    };
    static constexpr Known kKnown[] = {
        {"", Encoding::kUtf8},
        {"utf_8", Encoding::kUtf8},
        {"utf8", Encoding::kUtf8},
        {"utf", Encoding::kUtf8},
        {"u8", Encoding::kUtf8},
        {"cp65001", Encoding::kUtf8},
        {"iso_8859_1", Encoding::kLatin1},
        {"iso8859_1", Encoding::kLatin1},
        {"iso8859", Encoding::kLatin1},
        {"8859", Encoding::kLatin1},
        {"latin_1", Encoding::kLatin1},
        {"latin1", Encoding::kLatin1},
        {"latin", Encoding::kLatin1},
        {"l1", Encoding::kLatin1},
        {"cp819", Encoding::kLatin1},
        {"iso_ir_100", Encoding::kLatin1},
        {"csisolatin1", Encoding::kLatin1},
        {"iso_8859_1:1987", Encoding::kLatin1},
        {"windows_1252", Encoding::kWindows1252},
        {"cp1252", Encoding::kWindows1252},
        {"us_ascii", Encoding::kAscii},
        {"ascii", Encoding::kAscii},
        {"us", Encoding::kAscii},
        {"646", Encoding::kAscii},
        {"cp367", Encoding::kAscii},
        {"csascii", Encoding::kAscii},
        {"ibm367", Encoding::kAscii},
        {"iso646_us", Encoding::kAscii},
        {"iso_ir_6", Encoding::kAscii},
        {"ansi_x3.4_1968", Encoding::kAscii},
    };
    for (const Known& known : kKnown) {
        if (known.name == name) return known.encoding;
    }
    return Encoding::kUnknown;
}

// The character a Windows-1252 byte stands for; 0 for the five bytes it leaves undefined.
char32_t Windows1252(unsigned char byte) {
    static constexpr char16_t kHigh[32] = {
        0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    // Zero is the answer for an undefined byte, so a zero byte needs another one. 0xFFFF lies
    // above the 0xFFFD that IsXmlChar allows, and DecodeDocument refuses it there.
    if (byte == 0) return 0xFFFF;  // not an XML character either way
    // Only 0x80 to 0x9F differ from Latin-1: 0x80 takes entry 0, which is 0x20AC, while 0xE9
    // stands for itself.
    return byte >= 0x80 && byte < 0xA0 ? kHigh[byte - 0x80] : byte;
}

// The document as UTF-8 with its line ends made "\n", as an XML parser hands text on; nothing
// when its bytes are not of the encoding they claim, or hold a character XML does not allow.
std::optional<std::string> DecodeDocument(std::string_view bytes) {
    std::string text;
    // A byte order mark outranks the declaration: a document that starts with one is decoded by
    // it, whatever encoding name it goes on to state.
    if (bytes.starts_with(kUtf16BeBom) || bytes.starts_with(kUtf16LeBom)) {
        if (!Utf16ToUtf8(bytes.substr(2), bytes.starts_with(kUtf16BeBom), &text)) {
            return std::nullopt;
        }
    } else if (bytes.starts_with(kUtf8Bom)) {
        text = bytes.substr(kUtf8Bom.size());
    } else {
        switch (EncodingNamed(DeclaredEncoding(bytes))) {
            case Encoding::kUtf8:
                // Taken as it is; the loop at the end of this function finds any malformed UTF-8.
                text = bytes;
                break;
            case Encoding::kLatin1:
                text.reserve(bytes.size() + bytes.size() / 8);
                // Latin-1 bytes equal their code points. The cast matters where char is signed:
                // 0xE9 would otherwise widen to a huge code. Bytes from 0x80 up take two bytes in
                // UTF-8, hence the spare room reserved above.
                for (const char c : bytes) AppendUtf8(text, static_cast<unsigned char>(c));
                break;
            case Encoding::kWindows1252:
                for (const char c : bytes) {
                    const char32_t code = Windows1252(static_cast<unsigned char>(c));
                    if (code == 0) return std::nullopt;
                    AppendUtf8(text, code);
                }
                break;
            case Encoding::kAscii:
                for (const char c : bytes) {
                    if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
                }
                text = bytes;
                break;
            case Encoding::kUnknown:
                return std::nullopt;
        }
    }
    std::string normal;
    normal.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        // Each encoding ends up in this one check. The parser relies on it: it works byte by byte
        // and looks at no character's validity again, apart from those written as numeric
        // references.
        const utf8::Char c = utf8::CharAt(text, at);
        if (c.length == 0 || !IsXmlChar(c.code)) return std::nullopt;
        if (c.code == '\r') {
            normal += '\n';
            // "a\r\nb\rc" becomes "a\nb\nc". A carriage return written as "&#13;" is still markup
            // at this point, so it survives as a carriage return.
            at += text.compare(at, 2, "\r\n") == 0 ? 2 : 1;
            continue;
        }
        normal.append(text, at, c.length);
        at += c.length;
    }
    return normal;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Python's own idea of white space around a number, ASCII part.
std::string_view Trimmed(std::string_view s) {
    const auto blank = [](char c) { return IsBlank(c) || c == '\f' || c == '\v'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// Digits with single underscores between them, as Python's numbers may be written.
std::optional<std::string> WithoutUnderscores(std::string_view digits) {
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (digits[i] != '_') {
            out += digits[i];
            continue;
        }
        // Refuses an underscore at either end or beside another one: "1_000" gives "1000", but
        // "_1", "1_" and "1__0" give nothing.
        if (i == 0 || i + 1 == digits.size() || digits[i + 1] == '_') return std::nullopt;
    }
    return out;
}

// The marker keeps pedantic builds from complaining about a type that is not standard C++.
__extension__ typedef unsigned __int128 Unsigned128;

// A whole number of at most 128 bits: decimal with an optional sign, or hexadecimal after "0x".
std::optional<Integer> ParseInteger(std::string_view raw) {
    // Looked for before trimming, so " 0x1F" is read as decimal and fails at the 'x'. Blanks after
    // the prefix are trimmed. A sign is taken off only in decimal, so both "-0x1" and "0x-1" are
    // refused.
    bool hex = raw.starts_with("0x") || raw.starts_with("0X");
    std::string_view s = Trimmed(hex ? raw.substr(2) : raw);
    bool negative = false;
    if (!hex && !s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    if (hex && s.starts_with('_')) s.remove_prefix(1);  // Python takes "0x_1f" with base 16
    const std::optional<std::string> digits = WithoutUnderscores(s);
    if (!digits || digits->empty()) return std::nullopt;
    const unsigned base = hex ? 16 : 10;
    Unsigned128 value = 0;
    // 2^127 is the magnitude of the lowest 128-bit value, one more than the highest positive one.
    // The loop lets it through, and the sign decides afterwards whether it fits.
    constexpr Unsigned128 kLimit = static_cast<Unsigned128>(1) << 127;
    for (const char c : *digits) {
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (hex && ascii::Lower(c) >= 'a' && ascii::Lower(c) <= 'f') {
            digit = static_cast<unsigned>(ascii::Lower(c) - 'a' + 10);
        } else {
            return std::nullopt;
        }
        // Tested before multiplying, so the arithmetic never wraps: with base 10 and digit 5,
        // `value` may be at most (2^127 - 5) / 10, which keeps value * 10 + 5 within the limit.
        if (value > (kLimit - digit) / base) return std::nullopt;
        value = value * base + digit;
    }
    if (!negative && value == kLimit) return std::nullopt;
    // Two's complement by hand: 1 becomes all ones, giving high = -1 and low = 2^64 - 1 for "-1".
    // 2^127 maps to itself, which is the right pattern for the lowest value.
    if (negative) value = ~value + 1;
    return Integer{static_cast<std::int64_t>(static_cast<std::uint64_t>(value >> 64)),
                   static_cast<std::uint64_t>(value),
                   {}};
}

std::optional<double> ParseReal(std::string_view raw) {
    std::string_view s = Trimmed(raw);
    bool negative = false;
    // std::from_chars takes a leading '-' but no '+', so the sign is handled here for both.
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    const std::optional<std::string> text = WithoutUnderscores(s);
    // A second sign has to be caught, or std::from_chars would accept the '-' left over from
    // "--1".
    if (!text || text->empty() || (*text)[0] == '+' || (*text)[0] == '-') return std::nullopt;
    // "nan(...)" is C's, not Python's.
    if (text->find('(') != std::string::npos) return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
    // The whole text must be used up: "1.5x" stops at the 'x' and "0x1" after its first zero, and
    // both are refused.
    if (end != text->data() + text->size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // Python rounds to infinity or zero where C reports the range.
        const bool huge = text->find_first_of("eE") != std::string::npos &&
                          text->find('-', text->find_first_of("eE")) == std::string::npos;
        value = huge ? HUGE_VAL : 0.0;
    } else if (ec != std::errc()) {
        return std::nullopt;
    }
    // Applied last, so "-0.0" keeps its sign bit in the stored value.
    return negative ? -value : value;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Days from 1970-01-01 to the given civil date.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, which puts the leap day at the end of the year; January and
    // February belong to the year before.
    y -= m <= 2;
    // The calendar repeats every 400 years, or 146097 days. Subtracting 399 first makes the
    // division round down for negative years too.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 2001-01-01, y is 2000, era 5, yoe 0 and doy 306, so the result is 5 * 146097 + 306 -
    // 719468 = 11323.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// "YYYY-MM-DD" with optional "THH", ":MM", ":SS", then "Z"; anything after the Z is not looked
// at. The time is UTC.
std::optional<Date> ParseDate(std::string_view s) {
    // Parts that are left out keep these values, so a date without a time means midnight.
    int parts[6] = {0, 1, 1, 0, 0, 0};
    std::size_t at = 0;
    int count = 0;
    constexpr char kLead[6] = {'\0', '-', '-', 'T', ':', ':'};
    // Reads parts until one is missing or malformed, moving `at` only past a complete one.
    // "2001-01-02T03Z" stops with count 4 and `at` on the 'Z'; in "2001-01-02T0Z" `at` stays on
    // the 'T', and the check for 'Z' below refuses it.
    for (; count < 6; ++count) {
        const std::size_t width = count == 0 ? 4 : 2;
        const std::size_t start = at + (count == 0 ? 0 : 1);
        if (count > 0 && (at >= s.size() || s[at] != kLead[count])) break;
        if (start + width > s.size()) break;
        bool digits = true;
        int value = 0;
        for (std::size_t i = start; i < start + width; ++i) {
            digits = digits && IsDigit(s[i]);
            value = value * 10 + (s[i] - '0');
        }
        if (!digits) break;
        parts[count] = value;
        at = start + width;
    }
    if (count < 3 || at >= s.size() || s[at] != 'Z') return std::nullopt;
    const auto [year, month, day, hour, minute, second] = parts;
    // February is given 29 days here; the leap year test below rules out the 29th in other years.
    constexpr int kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > kDays[month - 1] ||
        (month == 2 && day == 29 && !leap) || hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }
    const std::int64_t days =
        DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) -
        DaysFromCivil(2001, 1, 1);
    // Whole seconds from 2001, negative for earlier dates. "2001-01-02T03Z" gives 86400 + 10800 =
    // 97200. Four-digit years keep the count small enough for a double to hold exactly.
    const double seconds = static_cast<double>(days * 86400 + std::int64_t{hour} * 3600 +
                                               std::int64_t{minute} * 60 + second);
    return Date{std::bit_cast<std::uint64_t>(seconds)};
}

int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Lenient base64: characters outside the alphabet are passed over, and the data ends at complete
// padding.
std::optional<std::string> DecodeBase64(std::string_view s) {
    std::string out;
    // `quad` is the position in the current group of four characters, `pads` the '=' signs seen
    // since the last data character, and `left` the bits not yet written out.
    unsigned quad = 0, pads = 0, left = 0;
    for (const char c : s) {
        if (c == '=') {
            // Padding counts only after two or three characters of a group: "TQ==" ends at its
            // second '=' and "TWE=" at its first. Earlier '=' signs are skipped, and nothing after
            // complete padding is read.
            if (quad >= 2 && quad + ++pads >= 4) return out;
            continue;
        }
        const int v = Base64Value(c);
        if (v < 0) continue;
        const auto value = static_cast<unsigned>(v);
        pads = 0;
        switch (quad) {
            case 0:
                left = value;
                break;
            case 1:
                // The masks below keep only bits not yet written, so each result fits a byte. In
                // "TQ==", T is 19 and Q is 16: (19 << 2) | (16 >> 4) is 77, the letter M.
                out += static_cast<char>((left << 2) | (value >> 4));
                left = value & 0xF;
                break;
            case 2:
                out += static_cast<char>((left << 4) | (value >> 2));
                left = value & 0x3;
                break;
            default:
                out += static_cast<char>((left << 6) | value);
                left = 0;
                break;
        }
        quad = (quad + 1) % 4;
    }
    // An unfinished group without its padding is refused: "TWE" gives nothing, where "TWE=" gives
    // two bytes. Empty text is fine and gives empty data.
    if (quad != 0) return std::nullopt;
    return out;
}

// Bytes from 0x80 up are parts of longer UTF-8 characters, all of which count as name characters
// here.
bool IsNameStart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' ||
           static_cast<unsigned char>(c) >= 0x80;
}

bool IsNameChar(char c) {
    return IsNameStart(c) || IsDigit(c) || c == '-' || c == '.';
}

// Builds the tree as the elements open and close. A value takes its place in its parent when it
// opens, so a container keeps the place its key gave it; unknown elements are passed over, and the
// text a value takes is what came after the last element that opened.
class TreeBuilder {
public:
    // Clearing the text first is what drops the blanks between elements. Only containers need work
    // at this point; other values are made in End, once their text is complete.
    bool Begin(std::string_view name) {
        data_.clear();
        if (name != "dict" && name != "array") return true;
        // Counts containers only, so 512 may be nested and the 513th is refused. The limit also
        // bounds the recursion when the tree is destroyed, as each node releases the nodes it
        // holds.
        if (stack_.size() >= kMaxDepth) return false;
        Place place;
        // Reserves the slot in the parent and uses up its key before the new container goes on the
        // stack; afterwards, stack_.back() would be the container itself.
        if (!Add(nullptr, &place)) return false;
        stack_.push_back(Open{name == "dict", place, {}, {}, {}});
        return true;
    }

    // Makes the value from the collected text and puts it in its place. Returns false for text
    // that does not fit its type, for a key or value out of place, or when the program is asked to
    // end.
    bool End(std::string_view name) {
        if (++since_check_ >= kObjectsBetweenEndingChecks) {
            since_check_ = 0;
            if (EndingRequested()) {
                gave_up_ = true;
                return false;
            }
        }
        if (name == "dict" || name == "array") {
            if (name == "dict" && key_ && !key_->empty()) return false;
            // The stack cannot be empty here: XmlParser calls End only for names Begin has
            // accepted, in nesting order, so the top entry is this very container.
            Open open = std::move(stack_.back());
            stack_.pop_back();
            NodePtr node = open.is_dict ? Make(std::move(open.dict)) : Make(std::move(open.array));
            Put(open.place, std::move(node));
            return true;
        }
        if (name == "key") {
            // Refuses a second key while one with text still waits for its value, and a key
            // anywhere but directly in a dictionary.
            if ((key_ && !key_->empty()) || stack_.empty() || !stack_.back().is_dict) return false;
            key_ = std::move(data_);
            // A moved-from string has no promised content, so it is emptied before more text is
            // added.
            data_.clear();
            return true;
        }
        NodePtr value;
        if (name == "string") {
            value = Make(String{std::move(data_), false});
        } else if (name == "true" || name == "false") {
            value = Make(name == "true");
        } else if (name == "integer") {
            const std::optional<Integer> i = ParseInteger(data_);
            if (!i) return false;
            value = Make(*i);
        } else if (name == "real") {
            const std::optional<double> r = ParseReal(data_);
            if (!r) return false;
            value = Make(Real{std::bit_cast<std::uint64_t>(*r), 8});
        } else if (name == "date") {
            const std::optional<Date> d = ParseDate(data_);
            if (!d) return false;
            value = Make(*d);
        } else if (name == "data") {
            std::optional<std::string> bytes = DecodeBase64(data_);
            if (!bytes) return false;
            value = Make(Data{std::move(*bytes)});
        } else {
            // Unknown elements, "plist" among them, leave the text in place:
            // <string>a<b>c</b>d</string> gives "cd", since opening the inner element dropped only
            // the "a".
            return true;
        }
        data_.clear();
        Place place;
        if (!Add(value, &place)) return false;
        return true;
    }

    void Text(std::string_view text) { data_ += text; }

    bool gave_up() const { return gave_up_; }
    const NodePtr& root() const { return root_; }

private:
    // Where a value goes: the root, or an item of the open container at stack index `level`.
    struct Place {
        // Below zero means the root. Indexes are used and not pointers, because the stack and the
        // item lists may move in memory as they grow.
        std::ptrdiff_t level = -1;
        std::size_t item = 0;
    };
    // A container whose end tag has not come yet. Only the one of `array` and `dict` that
    // `is_dict` selects is filled.
    struct Open {
        bool is_dict = false;
        Place place;
        Array array;
        Dict dict;
        // From a key's text to its index in dict.items, so a repeated key is found without walking
        // the list.
        std::unordered_map<std::string, std::size_t> places;
    };

    // Claims the next place in the innermost container, or the root when none is open, and fills
    // it if there is a value. A container passes null and is filled in by End, so its slot stays
    // null until then.
    bool Add(NodePtr value, Place* place) {
        if (key_) {
            if (stack_.empty() || !stack_.back().is_dict) return false;
            Open& open = stack_.back();
            // A repeated key keeps its first position and takes the last value: a=1, b=2, a=3 ends
            // as a=3, b=2. The map copies the key here, before the line below moves it away.
            const auto [at, added] = open.places.try_emplace(*key_, open.dict.items.size());
            if (added) open.dict.items.push_back({Make(String{std::move(*key_), false}), nullptr});
            key_.reset();
            *place = Place{static_cast<std::ptrdiff_t>(stack_.size() - 1), at->second};
        } else if (stack_.empty()) {
            *place = Place{};
        } else {
            // No key is waiting, so a value directly in a dictionary has nowhere to go.
            if (stack_.back().is_dict) return false;
            Open& open = stack_.back();
            *place = Place{static_cast<std::ptrdiff_t>(stack_.size() - 1), open.array.items.size()};
            open.array.items.emplace_back();
        }
        if (value != nullptr) Put(*place, std::move(value));
        return true;
    }

    void Put(const Place& place, NodePtr value) {
        if (place.level < 0) {
            // With several values at the top level, the last one to close stays as the root.
            root_ = std::move(value);
            return;
        }
        Open& open = stack_[static_cast<std::size_t>(place.level)];
        if (open.is_dict) {
            open.dict.items[place.item].value = std::move(value);
        } else {
            open.array.items[place.item] = std::move(value);
        }
    }

    std::vector<Open> stack_;
    // Set from the end of a key element until the next value takes it. An empty key is still a
    // key, which is why presence and emptiness are tested separately.
    std::optional<std::string> key_;
    std::string data_;
    NodePtr root_;
    std::uint32_t since_check_ = 0;
    // Lets ReadXml tell a requested ending from bad input, since both reach it as a plain false.
    bool gave_up_ = false;
};

// A small XML parser: enough of XML 1.0 to take what property-list writers produce and to refuse
// what is not well formed.
class XmlParser {
public:
    // Keeps a view of the text and a reference to the builder, so both must outlive the parser.
    // The tree does not need the text afterwards: its strings are copies.
    XmlParser(std::string_view text, TreeBuilder& builder) : s_(text), builder_(builder) {}

    // Takes one root element, with at most one DOCTYPE before it. Comments, processing
    // instructions and blanks may stand on either side; anything else outside the root is refused.
    bool Run() {
        if (s_.starts_with("<?xml") && !SkipPast("?>")) return false;
        bool seen_root = false, seen_doctype = false;
        for (;;) {
            SkipBlanks();
            if (at_ == s_.size()) return seen_root;
            // The longer openings are tried before the plain '<', which would otherwise take them
            // for a start tag with a bad name.
            if (Next("<!--")) {
                if (!SkipPast("-->")) return false;
            } else if (Next("<?")) {
                if (!SkipPast("?>")) return false;
            } else if (!seen_root && !seen_doctype && Next("<!DOCTYPE")) {
                if (!Doctype()) return false;
                seen_doctype = true;
            } else if (!seen_root && Peek('<')) {
                if (!Element()) return false;
                seen_root = true;
            } else {
                return false;
            }
        }
    }

private:
    bool Peek(char c) const { return at_ < s_.size() && s_[at_] == c; }
    // Moves the cursor only on a match. `at_` never passes the end of the text, which compare()
    // needs: it throws for a start beyond it.
    bool Next(std::string_view token) {
        if (s_.compare(at_, token.size(), token) != 0) return false;
        at_ += token.size();
        return true;
    }
    bool SkipPast(std::string_view token) {
        const std::size_t end = s_.find(token, at_);
        if (end == std::string_view::npos) return false;
        at_ = end + token.size();
        return true;
    }
    void SkipBlanks() {
        while (at_ < s_.size() && IsBlank(s_[at_])) ++at_;
    }
    bool Name(std::string_view* name) {
        const std::size_t start = at_;
        if (at_ >= s_.size() || !IsNameStart(s_[at_])) return false;
        while (at_ < s_.size() && IsNameChar(s_[at_])) ++at_;
        *name = s_.substr(start, at_ - start);
        return true;
    }

    // The internal subset may declare no entity: their expansion is how XML files attack readers.
    bool Doctype() {
        char quote = 0;
        int brackets = 0;
        for (; at_ < s_.size(); ++at_) {
            const char c = s_[at_];
            // Inside quotes nothing but the closing quote counts, so a '>' or ']' in an identifier
            // does not end the declaration.
            if (quote != 0) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '[') {
                ++brackets;
            } else if (brackets == 0 &&
                       (s_.compare(at_, 6, "SYSTEM") == 0 || s_.compare(at_, 6, "PUBLIC") == 0)) {
                // Remembered for Reference, which passes over unknown entities only when the
                // document names external definitions.
                external_dtd_ = true;
            } else if (c == ']') {
                --brackets;
            } else if (brackets > 0 && s_.compare(at_, 8, "<!ENTITY") == 0) {
                return false;
            } else if (brackets > 0 && s_.compare(at_, 4, "<!--") == 0) {
                const std::size_t end = s_.find("-->", at_ + 4);
                if (end == std::string_view::npos) return false;
                // Stops on the '>' of "-->", and the loop's own step moves past it. Skipping the
                // comment whole keeps an apostrophe in it from opening a quote.
                at_ = end + 2;
            } else if (c == '>' && brackets == 0) {
                ++at_;
                return true;
            }
        }
        return false;
    }

    // After the '<': the name, the attributes (not looked at) and whether the tag closes itself.
    bool StartTag(std::string_view* name, bool* empty) {
        ++at_;
        if (!Name(name)) return false;
        for (;;) {
            const std::size_t before = at_;
            SkipBlanks();
            if (Next("/>")) {
                *empty = true;
                return true;
            }
            if (Next(">")) {
                *empty = false;
                return true;
            }
            std::string_view attribute;
            // An unmoved cursor means no blank came before the attribute, so <a b="1"c="2"> is
            // refused.
            if (at_ == before || !Name(&attribute)) return false;
            SkipBlanks();
            if (!Next("=")) return false;
            SkipBlanks();
            if (!Peek('"') && !Peek('\'')) return false;
            const char quote = s_[at_++];
            const std::size_t end = s_.find(quote, at_);
            if (end == std::string_view::npos) return false;
            if (s_.substr(at_, end - at_).find('<') != std::string_view::npos) return false;
            at_ = end + 1;
        }
    }

    // The cursor is on the '&'. The character goes straight into the text and is not parsed again,
    // so "&lt;" cannot open a tag and "&amp;lt;" gives the text "&lt;".
    bool Reference(std::string* text) {
        const std::size_t end = s_.find(';', at_);
        if (end == std::string_view::npos) return false;
        const std::string_view name = s_.substr(at_ + 1, end - at_ - 1);
        at_ = end + 1;
        if (name == "lt") {
            *text += '<';
        } else if (name == "gt") {
            *text += '>';
        } else if (name == "amp") {
            *text += '&';
        } else if (name == "apos") {
            *text += '\'';
        } else if (name == "quot") {
            *text += '"';
        } else if (name.starts_with('#')) {
            const bool hex = name.starts_with("#x");
            const std::string_view digits = name.substr(hex ? 2 : 1);
            std::uint32_t code = 0;
            const auto [ptr, ec] =
                std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
            // "&#x41;" gives 0x41, the letter A. Signs, stray characters, numbers beyond 32 bits
            // and codes XML does not allow are all refused.
            if (digits.empty() || ec != std::errc() || ptr != digits.data() + digits.size() ||
                !IsXmlChar(code)) {
                return false;
            }
            AppendUtf8(*text, code);
        } else {
            // An entity the document's external definitions might declare: a parser that does not
            // read them passes over it, as plistlib's does.
            if (!external_dtd_ || name.empty() || !IsNameStart(name[0])) return false;
            // Adds nothing to the text: "a&foo;b" becomes "ab".
            return std::all_of(name.begin(), name.end(), IsNameChar);
        }
        return true;
    }

    // An element whose '<' is at the cursor, with all it holds.
    bool Element() {
        // The names of the open elements, as views into the text. Keeping them here instead of
        // recursing means deep nesting of unknown elements cannot exhaust the call stack.
        std::vector<std::string_view> open;
        std::string text;
        // Text gathers across comments, CDATA sections and references, and goes to the builder
        // just before a tag is reported, so <string>a<!-- x -->b</string> arrives as "ab".
        const auto flush = [&] {
            builder_.Text(text);
            text.clear();
        };
        do {
            if (Next("</")) {
                std::string_view name;
                if (!Name(&name)) return false;
                SkipBlanks();
                // End tags must match the innermost open element, which is what lets TreeBuilder
                // trust the top of its stack.
                if (!Next(">") || open.empty() || open.back() != name) return false;
                flush();
                open.pop_back();
                if (!builder_.End(name)) return false;
            } else if (Next("<!--")) {
                if (!SkipPast("-->")) return false;
            } else if (Next("<![CDATA[")) {
                const std::size_t end = s_.find("]]>", at_);
                if (end == std::string_view::npos) return false;
                // Taken as it stands: '<' and '&' have no meaning inside a CDATA section.
                text += s_.substr(at_, end - at_);
                at_ = end + 3;
            } else if (Next("<?")) {
                if (!SkipPast("?>")) return false;
            } else if (Peek('<')) {
                std::string_view name;
                bool empty = false;
                if (!StartTag(&name, &empty)) return false;
                flush();
                if (!builder_.Begin(name)) return false;
                if (empty) {
                    // A self-closing tag is reported as an open and a close with no text between:
                    // <string/> is an empty string, while <integer/> is refused for having no
                    // digits.
                    if (!builder_.End(name)) return false;
                } else {
                    open.push_back(name);
                }
            } else if (Peek('&')) {
                if (!Reference(&text)) return false;
            } else if (at_ < s_.size()) {
                const std::size_t end = s_.find_first_of("<&", at_);
                const std::size_t stop = end == std::string_view::npos ? s_.size() : end;
                text += s_.substr(at_, stop - at_);
                at_ = stop;
            } else {
                // The text ran out with an element still open.
                return false;
            }
        } while (!open.empty());
        return true;
    }

    std::string_view s_;
    std::size_t at_ = 0;
    bool external_dtd_ = false;
    TreeBuilder& builder_;
};

}  // namespace

// Looks at the first characters only; a document that passes may still be refused by ReadXml.
bool LooksLikeXml(std::string_view bytes) {
    if (bytes.starts_with(kUtf8Bom)) return StartsAsXml(bytes.substr(kUtf8Bom.size()));
    if (bytes.starts_with(kUtf16BeBom)) return StartsAsXml(Utf16Head(bytes.substr(2), true));
    if (bytes.starts_with(kUtf16LeBom)) return StartsAsXml(Utf16Head(bytes.substr(2), false));
    return StartsAsXml(bytes);
}

ReadResult ReadXml(std::string_view bytes) {
    const std::optional<std::string> text = DecodeDocument(bytes);
    // An empty result stands for kUnparseable with no root, the defaults of ReadResult.
    if (!text) return {};
    TreeBuilder builder;
    if (!XmlParser(*text, builder).Run()) {
        if (builder.gave_up()) return ReadResult{ReadOutcome::kGaveUp, nullptr};
        return {};
    }
    // Well-formed markup without a value, such as a bare <plist/>, also counts as unparseable, so
    // kParsed always comes with a root.
    if (builder.root() == nullptr) return {};
    return ReadResult{ReadOutcome::kParsed, builder.root()};
}

}  // namespace kelvary::plist
