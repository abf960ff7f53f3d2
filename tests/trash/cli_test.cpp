// kelvary-trash as a shell user meets it: quiet success, one line per failure, usage errors.

#include <string>
#include <vector>

#include "run_process.h"
#include "trash_fixture.h"

namespace kelvary::trash::testing {
namespace {

class CliTest : public TrashTest {
protected:
    ProcessRun Run(const std::vector<std::string>& args) const {
        std::vector<std::string> argv = {KELVARY_TRASH_CLI};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunProcess(argv, {"HOME=" + env_.home, "XDG_DATA_HOME=" + env_.data_home}, "",
                          env_.home);
    }
    // The tool reads the machine's own mount table: other trashes may hold items already.
    std::uint64_t Count() const {
        const ProcessRun run = Run({"count"});
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.err, "");
        return std::stoull(run.out);
    }
};

TEST_F(CliTest, SuccessIsQuietAndShowsInCountAndList) {
    const std::uint64_t before = Count();
    MakeFile("one");
    MakeFile("two words");
    MakeFile("-dash");
    const ProcessRun put = Run({"put", "one", Path("two words"), "--", "-dash"});
    EXPECT_EQ(put.exit_code, 0);
    EXPECT_EQ(put.out, "");
    EXPECT_EQ(put.err, "");
    EXPECT_FALSE(Exists(Path("one")));
    EXPECT_EQ(Count(), before + 3);

    const ProcessRun list = Run({"list"});
    EXPECT_EQ(list.exit_code, 0);
    const Result<std::vector<TrashItem>> items = Engine().List();
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 3u);
    for (const TrashItem& item : items.value()) {
        const std::string line = item.deletion_date + "\t" + item.original_path + "\t" +
                                 HomeTrash() + "/files/" + item.name + "\n";
        EXPECT_NE(list.out.find(line), std::string::npos) << line << "in\n" << list.out;
    }
    EXPECT_NE(list.out.find("\t" + Path("two words") + "\t"), std::string::npos);
}

TEST_F(CliTest, PartialFailureNamesEachFailedPathAndGoesOn) {
    MakeFile("good");
    MakeFile("also good");
    const ProcessRun put = Run({"put", "missing", "good", env_.home, "also good"});
    EXPECT_EQ(put.exit_code, 1);
    EXPECT_EQ(put.out, "");
    EXPECT_EQ(put.err,
              "kelvary-trash: No such file or directory: missing\n"
              "kelvary-trash: Cannot move the home folder to the Trash: " +
                  env_.home + "\n");
    EXPECT_FALSE(Exists(Path("good")));
    EXPECT_FALSE(Exists(Path("also good")));
    EXPECT_EQ(Names(HomeTrash() + "/files"), (std::vector<std::string>{"also good", "good"}));
}

TEST_F(CliTest, UsageErrorsExitWithTwo) {
    const std::vector<std::vector<std::string>> wrong = {{},
                                                         {"frobnicate"},
                                                         {"put"},
                                                         {"put", "--"},
                                                         {"put", "-f", "x"},
                                                         {"count", "extra"},
                                                         {"empty", "now"},
                                                         {"--version"}};
    for (const std::vector<std::string>& args : wrong) {
        const ProcessRun run = Run(args);
        const std::string shown = args.empty() ? "(nothing)" : args.front();
        EXPECT_EQ(run.exit_code, 2) << shown;
        EXPECT_EQ(run.out, "") << shown;
        EXPECT_EQ(run.err.substr(0, 15), "kelvary-trash: ") << shown;
        EXPECT_NE(run.err.find("Try 'kelvary-trash --help'."), std::string::npos) << shown;
    }
    EXPECT_FALSE(Exists(Path("data")));

    const ProcessRun help = Run({"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.out.substr(0, 36), "Usage: kelvary-trash COMMAND [ARGUME");
    for (const char* command : {"put", "count", "list", "empty", "open"}) {
        EXPECT_NE(help.out.find(std::string("  ") + command), std::string::npos) << command;
    }
}

}  // namespace
}  // namespace kelvary::trash::testing
