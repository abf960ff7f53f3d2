/*
 * Checks the two directions of the uri-list code: FileUriListPaths takes local paths out of a
 * list, and FileUriList writes one. The first test feeds hand-written lists and compares whole
 * path vectors, so a line that should be left out fails as surely as a wrong path. The second
 * writes awkward names and reads them back.
 */
#include "toolkit/uri_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvary {
namespace {

using Paths = std::vector<std::string>;

TEST(UriList, LocalPathsAsTheSendersWriteThem) {
    struct Case {
        const char* what;
        std::string list;
        Paths paths;
    };
    // The explicit length 13 keeps the two NULs in the string: 9 bytes of address, 2 of line end,
    // 2 NULs. Without it the string would stop before them.
    const Case cases[] = {
        {"two lines, CR LF",
         "file:///home/a/x.txt\r\nfile:///home/a/y\r\n",
         {"/home/a/x.txt", "/home/a/y"}},
        {"no final line end, bare line feeds", "file:///a\nfile:///b", {"/a", "/b"}},
        {"a NUL after the list", std::string("file:///a\r\n\0\0", 13), {"/a"}},
        {"escapes: blank, line feed, per cent, a byte that is not UTF-8",
         "file:///d/a%20b\r\nfile:///d/line%0Afeed\r\nfile:///d/100%25\r\nfile:///d/caf%E9\r\n",
         {"/d/a b", "/d/line\nfeed", "/d/100%", "/d/caf\xE9"}},
        {"a stray per cent stays", "file:///d/50%-off%2\r\n", {"/d/50%-off%2"}},
        {"hosts: none, localhost in any case, this machine's",
         "file:/a\r\nfile://localhost/b\r\nfile://LocalHost/c\r\nfile://box/d\r\n",
         {"/a", "/b", "/c", "/d"}},
        {"the scheme in capitals", "FILE:///a\r\n", {"/a"}},
        {"query and fragment are not the name", "file:///a?x=1\r\nfile:///b#top\r\n", {"/a", "/b"}},
        {"left out: comments, blank lines, other schemes, other hosts",
         "# from a browser\r\n\r\nhttps://example.org/x\r\ntrash:///\r\nfile://elsewhere/e\r\n"
         "file:///kept\r\n",
         {"/kept"}},
        {"left out: relative, no path, an escaped NUL",
         "file:relative\r\nfile://localhost\r\nfile:///a%00b\r\n",
         {}},
        {"nothing at all", "", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FileUriListPaths(c.list, "box"), c.paths) << c.what;
    }
    // Without a name of its own, another host's address is not ours.
    EXPECT_EQ(FileUriListPaths("file://box/d\r\n"), Paths{});
}

TEST(UriList, AnyPathsComeBackByteForByte) {
    const Paths paths = {"/plain",         "/with blank", "/line\nfeed",        "/cr\rhere",
                         "/hash#and?mark", "/caf\xE9",    "/%41 not an escape", "/"};
    const std::string list = FileUriList(paths);
    EXPECT_EQ(list.find('\n'), list.find("\r\n") + 1) << "a name's line feed stays escaped";
    // A name's raw '#' or '?' would be cut off as fragment or query here, and an unescaped "%41"
    // would come back as "A".
    EXPECT_EQ(FileUriListPaths(list), paths);
}

}  // namespace
}  // namespace kelvary
