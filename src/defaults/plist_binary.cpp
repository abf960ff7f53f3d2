/*
 * Turns binary property-list bytes into a tree of nodes and a tree back into bytes. Reading starts
 * from the trailer, checks its numbers and follows references from the root; an object is decoded
 * when first reached and its slot answers later references, so sharing in the file becomes sharing
 * in the tree. Writing first numbers the nodes reachable from the root, then puts them out in that
 * order, followed by the offset table and the trailer. Both directions count objects as they go
 * and give up when the program is asked to end.
 */
#include "defaults/plist_binary.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "base/ending.h"
#include "base/utf8.h"
#include "defaults/plist_text.h"

namespace kelvary::plist {

namespace {

constexpr std::size_t kHeader = 8;
constexpr std::size_t kTrailer = 32;

// Callers pass at most eight bytes, as the leading bytes of a longer run would be shifted out. The
// bytes 01 2C give 1 << 8 | 0x2C = 300. The cast keeps a char of 0x80 or more from being
// sign-extended over the bits already gathered.
std::uint64_t BigEndian(std::string_view bytes) {
    std::uint64_t value = 0;
    for (const char c : bytes) value = value << 8 | static_cast<unsigned char>(c);
    return value;
}

// Only views the bytes, which must outlive it. Run sets the widths and the table position before
// the first Object call, as the decoding depends on them.
class BinaryReader {
public:
    explicit BinaryReader(std::string_view bytes) : bytes_(bytes) {}

    ReadResult Run() {
        if (bytes_.size() < kHeader + kTrailer) return {};
        const std::string_view trailer = bytes_.substr(bytes_.size() - kTrailer);
        offset_size_ = static_cast<unsigned char>(trailer[6]);
        ref_size_ = static_cast<unsigned char>(trailer[7]);
        const std::uint64_t count = BigEndian(trailer.substr(8, 8));
        const std::uint64_t top = BigEndian(trailer.substr(16, 8));
        table_ = BigEndian(trailer.substr(24, 8));
        // Tested before offset_size_ is used as a divisor; eight bytes is as much as BigEndian can
        // hold.
        if (offset_size_ < 1 || offset_size_ > 8 || ref_size_ < 1 || ref_size_ > 8) return {};
        // The table lies inside the file, so the count is bounded by its size.
        if (table_ > bytes_.size() || count > (bytes_.size() - table_) / offset_size_) return {};
        if (top >= count) return {};
        slots_.resize(count);
        const Slot* root = nullptr;
        switch (Object(top, 0, &root)) {
            case Step::kGaveUp:
                return ReadResult{ReadOutcome::kGaveUp, nullptr};
            case Step::kBad:
                return {};
            case Step::kDone:
                break;
        }
        return ReadResult{ReadOutcome::kParsed, root->node};
    }

private:
    enum class Step { kDone, kBad, kGaveUp };
    // kReading marks an object whose children are still being read, so meeting it again means that
    // it contains itself. With kRead, node and height are final.
    enum class State : std::uint8_t { kUnread, kReading, kRead };
    struct Slot {
        NodePtr node;
        std::uint16_t height = 0;  // the longest chain of containers below, this one included
        State state = State::kUnread;
        // For a string used as a key: a number naming its text, the same for every object of
        // that text (0: not numbered yet), so each key's text is hashed once however often used.
        std::uint32_t key_id = 0;
    };

    // The bytes [at, at + length), when they lie inside the file.
    bool Span(std::uint64_t at, std::uint64_t length, std::string_view* out) const {
        // Written as a subtraction because at + length could wrap past 2^64; the first test keeps
        // the subtraction itself from wrapping.
        if (at > bytes_.size() || length > bytes_.size() - at) return false;
        *out = bytes_.substr(at, length);
        return true;
    }

    // The length an object's marker gives, and where its contents start.
    bool Length(std::uint64_t at, unsigned low, std::uint64_t* length, std::uint64_t* start) const {
        // A nibble below F is the length itself; F says that an integer with the length follows.
        // For 5F 11 01 00 at position 10, the low two bits of 11 give a width of 1 << 1 = 2, the
        // digits 01 00 give 256, and the contents start at 14.
        if (low != 0xF) {
            *length = low;
            *start = at + 1;
            return true;
        }
        std::string_view marker;
        if (!Span(at + 1, 1, &marker)) return false;
        const std::uint64_t width = std::uint64_t{1} << (marker[0] & 0x3);
        std::string_view digits;
        if (!Span(at + 2, width, &digits)) return false;
        *length = BigEndian(digits);
        *start = at + 2 + width;
        return true;
    }

    bool Refs(std::uint64_t at, std::uint64_t count, std::vector<std::uint64_t>* refs) const {
        std::string_view span;
        // Dividing first keeps count * ref_size_ from overflowing, and Span then bounds the resize
        // below.
        if (count > bytes_.size() / ref_size_ || !Span(at, count * ref_size_, &span)) return false;
        refs->resize(count);
        for (std::uint64_t i = 0; i < count; ++i) {
            (*refs)[i] = BigEndian(span.substr(i * ref_size_, ref_size_));
        }
        return true;
    }

    // Decodes an object on its first visit and answers from its slot afterwards. FillArray and
    // FillDict call back into it with depth + 1, so depth is the number of containers above the
    // object and the root has 0.
    Step Object(std::uint64_t ref, unsigned depth, const Slot** out) {
        if (depth > kMaxDepth || ref >= slots_.size()) return Step::kBad;
        Slot& slot = slots_[ref];
        if (slot.state == State::kReading) return Step::kBad;  // a cycle
        if (slot.state == State::kUnread) {
            if (++since_check_ >= kObjectsBetweenEndingChecks) {
                since_check_ = 0;
                if (EndingRequested()) return Step::kGaveUp;
            }
            slot.state = State::kReading;
            if (const Step step = Fill(ref, depth, slots_[ref]); step != Step::kDone) return step;
            slots_[ref].state = State::kRead;
        }
        const Slot& read = slots_[ref];
        // A shared container is walked once but may be reached again at a greater depth. Its
        // stored height stands in for a second walk: with height 3 it is refused at depth
        // kMaxDepth - 2, since the sum is kMaxDepth + 1.
        if (depth + read.height > kMaxDepth) return Step::kBad;
        *out = &read;
        return Step::kDone;
    }

    // Slots are not moved while children are read: the vector is sized once.
    Step Fill(std::uint64_t ref, unsigned depth, Slot& slot) {
        std::string_view offset_bytes;
        if (!Span(table_ + ref * offset_size_, offset_size_, &offset_bytes)) return Step::kBad;
        const std::uint64_t at = BigEndian(offset_bytes);
        std::string_view marker;
        if (!Span(at, 1, &marker)) return Step::kBad;
        const auto token = static_cast<unsigned char>(marker[0]);
        const unsigned high = token >> 4, low = token & 0xF;
        std::string_view body;
        const auto fixed = [&](std::uint64_t width) { return Span(at + 1, width, &body); };
        switch (token) {
            case 0x00:
                slot.node = Make(Null{});
                return Step::kDone;
            case 0x08:
            case 0x09:
                slot.node = Make(token == 0x09);
                return Step::kDone;
            case 0x0F:
                slot.node = Make(Data{});
                return Step::kDone;
            case 0x22:
            case 0x23: {
                const std::uint8_t width = token == 0x22 ? 4 : 8;
                if (!fixed(width)) return Step::kBad;
                // The bits are kept as they stand, with their width, so the writer can put the
                // same bytes back without a float conversion.
                slot.node = Make(Real{BigEndian(body), width});
                return Step::kDone;
            }
            case 0x33:
                if (!fixed(8)) return Step::kBad;
                slot.node = Make(Date{BigEndian(body)});
                return Step::kDone;
            default:
                break;
        }
        switch (high) {
            case 0x1: {
                // 1, 2 and 4 bytes are unsigned, 8 bytes and more signed.
                if (!fixed(std::uint64_t{1} << low)) return Step::kBad;
                Integer value;
                if (low < 3) {
                    value.low = BigEndian(body);
                } else if (low == 3) {
                    value = Integer::Of(static_cast<std::int64_t>(BigEndian(body)));
                } else {
                    // Sixteen bytes fill high and low. Longer forms, from 32 bytes up, keep their
                    // last sixteen there and the whole run in wide, which the writer repeats
                    // unchanged.
                    const std::string_view last = body.substr(body.size() - 16);
                    value.high = static_cast<std::int64_t>(BigEndian(last.substr(0, 8)));
                    value.low = BigEndian(last.substr(8));
                    if (low > 4) value.wide = body;
                }
                slot.node = Make(value);
                return Step::kDone;
            }
            case 0x8: {
                // UIDs stop below 2^64; wider forms may only lead with zeros.
                if (!fixed(low + 1)) return Step::kBad;
                // The marker gives up to sixteen bytes. With nine, spare is 1 and the first byte
                // must be zero; when all bytes are zero the search gives npos, which is not below
                // spare, and the value is 0.
                const std::size_t spare = body.size() > 8 ? body.size() - 8 : 0;
                if (body.find_first_not_of('\0') < spare) return Step::kBad;
                slot.node = Make(Uid{BigEndian(body.substr(spare))});
                return Step::kDone;
            }
            case 0x4:
            case 0x5:
            case 0x6: {
                std::uint64_t length = 0, start = 0;
                if (!Length(at, low, &length, &start)) return Step::kBad;
                // The length of a 0x6 string counts two-byte units, so 5 means ten bytes. Dividing
                // the file size by unit first keeps length * unit from overflowing.
                const std::uint64_t unit = high == 0x6 ? 2 : 1;
                if (length > bytes_.size() / unit || !Span(start, length * unit, &body)) {
                    return Step::kBad;
                }
                if (high == 0x4) {
                    slot.node = Make(Data{std::string(body)});
                } else if (high == 0x5) {
                    // Bytes of 0x80 or more under the ASCII marker are kept untouched and flagged,
                    // so that the writer puts them back under the same marker and not as UTF-16.
                    const bool ascii = std::all_of(body.begin(), body.end(), [](char c) {
                        return static_cast<unsigned char>(c) < 0x80;
                    });
                    slot.node = Make(String{std::string(body), !ascii});
                } else {
                    String text;
                    if (!Utf16ToUtf8(body, /*big_endian=*/true, &text.text)) return Step::kBad;
                    slot.node = Make(std::move(text));
                }
                return Step::kDone;
            }
            case 0xA:
                return FillArray(at, low, depth, slot);
            case 0xD:
                return FillDict(at, low, depth, slot);
            default:
                return Step::kBad;
        }
    }

    Step FillArray(std::uint64_t at, unsigned low, unsigned depth, Slot& slot) {
        std::uint64_t count = 0, start = 0;
        std::vector<std::uint64_t> refs;
        if (!Length(at, low, &count, &start) || !Refs(start, count, &refs)) return Step::kBad;
        Array array;
        array.items.reserve(refs.size());
        unsigned height = 0;
        for (const std::uint64_t ref : refs) {
            const Slot* child = nullptr;
            if (const Step step = Object(ref, depth + 1, &child); step != Step::kDone) return step;
            height = std::max<unsigned>(height, child->height);
            array.items.push_back(child->node);
        }
        // An empty array has height 1, as has an array of numbers; an array holding an empty array
        // has 2.
        slot.height = static_cast<std::uint16_t>(height + 1);
        slot.node = Make(std::move(array));
        return Step::kDone;
    }

    // The slot must hold a String. Numbers start at 1 because 0 marks a slot without one. A second
    // key object with the same text finds the entry of the first and receives its number, which is
    // how FillDict sees duplicates.
    std::uint32_t KeyId(Slot& key) {
        if (key.key_id == 0) {
            const auto& text = std::get<String>(key.node->value).text;
            key.key_id = key_ids_.try_emplace(text, key_ids_.size() + 1).first->second;
        }
        return key.key_id;
    }

    // A key named twice keeps its first place and its last value, as other readers do.
    Step FillDict(std::uint64_t at, unsigned low, unsigned depth, Slot& slot) {
        std::uint64_t count = 0, start = 0;
        std::vector<std::uint64_t> keys, values;
        // The values' references follow directly after the keys'. The first Refs shows that the
        // keys' run lies in the file, so the start of the second run cannot wrap.
        if (!Length(at, low, &count, &start) || !Refs(start, count, &keys) ||
            !Refs(start + count * ref_size_, count, &values)) {
            return Step::kBad;
        }
        Dict dict;
        dict.items.reserve(keys.size());
        std::unordered_map<std::uint32_t, std::size_t> places;
        unsigned height = 0;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            const Slot* key = nullptr;
            const Slot* value = nullptr;
            if (const Step step = Object(keys[i], depth + 1, &key); step != Step::kDone) {
                return step;
            }
            // Checked before KeyId, whose std::get would throw on another type.
            if (!std::holds_alternative<String>(key->node->value)) return Step::kBad;
            const std::uint32_t key_id = KeyId(slots_[keys[i]]);
            if (const Step step = Object(values[i], depth + 1, &value); step != Step::kDone) {
                return step;
            }
            height = std::max<unsigned>(height, value->height);
            // For keys a, b, a with values 1, 2, 3, the third round finds a at place 0 and
            // overwrites its value, which leaves a = 3, b = 2.
            const auto [place, added] = places.try_emplace(key_id, dict.items.size());
            if (added) {
                dict.items.push_back({key->node, value->node});
            } else {
                dict.items[place->second].value = value->node;
            }
        }
        slot.height = static_cast<std::uint16_t>(height + 1);
        slot.node = Make(std::move(dict));
        return Step::kDone;
    }

    std::string_view bytes_;
    unsigned offset_size_ = 0;
    unsigned ref_size_ = 0;
    std::uint64_t table_ = 0;
    std::vector<Slot> slots_;
    // The key texts of the whole file, viewed in the nodes the slots hold.
    std::unordered_map<std::string_view, std::uint32_t> key_ids_;
    std::uint32_t since_check_ = 0;
};

// Yields only powers of two, which PutMarker and the integer writer need because they store the
// width as an exponent. 255 takes one byte, 256 two, 65536 four and 2^32 eight.
unsigned WidthFor(std::uint64_t largest) {
    if (largest < (1U << 8)) return 1;
    if (largest < (1U << 16)) return 2;
    if (largest <= 0xFFFFFFFFU) return 4;
    return 8;
}

void PutBigEndian(std::string& out, std::uint64_t value, unsigned width) {
    for (unsigned i = width; i-- > 0;) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The marker of a sized object, with its length after it when it does not fit in the marker.
void PutMarker(std::string& out, unsigned kind, std::uint64_t length) {
    if (length < 0xF) {
        out += static_cast<char>(kind << 4 | length);
        return;
    }
    // For a string of 300 bytes this writes 5F, then 11 (width 2 is 1 << 1), then 01 2C. A length
    // of 15 takes this path too, since F in the nibble cannot stand for itself.
    out += static_cast<char>(kind << 4 | 0xF);
    const unsigned width = WidthFor(length);
    out += static_cast<char>(0x10 | std::countr_zero(width));
    PutBigEndian(out, length, width);
}

bool IsAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Good for a single Run, as the numbering gathers in its fields. It holds plain pointers and views
// into the tree, which must stay alive and unchanged until Run returns.
class BinaryWriter {
public:
    std::optional<std::string> Run(const NodePtr& root) {
        // Numbering must finish before anything is written: references can point forward to nodes
        // not yet put out, and their width depends on how many objects there are.
        if (!Collect(root.get())) return std::nullopt;
        ref_size_ = WidthFor(objects_.size());
        std::string out = "bplist00";
        std::vector<std::uint64_t> offsets;
        offsets.reserve(objects_.size());
        for (const Node* object : objects_) {
            if (!StillWanted()) return std::nullopt;
            // Noted before the object is appended, so the offset names its marker byte; the first
            // is 8, just after the header text.
            offsets.push_back(out.size());
            Put(out, *object);
        }
        const std::uint64_t table = out.size();
        // The table starts after the last object, so a width that holds its position holds each
        // offset as well.
        const unsigned offset_size = WidthFor(table);
        for (const std::uint64_t offset : offsets) PutBigEndian(out, offset, offset_size);
        // Six bytes the reader skips, two widths and three eight-byte numbers make up the 32 bytes
        // it takes from the end.
        out.append(6, '\0');
        out += static_cast<char>(offset_size);
        out += static_cast<char>(ref_size_);
        PutBigEndian(out, objects_.size(), 8);
        PutBigEndian(out, 0, 8);  // the root is the first object
        PutBigEndian(out, table, 8);
        return out;
    }

private:
    bool StillWanted() {
        if (++since_check_ < kObjectsBetweenEndingChecks) return true;
        since_check_ = 0;
        return !EndingRequested();
    }

    // Numbers each node once, however often it is shared, and each key text once.
    bool Collect(const Node* node) {
        // The number is the index that push_back fills next, so the root gets 0, as the trailer
        // says. A node found here already is not walked again, nor is what lies below it.
        if (!nodes_.try_emplace(node, objects_.size()).second) return true;
        objects_.push_back(node);
        if (!StillWanted()) return false;
        if (const auto* array = std::get_if<Array>(&node->value)) {
            for (const NodePtr& item : array->items) {
                if (!Collect(item.get())) return false;
            }
        } else if (const auto* dict = std::get_if<Dict>(&node->value)) {
            for (const Dict::Item& item : dict->items) CollectKey(item.key.get());
            for (const Dict::Item& item : dict->items) {
                if (!Collect(item.value.get())) return false;
            }
        }
        return true;
    }

    void CollectKey(const Node* key) {
        if (nodes_.contains(key)) return;
        const String& name = std::get<String>(key->value);
        // A raw name is written as bytes under the ASCII marker. Sharing one object with a key of
        // equal text but without the flag would write one of the two in the other's form.
        if (!name.raw_ascii) {
            const auto [place, added] = key_texts_.try_emplace(name.text, objects_.size());
            if (!added) {
                // This node puts out nothing of its own: it takes the number of the first key with
                // its text, and the dictionary's references look that number up.
                nodes_.emplace(key, place->second);
                return;
            }
        }
        nodes_.emplace(key, objects_.size());
        objects_.push_back(key);
    }

    void PutRef(std::string& out, std::uint64_t index) const {
        PutBigEndian(out, index, ref_size_);
    }

    void Put(std::string& out, const Node& node) const {
        std::visit([&](const auto& v) { PutValue(out, v); }, node.value);
    }

    void PutValue(std::string& out, const Null&) const { out += '\0'; }
    void PutValue(std::string& out, bool b) const { out += static_cast<char>(b ? 0x09 : 0x08); }
    void PutValue(std::string& out, const Integer& i) const {
        if (!i.wide.empty()) {
            out += static_cast<char>(0x10 | std::countr_zero(i.wide.size()));
            out += i.wide;
            return;
        }
        // Eight-byte integers are read back as signed, so a number too large for that, such as
        // 2^63, takes sixteen bytes.
        if (!i.FitsInt64()) {
            out += '\x14';
            PutBigEndian(out, static_cast<std::uint64_t>(i.high), 8);
            PutBigEndian(out, i.low, 8);
            return;
        }
        // Negative numbers take the signed eight-byte form; the narrower ones are unsigned.
        const unsigned width = static_cast<std::int64_t>(i.low) < 0 ? 8 : WidthFor(i.low);
        // 200 becomes 10 C8, and -1 becomes 13 followed by eight bytes of FF.
        out += static_cast<char>(0x10 | std::countr_zero(width));
        PutBigEndian(out, i.low, width);
    }
    void PutValue(std::string& out, const Real& r) const {
        out += static_cast<char>(r.width == 4 ? 0x22 : 0x23);
        PutBigEndian(out, r.bits, r.width);
    }
    void PutValue(std::string& out, const Date& d) const {
        out += '\x33';
        PutBigEndian(out, d.bits, 8);
    }
    void PutValue(std::string& out, const Uid& u) const {
        const unsigned width = WidthFor(u.value);
        // The low nibble holds the width less one: 300 is written as 81 01 2C.
        out += static_cast<char>(0x80 | (width - 1));
        PutBigEndian(out, u.value, width);
    }
    void PutValue(std::string& out, const Data& d) const {
        PutMarker(out, 0x4, d.bytes.size());
        out += d.bytes;
    }
    void PutValue(std::string& out, const String& s) const {
        // Text that is not UTF-8 can only go as bytes under the ASCII marker.
        if (s.raw_ascii || IsAscii(s.text) || !utf8::IsValid(s.text)) {
            PutMarker(out, 0x5, s.text.size());
            out += s.text;
            return;
        }
        // Only valid UTF-8 with some non-ASCII character arrives here. The marker counts two-byte
        // units, so U+00E9 counts 1 and a character beyond U+FFFF counts 2.
        const std::string units = Utf8ToUtf16Be(s.text);
        PutMarker(out, 0x6, units.size() / 2);
        out += units;
    }

    void PutValue(std::string& out, const Array& a) const {
        PutMarker(out, 0xA, a.items.size());
        for (const NodePtr& item : a.items) PutRef(out, nodes_.at(item.get()));
    }
    void PutValue(std::string& out, const Dict& d) const {
        PutMarker(out, 0xD, d.items.size());
        // The reader expects all key references first, then the values in the same order. Collect
        // must have run, as at() throws for a node without a number.
        for (const Dict::Item& item : d.items) PutRef(out, nodes_.at(item.key.get()));
        for (const Dict::Item& item : d.items) PutRef(out, nodes_.at(item.value.get()));
    }

    // Nodes in the order they are written; a reference is an index into this list.
    std::vector<const Node*> objects_;
    std::unordered_map<const Node*, std::uint64_t> nodes_;
    std::unordered_map<std::string_view, std::uint64_t> key_texts_;
    unsigned ref_size_ = 1;
    std::uint32_t since_check_ = 0;
};

}  // namespace

ReadResult ReadBinary(std::string_view bytes) {
    return BinaryReader(bytes).Run();
}

std::optional<std::string> WriteBinary(const NodePtr& root) {
    return BinaryWriter().Run(root);
}

}  // namespace kelvary::plist
