// A drop carries a text/uri-list from any program. Whatever it holds, the paths taken from it are
// absolute and hold no NUL byte, and writing them back gives a list that reads as the same paths.
// Any path, written as a list, reads back byte for byte.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "toolkit/uri_list.h"

using kelvary::FileUriList;
using kelvary::FileUriListPaths;
using kelvary::fuzz::Printable;
using kelvary::fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    const std::vector<std::string> paths = FileUriListPaths(bytes, "box");
    for (const std::string& path : paths) {
        Require(path.starts_with('/'), "a path is absolute", Printable(path));
        Require(path.find('\0') == std::string::npos, "a path holds no NUL", Printable(path));
    }
    const std::string written = FileUriList(paths);
    Require(FileUriListPaths(written) == paths, "paths written back read the same",
            Printable(written));

    // The input as the bytes of one file name.
    if (bytes.find('\0') == std::string_view::npos) {
        const std::string path = "/" + std::string(bytes);
        const std::string list = FileUriList({path});
        Require(list.ends_with("\r\n") && list.find('\n') == list.size() - 1,
                "one path is one line", Printable(list));
        const std::vector<std::string> read = FileUriListPaths(list);
        Require(read.size() == 1 && read.front() == path, "any path reads back byte for byte",
                Printable(path));
    }
    return 0;
}
