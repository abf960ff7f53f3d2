/*
 * Runs a table of version file bodies through ParseVersionFile, checking which are rejected and
 * what version and notes the others give.
 */
#include "update/version_file.h"

#include <gtest/gtest.h>

namespace kelvary {
namespace {

TEST(VersionFile, ParsesVersionAndNotes) {
    struct Case {
        const char* what;
        std::string body;
        std::optional<std::string> version;  // none: the file is ignored
        std::vector<std::string> notes;
    };
    // The version is the fourth field of the first line, split at single blanks: "Kelvary  version
    // 1.07 x" gives "Kelvary", "", "version", "1.07". The NUL case passes its length, 29, because
    // a plain literal would end at the NUL and drop "hidden".
    const std::vector<Case> cases = {
        {"current", "Kelvary for Linux 1.06\n", "1.06", {}},
        {"newer with notes",
         "Kelvary latest version 1.07\nFaster emptying\n\n  Fewer bugs  \n",
         "1.07",
         {"Faster emptying", "Fewer bugs"}},
        {"CR LF line ends", "Kelvary latest version 1.06\r\nA note\r\n", "1.06", {"A note"}},
        {"only the product name", "Kelvary", "", {}},
        {"leading spaces", "   Kelvary v x 2.0", "2.0", {}},
        {"two blanks make an empty field", "Kelvary  version 1.07 x", "1.07", {}},
        {"stops at NUL", std::string("Kelvary a b 1.08\nnote\0hidden\n", 29), "1.08", {"note"}},
        {"not ours", "<html>404 Not Found</html>\n", std::nullopt, {}},
        {"case matters", "kelvary a b 1.07", std::nullopt, {}},
        {"empty body", "", std::nullopt, {}},
    };
    for (const Case& c : cases) {
        const auto parsed = ParseVersionFile(c.body);
        // ASSERT ends the whole test on a mismatch, so the dereferences below never meet an empty
        // optional.
        ASSERT_EQ(parsed.has_value(), c.version.has_value()) << c.what;
        if (!parsed) continue;
        EXPECT_EQ(parsed->version, *c.version) << c.what;
        EXPECT_EQ(parsed->notes, c.notes) << c.what;
    }
}

}  // namespace
}  // namespace kelvary
