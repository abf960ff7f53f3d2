// The version file comes from a web server: any bytes at all may arrive. Besides not crashing,
// what the parser hands on must keep the shape the update check builds its message from.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "update/version_file.h"

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

bool IsTrimmed(std::string_view s) {
    return s.empty() || (s.front() != ' ' && s.back() != ' ');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const auto file = kelvary::ParseVersionFile(body);
    if (!file) return 0;

    Require(body.find("Kelvary") != std::string_view::npos);
    const std::string_view version = file->version;
    Require(version.find_first_of(" \n") == std::string_view::npos);
    Require(version.find('\0') == std::string_view::npos);
    for (const std::string& note : file->notes) {
        Require(!note.empty());
        Require(IsTrimmed(note));
        Require(note.find('\n') == std::string::npos);
        Require(note.find('\0') == std::string::npos);
    }
    return 0;
}
