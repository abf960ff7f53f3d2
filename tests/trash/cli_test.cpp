// kelvary-trash as a shell user meets it: quiet success, one line per failure, usage errors,
// output that cannot be written, names that could forge a line or reach the terminal.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "run_process.h"
#include "trash_engine/environment.h"
#include "trash_fixture.h"

namespace kelvary::trash::testing {
namespace {

namespace fs = std::filesystem;

// Runs the built tool as a separate process on the trash that the fixture's Engine() also works
// on. Tests can thus prepare the trash through the engine and judge the tool by its exit code, its
// output and the files left behind.
class CliTest : public TrashTest {
protected:
    std::vector<std::string> Environment() const {
        return {"HOME=" + env_.home, "XDG_DATA_HOME=" + env_.data_home,
                std::string(kTestMountTableVariable) + "=" + env_.mountinfo};
    }
    // Tests pass bare names such as "one" and then look for Path("one"), so the child must start
    // in the folder that Path() names.
    ProcessRun Run(const std::vector<std::string>& args) const {
        std::vector<std::string> argv = {KELVARY_TRASH_CLI};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunProcess(argv, Environment(), "", env_.home);
    }
    // With standard output going to `output`: the exit code and what the tool said on standard
    // error.
    ProcessRun RunInto(const std::string& output, const std::vector<std::string>& args) const {
        const std::string err_file = Path("stderr.txt");
        // The redirection happens in a child, so the test's own standard output, standard error
        // and environment stay as they are.
        const ChildRun child = RunInChild([&] {
            std::vector<std::string> argv = {KELVARY_TRASH_CLI};
            argv.insert(argv.end(), args.begin(), args.end());
            std::vector<char*> arg_ptrs;
            // These pointers lead into the strings of argv, so argv must not change from here
            // until execv; the null pointer added after them ends the list.
            for (std::string& arg : argv) arg_ptrs.push_back(arg.data());
            arg_ptrs.push_back(nullptr);
            for (const std::string& entry : Environment()) {
                // Split at the first '=', so a value may itself hold one. setenv adds to the
                // inherited environment and replaces only these names.
                const std::size_t eq = entry.find('=');
                (void)setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
            }
            // There is no O_CREAT, so `output` must exist already, as /dev/full and /dev/null do.
            const int out = open(output.c_str(), O_WRONLY);
            const int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            // 126 and 127 are codes the tests never expect from the tool, so a failed set-up or
            // execv cannot pass for its 0, 1 or 2.
            if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
            execv(arg_ptrs[0], arg_ptrs.data());
            _exit(127);
            // Never reached; it gives the lambda its return type.
            return std::string();
        });
        // run.out stays empty, since the output went to `output` and was not captured.
        ProcessRun run;
        run.exit_code = child.exit_code;
        run.err = ReadFile(err_file);
        return run;
    }
    // stoull stops at the line end after the digits, but throws if the tool printed no number. The
    // expectations before it do not stop the test.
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
    // The "--" makes "-dash" a file name; without it a leading dash is read as an option, as "-f"
    // is in the usage test.
    const ProcessRun put = Run({"put", "one", Path("two words"), "--", "-dash"});
    EXPECT_EQ(put.exit_code, 0);
    EXPECT_EQ(put.out, "");
    EXPECT_EQ(put.err, "");
    EXPECT_FALSE(Exists(Path("one")));
    EXPECT_EQ(Count(), before + 3);

    const ProcessRun list = Run({"list"});
    EXPECT_EQ(list.exit_code, 0);
    // The engine reads the same trash directly, which gives the dates and stored names that the
    // test cannot know beforehand.
    const Result<std::vector<TrashItem>> items = Engine().List();
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 3u);
    for (const TrashItem& item : items.value()) {
        // A row is date, original path and place in the trash, parted by tabs. Each is searched
        // for on its own, so the order of rows is free.
        const std::string line = item.deletion_date + "\t" + item.original_path + "\t" +
                                 HomeTrash() + "/files/" + item.name + "\n";
        EXPECT_NE(list.out.find(line), std::string::npos) << line << "in\n" << list.out;
    }
    EXPECT_NE(list.out.find("\t" + Path("two words") + "\t"), std::string::npos);
}

TEST_F(CliTest, PartialFailureNamesEachFailedPathAndGoesOn) {
    MakeFile("good");
    MakeFile("also good");
    // Failures and successes alternate, so stopping at either failure would leave a later good
    // file in place.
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

TEST_F(CliTest, UnusableHomeTrashFailsCountListAndEmpty) {
    ASSERT_TRUE(Engine().Put(MakeFile("kept")));
    ASSERT_TRUE(Engine().Put(MakeFile("vol/other")));
    // The trash is moved and linked back, not deleted: if a command followed the link, "kept"
    // would still be within its reach and its loss would show.
    fs::rename(HomeTrash(), Path("elsewhere"));
    fs::create_directory_symlink(Path("elsewhere"), HomeTrash());
    const std::string line =
        "kelvary-trash: Cannot use the home trash: " + HomeTrash() + " is a symbolic link\n";
    // count and list run before empty, while the volume still holds "other", so their empty output
    // shows that no partial result is printed.
    for (const char* command : {"count", "list", "empty"}) {
        const ProcessRun run = Run({command});
        EXPECT_EQ(run.exit_code, 1) << command;
        EXPECT_EQ(run.out, "") << command;
        EXPECT_EQ(run.err, line) << command;
    }
    EXPECT_EQ(Names(Path("elsewhere/files")), (std::vector<std::string>{"kept"}));
    // The volume's trash was emptied all the same.
    EXPECT_TRUE(Names(VolumeTrash() + "/files").empty());
}

TEST_F(CliTest, OutputThatCannotBeWrittenFails) {
    // Gives list a row to print; with an empty trash it might write nothing and have nothing to
    // fail on.
    ASSERT_TRUE(Engine().Put(MakeFile("item")));
    // /dev/full refuses every write with ENOSPC. Output this short can sit in a buffer until it is
    // flushed, so the error may appear only at the very end of the run.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"count"}, {"list"}, {"--help"}, {"--version"}}) {
        const ProcessRun run = RunInto("/dev/full", args);
        EXPECT_EQ(run.exit_code, 1) << args.front();
        EXPECT_EQ(run.err,
                  "kelvary-trash: cannot write to standard output: No space left on device\n")
            << args.front();
    }
    // The counterpart: the same redirection to a device that accepts writes succeeds, so the
    // failures above come from the full device.
    const ProcessRun fine = RunInto("/dev/null", {"list"});
    EXPECT_EQ(fine.exit_code, 0);
    EXPECT_EQ(fine.err, "");
}

TEST_F(CliTest, ListEscapesWhatCouldForgeALineOrReachTheTerminal) {
    struct Case {
        std::string name;
        std::string shown;
    };
    // Line feed and tab get short forms, as they would start a new row or column. Other control
    // characters and malformed bytes become \x and two hex digits, byte by byte: U+0085 is C2 85
    // and shows as \xc2\x85. The backslash is doubled, so a name that really holds "\n" as two
    // characters stays distinct. The last case must pass unchanged.
    const std::vector<Case> cases = {
        {"new\nline", "new\\nline"},
        {"tab\t", "tab\\t"},
        {"carriage\rreturn", "carriage\\x0dreturn"},
        {"escape\x1b[31m", "escape\\x1b[31m"},
        {"bell\x07", "bell\\x07"},
        {"delete\x7f", "delete\\x7f"},
        {"back\\slash", "back\\\\slash"},
        {"next line \xc2\x85", "next line \\xc2\\x85"},
        {"csi \xc2\x9b[31m", "csi \\xc2\\x9b[31m"},
        {"line sep \xe2\x80\xa8", "line sep \\xe2\\x80\\xa8"},
        {"para sep \xe2\x80\xa9", "para sep \\xe2\\x80\\xa9"},
        {"invalid \xff", "invalid \\xff"},
        {"cut short \xc3", "cut short \\xc3"},
        {"overlong \xc0\xaf", "overlong \\xc0\\xaf"},
        {"surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80"},
        {"letters \xc3\xa9 \xe2\x82\xac \xf0\x9f\x97\x91 \xc2\xa0",
         "letters \xc3\xa9 \xe2\x82\xac \xf0\x9f\x97\x91 \xc2\xa0"},
    };
    const std::string files = HomeTrash() + "/files/";
    fs::create_directories(files);
    fs::create_directories(HomeTrash() + "/info");
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        std::ofstream(files + c.name) << "x";
        // These files are written straight into files/ with no info record, so date and original
        // path both show as "-".
        expected.push_back("-\t-\t" + files + c.shown);
    }
    // The original path and the date of an info file pass through the same escaping.
    std::ofstream(files + "info") << "x";
    std::ofstream(HomeTrash() + "/info/info.trashinfo")
        << "[Trash Info]\nPath=/a%0Ab%C2%85c%E2%80%A8d%FFe\nDeletionDate=2024-01-01T00:00:00\n";
    // The path is decoded first and escaped afterwards: %0A becomes a line feed and shows as \n,
    // %FF becomes a lone byte and shows as \xff.
    expected.push_back("2024-01-01T00:00:00\t/a\\nb\\xc2\\x85c\\xe2\\x80\\xa8d\\xffe\t" + files +
                       "info");

    const ProcessRun run = Run({"list"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, "");
    std::vector<std::string> lines;
    std::string_view rest = run.out;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        // With no line feed left, `end` is npos and substr takes the whole rest, so an unfinished
        // last line is still compared.
        lines.emplace_back(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    // Both sides are sorted, so the order of rows does not matter, while a row too many, as from
    // an unescaped line feed, still fails.
    std::sort(lines.begin(), lines.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lines, expected);
}

TEST_F(CliTest, UsageErrorsExitWithTwo) {
    const std::vector<std::vector<std::string>> wrong = {{},
                                                         {"frobnicate"},
                                                         {"put"},
                                                         {"put", "--"},
                                                         {"put", "-f", "x"},
                                                         {"count", "extra"},
                                                         {"empty", "now"},
                                                         {"--version", "extra"},
                                                         {"--help", "put"}};
    for (const std::vector<std::string>& args : wrong) {
        const ProcessRun run = Run(args);
        // front() on an empty vector is undefined, so the call without arguments gets a label of
        // its own.
        const std::string shown = args.empty() ? "(nothing)" : args.front();
        EXPECT_EQ(run.exit_code, 2) << shown;
        EXPECT_EQ(run.out, "") << shown;
        // 15 is the length of "kelvary-trash: ", blank included.
        EXPECT_EQ(run.err.substr(0, 15), "kelvary-trash: ") << shown;
        EXPECT_NE(run.err.find("Try 'kelvary-trash --help'."), std::string::npos) << shown;
    }
    // None of the refused calls may have created this folder: wrong usage has to be noticed before
    // the trash is set up.
    EXPECT_FALSE(Exists(Path("data")));

    const ProcessRun help = Run({"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.out.substr(0, 36), "Usage: kelvary-trash COMMAND [ARGUME");
    // The two leading blanks tie the match to the start of an indented entry, so "put" inside a
    // word like "output" does not count.
    for (const char* command : {"put", "count", "list", "empty", "open", "restore"}) {
        EXPECT_NE(help.out.find(std::string("  ") + command), std::string::npos) << command;
    }
}

TEST_F(CliTest, VersionNamesTheToolAndTheProjectVersion) {
    for (const char* option : {"--version", "-V"}) {
        const ProcessRun run = Run({option});
        EXPECT_EQ(run.exit_code, 0) << option;
        EXPECT_EQ(run.err, "") << option;
        // The version macro has to be a string literal, because it is joined with its neighbours
        // at compile time.
        EXPECT_EQ(run.out, "kelvary-trash " KELVARY_PROJECT_VERSION "\n") << option;
    }
    const ProcessRun help = Run({"--help"});
    EXPECT_NE(help.out.find("  --version, -V"), std::string::npos) << help.out;
}

}  // namespace
}  // namespace kelvary::trash::testing
