// Paths are bytes: a file name may hold any byte but "/" and NUL, in any encoding or none. The
// percent-encoding of a .trashinfo Path= must give back every byte, and the lexical path helpers
// the engine decides "is this below that?" with must agree with each other for any input.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "trash_engine/path_text.h"
#include "trash_engine/trash_info.h"

namespace {

using kelvary::fuzz::Printable;
using kelvary::fuzz::Require;
namespace trash = kelvary::trash;

bool IsUnreservedOrSlash(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~' || c == '/';
}

bool IsUpperHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

void CheckEscaping(std::string_view raw) {
    const std::string escaped = trash::EscapePath(raw);
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        if (IsUnreservedOrSlash(escaped[i])) continue;
        Require(escaped[i] == '%' && i + 2 < escaped.size() && IsUpperHex(escaped[i + 1]) &&
                    IsUpperHex(escaped[i + 2]),
                "the encoded form holds only unreserved characters, / and %XX", Printable(escaped));
        i += 2;
    }
    Require(trash::UnescapePath(escaped) == raw, "decode(encode(p)) == p", Printable(raw));
    // Decoding never lengthens, and what it gives encodes back to a form that decodes the same.
    const std::string decoded = trash::UnescapePath(raw);
    Require(decoded.size() <= raw.size(), "decoding never lengthens", Printable(raw));
    Require(trash::UnescapePath(trash::EscapePath(decoded)) == decoded,
            "a decoded path survives a round trip", Printable(raw));
}

bool IsNormalAbsolute(std::string_view p) {
    if (p == "/") return true;
    if (p.empty() || p.front() != '/' || p.back() == '/') return false;
    return p.find("//") == std::string_view::npos && p.find("/./") == std::string_view::npos &&
           p.find("/../") == std::string_view::npos && !p.ends_with("/.") && !p.ends_with("/..");
}

void CheckLexicalPaths(std::string_view path, std::string_view cwd_text) {
    const std::string cwd = trash::NormalizeLexically(cwd_text, "/");
    Require(IsNormalAbsolute(cwd), "a normalised path is absolute and clean", Printable(cwd));
    const std::string normal = trash::NormalizeLexically(path, cwd);
    Require(IsNormalAbsolute(normal), "a normalised path is absolute and clean",
            Printable(path) + " in " + Printable(cwd) + " gave " + Printable(normal));
    Require(trash::NormalizeLexically(normal, "/") == normal, "normalising is idempotent",
            Printable(normal));
    if (path.empty() || path.front() != '/') {
        Require(normal == trash::NormalizeLexically(trash::JoinPath(cwd, path), "/"),
                "a relative path is taken against the folder", Printable(path));
    }

    // Parent and name put back together give the path.
    if (normal != "/") {
        const std::string parent = trash::ParentPart(normal);
        const std::string name = trash::NamePart(normal);
        Require(!name.empty() && name.find('/') == std::string::npos && IsNormalAbsolute(parent),
                "parent and name split a normalised path", Printable(normal));
        Require(trash::JoinPath(parent, name) == normal, "parent joined with name is the path",
                Printable(normal));
        Require(trash::IsSameOrBelow(normal, parent), "a path is below its parent",
                Printable(normal));
        Require(!trash::IsSameOrBelow(parent, normal), "a parent is not below its child",
                Printable(normal));
    }

    // Relative to the working folder, and back.
    Require(trash::IsSameOrBelow(cwd, cwd) && trash::RelativeTo(cwd, cwd) == std::string(),
            "a folder is the same as itself", Printable(cwd));
    const std::optional<std::string> relative = trash::RelativeTo(normal, cwd);
    Require(relative.has_value() == trash::IsSameOrBelow(normal, cwd),
            "RelativeTo and IsSameOrBelow agree", Printable(normal) + " / " + Printable(cwd));
    if (relative) {
        const std::string back = relative->empty() ? cwd : trash::JoinPath(cwd, *relative);
        Require(back == normal, "a relative part joined to its folder gives the path",
                Printable(normal) + " / " + Printable(cwd));
    } else {
        // Not below: then it does not start with the folder followed by a slash.
        const std::string prefix = cwd == "/" ? cwd : cwd + "/";
        Require(!normal.starts_with(prefix) && normal != cwd, "a path that is below is found",
                Printable(normal) + " / " + Printable(cwd));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    CheckEscaping(bytes);
    // The first NUL, if any, separates a path from the working folder it is taken in (neither
    // can hold a NUL on a real system).
    const std::size_t nul = bytes.find('\0');
    const std::string_view path = bytes.substr(0, nul);
    const std::string_view cwd = nul == std::string_view::npos ? "/" : bytes.substr(nul + 1);
    if (cwd.find('\0') == std::string_view::npos) CheckLexicalPaths(path, cwd);
    return 0;
}
