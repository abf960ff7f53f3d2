// The mount table decides which trash a file goes to and which volumes are looked at. Its text
// is the kernel's, but the names in it are whatever a user, an automounter or a hostile device
// chose. The parser must read any table without fault, give entries the kernel could have
// written, and give back every byte of a name the kernel escaped (\ooo for blank, tab, line feed
// and backslash).

#include <fuzzer/FuzzedDataProvider.h>
#include <sys/sysmacros.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "trash_engine/mounts.h"

namespace {

using kelvary::fuzz::Printable;
using kelvary::fuzz::Require;
using kelvary::trash::DecodeMountField;
using kelvary::trash::MountEntry;
using kelvary::trash::ParseMountTable;

// As the kernel writes a name into mountinfo.
std::string KernelEscape(std::string_view raw) {
    std::string out;
    for (const char ch : raw) {
        if (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\\') {
            const auto c = static_cast<unsigned char>(ch);
            out.push_back('\\');
            out.push_back(static_cast<char>('0' + ((c >> 6) & 7)));
            out.push_back(static_cast<char>('0' + ((c >> 3) & 7)));
            out.push_back(static_cast<char>('0' + (c & 7)));
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

std::string Describe(const MountEntry& e) {
    return std::to_string(major(e.device)) + ":" + std::to_string(minor(e.device)) + " root " +
           Printable(e.root) + " at " + Printable(e.mount_point) + " type " + Printable(e.fstype);
}

// The table parsed from text holds exactly the entries expected, in their order.
void RequireTable(std::string_view text, const std::vector<MountEntry>& expected,
                  const char* property) {
    const std::vector<MountEntry> table = ParseMountTable(text);
    Require(table.size() == expected.size(), property, "entries lost in " + Printable(text));
    for (std::size_t i = 0; i < table.size(); ++i) {
        const MountEntry& a = table[i];
        const MountEntry& b = expected[i];
        Require(a.device == b.device && a.root == b.root && a.mount_point == b.mount_point &&
                    a.fstype == b.fstype,
                property, Describe(b) + " became " + Describe(a));
    }
}

std::string LineFor(const MountEntry& e, int id, std::string_view optional_fields) {
    std::string line = std::to_string(id) + " 1 " + std::to_string(major(e.device)) + ":" +
                       std::to_string(minor(e.device)) + " " + KernelEscape(e.root) + " " +
                       KernelEscape(e.mount_point) + " rw,relatime";
    if (!optional_fields.empty()) line += " " + std::string(optional_fields);
    line += " - " + KernelEscape(e.fstype) + " /dev/fuzz rw\n";
    return line;
}

// Any text at all: the entries it gives are consistent and, written again as the kernel would
// write them, read back the same.
void CheckAnyTable(std::string_view text) {
    const std::vector<MountEntry> table = ParseMountTable(text);
    std::size_t lines = text.empty() ? 0 : 1;
    for (const char c : text) lines += c == '\n' ? 1 : 0;
    Require(table.size() <= lines, "at most one entry per line");

    std::string rewritten;
    int id = 1;
    for (const MountEntry& e : table) {
        Require(!e.mount_point.empty() && e.mount_point.front() == '/', "a mount point is absolute",
                Describe(e));
        Require(!e.root.empty() && !e.fstype.empty(), "root and type are never empty", Describe(e));
        rewritten += LineFor(e, id++, "");
    }
    RequireTable(rewritten, table, "an entry written again as the kernel would reads the same");
}

// A table built from any names, escaped as the kernel escapes them, gives those names back.
void CheckEscapedNames(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    std::vector<MountEntry> expected;
    std::string text;
    int id = 20;
    while (in.remaining_bytes() > 0 && expected.size() < 16) {
        MountEntry e;
        const unsigned maj = in.ConsumeIntegral<unsigned>();
        const unsigned min = in.ConsumeIntegral<unsigned>();
        e.device = makedev(maj, min);
        e.root = "/" + in.ConsumeRandomLengthString(64);
        e.mount_point = "/" + in.ConsumeRandomLengthString(64);
        e.fstype = in.ConsumeRandomLengthString(16);
        if (e.fstype.empty()) e.fstype = "ext4";
        // Optional fields ("shared:1 master:2") are single words that are never "-".
        std::string optional;
        for (int k = in.ConsumeIntegralInRange(0, 2); k > 0; --k) {
            optional += (optional.empty() ? "" : " ") + std::string("shared:") +
                        std::to_string(in.ConsumeIntegralInRange(1, 999));
        }
        Require(DecodeMountField(KernelEscape(e.mount_point)) == e.mount_point,
                "a kernel-escaped name decodes to its bytes", Printable(e.mount_point));
        text += LineFor(e, id++, optional);
        expected.push_back(std::move(e));
    }
    RequireTable(text, expected, "names escaped by the kernel read back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    CheckAnyTable(bytes);
    Require(DecodeMountField(KernelEscape(bytes)) == bytes,
            "any bytes, escaped as the kernel does, decode back", Printable(bytes));
    CheckEscapedNames(data, size);
    return 0;
}
