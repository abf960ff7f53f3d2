/*
 * Chooses a reader by the first bytes of the input, compares two trees in depth, and converts text
 * between UTF-8 and UTF-16 for the property-list forms. The comparison walks both trees side by
 * side and remembers pairs of nodes it has met, so shared parts are not walked twice. It can also
 * end without an answer when the program is asked to end, which callers must keep apart from a
 * difference.
 */
#include "defaults/plist_value.h"

#include <bit>
#include <type_traits>
#include <unordered_set>

#include "base/ending.h"
#include "base/utf8.h"
#include "defaults/plist_binary.h"
#include "defaults/plist_text.h"
#include "defaults/plist_xml.h"

namespace kelvary::plist {

// A width of 4 means that the low 32 bits hold a float, which is widened: 0x3F800000 gives 1.0.
// Other widths take all 64 bits as a double.
double Real::Value() const {
    if (width == 4) return std::bit_cast<float>(static_cast<std::uint32_t>(bits));
    return std::bit_cast<double>(bits);
}

ReadResult Read(std::string_view bytes) {
    if (bytes.starts_with("bplist00")) return ReadBinary(bytes);
    if (LooksLikeXml(bytes)) return ReadXml(bytes);
    return ReadResult{};
}

namespace {

// The factor makes the order of the pair count, so (a, b) and (b, a) do not collide by
// construction.
struct PairHash {
    std::size_t operator()(const std::pair<const Node*, const Node*>& p) const {
        return std::hash<const void*>()(p.first) * 31 + std::hash<const void*>()(p.second);
    }
};

// Each pair of containers is compared once, so trees that share nodes cost what their files do.
class Comparer {
public:
    Sameness Run(const NodePtr& a, const NodePtr& b) {
        // Same gives false both for a difference and for giving up; gave_up_ tells them apart.
        if (!Same(a.get(), b.get())) return gave_up_ ? Sameness::kGaveUp : Sameness::kDifferent;
        return Sameness::kSame;
    }

private:
    bool Same(const Node* a, const Node* b) {
        if (a == b) return true;
        if (a == nullptr || b == nullptr) return false;
        if (++since_check_ >= kObjectsBetweenEndingChecks) {
            since_check_ = 0;
            if (EndingRequested()) {
                gave_up_ = true;
                return false;
            }
        }
        // With equal indexes the std::get calls on b below cannot throw.
        if (a->value.index() != b->value.index()) return false;
        if (const auto* x = std::get_if<Array>(&a->value)) {
            const auto& y = std::get<Array>(b->value);
            if (x->items.size() != y.items.size()) return false;
            // The pair is recorded before its items are compared. Answering true on a second
            // meeting is sound because a difference found under the first one makes the whole
            // comparison false.
            if (!seen_.insert({a, b}).second) return true;
            for (std::size_t i = 0; i < x->items.size(); ++i) {
                if (!Same(x->items[i].get(), y.items[i].get())) return false;
            }
            return true;
        }
        if (const auto* x = std::get_if<Dict>(&a->value)) {
            const auto& y = std::get<Dict>(b->value);
            if (x->items.size() != y.items.size()) return false;
            if (!seen_.insert({a, b}).second) return true;
            // Entries are compared by position, so a = 1, b = 2 differs from b = 2, a = 1.
            for (std::size_t i = 0; i < x->items.size(); ++i) {
                if (!Same(x->items[i].key.get(), y.items[i].key.get()) ||
                    !Same(x->items[i].value.get(), y.items[i].value.get())) {
                    return false;
                }
            }
            return true;
        }
        // A long text or data named from many places is compared once.
        const auto* xs = std::get_if<String>(&a->value);
        const auto* xd = std::get_if<Data>(&a->value);
        const std::size_t payload = xs != nullptr   ? xs->text.size()
                                    : xd != nullptr ? xd->bytes.size()
                                                    : 0;
        // Short values are cheaper to compare than to look up, so only payloads of 256 bytes or
        // more go through seen_.
        if (payload >= kLongPayload && seen_.contains({a, b})) return true;
        const bool same = std::visit(
            [b](const auto& x) {
                using T = std::decay_t<decltype(x)>;
                // Containers have returned above; this branch is there because the visitor must
                // compile for each type.
                if constexpr (std::is_same_v<T, Array> || std::is_same_v<T, Dict>) {
                    return false;
                } else {
                    return x == std::get<T>(b->value);
                }
            },
            a->value);
        if (same && payload >= kLongPayload) seen_.insert({a, b});
        return same;
    }

    static constexpr std::size_t kLongPayload = 256;

    std::unordered_set<std::pair<const Node*, const Node*>, PairHash> seen_;
    std::uint32_t since_check_ = 0;
    bool gave_up_ = false;
};

}  // namespace

Sameness Compare(const NodePtr& a, const NodePtr& b) {
    return Comparer().Run(a, b);
}

// The number of bytes follows from the code: U+00E9 gives C3 A9, U+20AC gives E2 82 AC, U+1F600
// gives F0 9F 98 80. Surrogates are not refused here; Utf16ToUtf8 combines or rejects them before
// calling.
void AppendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Appends to out, and on failure leaves there what was converted so far, so a caller must drop it.
bool Utf16ToUtf8(std::string_view bytes, bool big_endian, std::string* out) {
    if (bytes.size() % 2 != 0) return false;
    const auto unit = [&](std::size_t i) -> char32_t {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        return big_endian ? (a << 8 | b) : (b << 8 | a);
    };
    out->reserve(out->size() + bytes.size());
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        char32_t code = unit(i);
        // A low surrogate is valid only after a high one, and the branch below consumes those, so
        // one met here stands alone.
        if (code >= 0xDC00 && code <= 0xDFFF) return false;
        if (code >= 0xD800 && code <= 0xDBFF) {
            if (i + 2 >= bytes.size()) return false;
            const char32_t low = unit(i + 2);
            if (low < 0xDC00 || low > 0xDFFF) return false;
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of 2 skips
            // the low half.
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        }
        AppendUtf8(*out, code);
    }
    return true;
}

std::string Utf8ToUtf16Be(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    const auto put = [&out](char32_t unit) {
        out += static_cast<char>(unit >> 8);
        out += static_cast<char>(unit & 0xFF);
    };
    for (std::size_t at = 0; at < text.size();) {
        const utf8::Char c = utf8::CharAt(text, at);
        // A length of 0 still moves one byte on, as the loop would otherwise never end.
        at += c.length == 0 ? 1 : c.length;
        if (c.code >= 0x10000) {
            // The reverse of the pairing in Utf16ToUtf8: 0x1F600 less 0x10000 is 0xF600, whose
            // upper bits 0x3D give D83D and whose lower ten bits 0x200 give DE00.
            put(0xD800 + ((c.code - 0x10000) >> 10));
            put(0xDC00 + ((c.code - 0x10000) & 0x3FF));
        } else {
            put(c.code);
        }
    }
    return out;
}

}  // namespace kelvary::plist
