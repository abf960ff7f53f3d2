// Opening the Trash: the first launcher that starts wins; the home trash folder is the last resort.

#include <string>
#include <vector>

#include "trash_fixture.h"

namespace kelvary::trash::testing {
namespace {

// Hands OpenTrash a lambda in place of real programs, so a test decides which programs start and
// records what was asked of them. An empty Status means the program started; a Failure carries the
// reason and sends OpenTrash on to its next choice. The first test checks the order of the
// choices, the second what the last one prepares on disk.
class OpenTest : public TrashTest {};

TEST_F(OpenTest, TriesGioThenXdgOpenThenTheFolder) {
    struct Case {
        std::vector<std::string> installed;
        std::vector<std::string> expected_calls;
        bool opened;
    };
    const std::string folder = HomeTrash() + "/files";
    const std::vector<Case> cases = {
        {{"gio", "xdg-open"}, {"gio open trash:///"}, true},
        {{"xdg-open"}, {"gio open trash:///", "xdg-open trash:///"}, true},
        {{}, {"gio open trash:///", "xdg-open trash:///", "xdg-open " + folder}, false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> calls;
        const Launcher launch = [&](const std::string& program,
                                    const std::vector<std::string>& args) -> Status {
            std::string call = program;
            for (const std::string& arg : args) call += " " + arg;
            calls.push_back(call);
            for (const std::string& present : c.installed) {
                if (present == program) return {};
            }
            return Failure{"cannot start " + program + ": No such file or directory"};
        };
        const Status opened = OpenTrash(env_, launch);
        EXPECT_EQ(opened.ok(), c.opened);
        EXPECT_EQ(calls, c.expected_calls);
        if (!c.opened) {
            EXPECT_EQ(opened.reason(),
                      "Cannot open the Trash: cannot start xdg-open: No such file or directory");
        }
    }
    // Falling back to the folder made it exist, so that a file manager has something to show.
    EXPECT_TRUE(Exists(folder));
}

TEST_F(OpenTest, FolderFallbackCreatesAMissingTrashFolder) {
    std::vector<std::string> shown;
    const Status opened = OpenTrash(
        env_, [&](const std::string& program, const std::vector<std::string>& args) -> Status {
            // Turns down gio by its name and xdg-open by its argument, so only the third attempt,
            // xdg-open with the folder, reaches `shown`.
            if (program != "xdg-open" || args.front() == "trash:///") return Failure{"not here"};
            shown = args;
            return {};
        });
    ASSERT_TRUE(opened) << opened.reason();
    EXPECT_EQ(shown, std::vector<std::string>{HomeTrash() + "/files"});
    // The fallback makes the whole trash folder, not just the files/ part it shows.
    EXPECT_TRUE(Exists(HomeTrash() + "/info"));
}

}  // namespace
}  // namespace kelvary::trash::testing
