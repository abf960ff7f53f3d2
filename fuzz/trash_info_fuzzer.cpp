// A .trashinfo file may come from any program, or from a hostile volume. Whatever parses must
// survive being written back by us: the file we would write for it reads as the same record. And
// the file we write for any path and date reads back as that path. A file is read whole up to a
// limit: a record's path is exactly what the file says, or absent, never a shorter one.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "trash_engine/trash_info.h"

using kelvary::fuzz::Printable;
using kelvary::fuzz::Require;
using kelvary::trash::kMaxTrashInfoSize;
using kelvary::trash::ParseTrashInfo;
using kelvary::trash::TrashInfoText;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    if (const auto info = ParseTrashInfo(bytes)) {
        Require(info->deletion_date.find('\n') == std::string::npos, "a deletion date is one line",
                Printable(info->deletion_date));
        const std::string written = TrashInfoText(info->path, info->deletion_date);
        const auto again = ParseTrashInfo(written);
        Require(again.has_value(), "what parsed, written back, parses", Printable(written));
        Require(again->path == info->path, "written back, the path reads the same",
                Printable(info->path) + " became " + Printable(again->path));
        Require(again->deletion_date == info->deletion_date,
                "written back, the deletion date reads the same",
                Printable(info->deletion_date) + " became " + Printable(again->deletion_date));
        Require(TrashInfoText(again->path, again->deletion_date) == written, "writing is stable",
                Printable(written));
    }

    // The input as a path of any bytes (what a file name may be), with an ordinary date.
    constexpr std::string_view kDate = "2024-02-29T23:59:59";
    const std::string written = TrashInfoText(bytes, kDate);
    Require(written.starts_with("[Trash Info]\nPath=") && written.ends_with("\n"),
            "the file has its group and ends with a line feed", Printable(written));
    const auto read = ParseTrashInfo(written);
    Require(read.has_value(), "a written file parses", Printable(written));
    Require(read->path == bytes, "any path reads back byte for byte", Printable(bytes));
    Require(read->deletion_date == kDate, "the date reads back", Printable(read->deletion_date));

    // The input repeated to a path whose record ends near the limit, on either side of it (the
    // first byte picks how near), read as the engine reads a file: its first limit + 1 bytes.
    if (!bytes.empty()) {
        const std::size_t target = kMaxTrashInfoSize - 64 + static_cast<unsigned char>(bytes[0]);
        // Each byte is escaped on its own, so the record grows by the same for every copy.
        const std::size_t fixed = TrashInfoText("", kDate).size();
        const std::size_t each = kelvary::EscapePath(bytes).size();
        std::string long_path;
        for (std::size_t n = 0; n < (target - fixed + each - 1) / each; ++n) long_path += bytes;
        const std::string file = TrashInfoText(long_path, kDate);
        const auto near_limit =
            ParseTrashInfo(std::string_view(file).substr(0, kMaxTrashInfoSize + 1));
        Require(!near_limit || near_limit->path == long_path,
                "a record's path is exactly what the file says, or absent",
                std::to_string(file.size()) + " bytes");
        Require(near_limit.has_value() == (file.size() <= kMaxTrashInfoSize),
                "a record within the limit reads, a longer one does not",
                std::to_string(file.size()) + " bytes");
    }
    return 0;
}
