/*
 * Runs real system programs through StartProcess and StartDetached and checks their output, exit
 * status and failures, and what is left of them afterwards. A started program is held by a
 * ProcessHandle: lines are read while Running is true, then Close gives the exit status, or 128
 * plus the signal number. Detached programs have no handle, so those tests learn of them through
 * files and /proc. Several tests ask waitpid whether a child is left over, which relies on the
 * handles having reaped theirs.
 */
#include "toolkit/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_home.h"
#include "toolkit/text.h"

namespace kelvary {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Reads a started program the way the application does: a line while it is still running.
std::vector<std::string> ReadAll(ProcessHandle& process) {
    std::vector<std::string> lines;
    // With piped output Running stays true until the output has ended and the process is gone, so
    // the loop cannot drop lines written just before the exit. ReadLine may come back empty at the
    // end, and then nothing is added.
    while (process.Running()) {
        if (std::optional<std::string> line = process.ReadLine()) lines.push_back(*line);
    }
    return lines;
}

std::vector<std::string> OutputOf(const std::string& program, const std::vector<std::string>& args,
                                  const std::string& folder = "") {
    Result<ProcessHandle> process = StartProcess(program, args, folder, true);
    EXPECT_TRUE(process) << process.reason();
    // A helper that returns a value cannot use ASSERT, so it records the failure above and leaves
    // before the missing handle is used.
    if (!process) return {};
    // Everything is read before Close. Closing with output unread can kill the program with
    // SIGPIPE, and the status would then not be 0.
    std::vector<std::string> lines = ReadAll(process.value());
    EXPECT_EQ(process->Close(), 0) << program;
    return lines;
}

// Waits, with a generous bound so a fault shows as a failure rather than a hang.
template <class Condition>
bool Eventually(Condition condition) {
    // 1000 tries with 10 ms between them give about ten seconds; the condition is tried once more
    // after the last sleep.
    for (int i = 0; i < 1000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return condition();
}

TEST(ProcessTest, OutputIsReadLineByLineIncludingAnUnterminatedLastLine) {
    EXPECT_EQ(OutputOf("printf", {"one\ntwo\n\nGrüße ⌘\nlast"}),
              (std::vector<std::string>{"one", "two", "", "Grüße ⌘", "last"}));
    EXPECT_EQ(OutputOf("printf", {"a\r\nb\n"}), (std::vector<std::string>{"a\r", "b"}));
    EXPECT_EQ(OutputOf("true", {}), std::vector<std::string>{});
}

TEST(ProcessTest, OutputLinesAreValidUtf8) {
    // The doubled backslash leaves \377 for printf to decode as an octal escape. That is the byte
    // 0xFF, which never occurs in UTF-8, so the line must carry the replacement character in its
    // place.
    EXPECT_EQ(OutputOf("printf", {"ok \\377\n"}), std::vector<std::string>{"ok \uFFFD"});
}

TEST(ProcessTest, ArgumentsReachTheProgramUnchangedWithoutAShell) {
    // printf repeats its format until the arguments run out, so each argument gives a line of its
    // own. The bar marks where it ends and makes the empty argument visible as a lone bar.
    EXPECT_EQ(OutputOf("printf", {"%s|\n", "two words", "\"quoted\"", "semi;colon", "$HOME", "*",
                                  "`id`", "a\tb", "", "'single'"}),
              (std::vector<std::string>{"two words|", "\"quoted\"|", "semi;colon|", "$HOME|", "*|",
                                        "`id`|", "a\tb|", "|", "'single'|"}));
}

TEST(ProcessTest, ProgramRunsInTheGivenFolder) {
    testing::TempHome home;
    const std::string folder = home.path() + "work dir";
    fs::create_directory(folder);
    // pwd -P prints the path with symbolic links resolved, hence the comparison with the canonical
    // folder.
    const std::vector<std::string> lines = OutputOf("pwd", {"-P"}, folder);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(fs::path(lines[0]), fs::canonical(folder));
}

TEST(ProcessTest, AMissingFolderIsAFailure) {
    testing::TempHome home;
    const Result<ProcessHandle> process = StartProcess("true", {}, home.path() + "absent", false);
    ASSERT_FALSE(process);
    EXPECT_NE(process.reason().find("absent"), std::string::npos) << process.reason();
}

TEST(ProcessTest, MissingOrNonExecutableProgramsAreFailures) {
    testing::TempHome home;
    const std::string plain = home.Write("plain-file", "#!/bin/sh\necho hi\n");
    ASSERT_EQ(chmod(plain.c_str(), 0644), 0);

    struct Case {
        std::string program;
        std::string reason_part;
    };
    // The last row is a folder: it exists, but it counts as not executable, like the plain file
    // without its execute bits.
    const Case cases[] = {
        {"kelvary-no-such-program", "not found"},
        {home.path() + "absent", "not found"},
        {plain, "not executable"},
        {home.path(), "not executable"},
    };
    for (const Case& c : cases) {
        const Result<ProcessHandle> process = StartProcess(c.program, {}, "", true);
        ASSERT_FALSE(process) << c.program;
        EXPECT_NE(process.reason().find(c.reason_part), std::string::npos) << process.reason();
        EXPECT_NE(process.reason().find(c.program), std::string::npos) << process.reason();

        // The detached start must report the same reasons to its caller, although the program is
        // to run apart from it.
        const Status detached = StartDetached(c.program, {});
        ASSERT_FALSE(detached) << c.program;
        EXPECT_NE(detached.reason().find(c.reason_part), std::string::npos) << detached.reason();
    }
}

TEST(ProcessTest, ProgramIsFoundOnPathOnlyWithoutASlash) {
    testing::TempHome home;
    const std::string tool = home.Write("bin/kelvary-test-tool", "#!/bin/sh\necho found \"$@\"\n");
    ASSERT_EQ(chmod(tool.c_str(), 0755), 0);
    const char* inherited = getenv("PATH");
    const std::string old_path = inherited != nullptr ? inherited : "/usr/bin:/bin";
    ASSERT_EQ(setenv("PATH", (home.path() + "bin:" + old_path).c_str(), 1), 0);
    const std::vector<std::string> lines = OutputOf("kelvary-test-tool", {"x"});
    const Result<ProcessHandle> relative = StartProcess("./kelvary-test-tool", {}, "", false);
    // PATH is put back before the results are checked, so a failed expectation does not leave the
    // changed value to later tests.
    ASSERT_EQ(setenv("PATH", old_path.c_str(), 1), 0);

    EXPECT_EQ(lines, std::vector<std::string>{"found x"});
    EXPECT_FALSE(relative) << "a name with a slash is not looked up on PATH";
}

TEST(ProcessTest, OnlyStandardOutputIsPipedAndStandardInputIsEmpty) {
    // cat would wait forever on an inherited terminal; on /dev/null it ends at once.
    EXPECT_EQ(OutputOf("sh", {"-c", "cat; echo out; echo err >&2"}),
              std::vector<std::string>{"out"});
}

TEST(ProcessTest, RunningTurnsFalseAfterTheProcessExits) {
    Result<ProcessHandle> process = StartProcess("sleep", {"60"}, "", false);
    ASSERT_TRUE(process) << process.reason();
    EXPECT_TRUE(process->Running());
    ASSERT_EQ(kill(process->pid(), SIGTERM), 0);
    EXPECT_TRUE(Eventually([&] { return !process->Running(); }));
    // SIGTERM is 15, so the status is 143, as a shell would report it.
    EXPECT_EQ(process->Close(), 128 + SIGTERM);
}

TEST(ProcessTest, RunningWithOutputStaysTrueUntilTheOutputEndsAndTheProcessIsGone) {
    Result<ProcessHandle> process = StartProcess("sleep", {"60"}, "", true);
    ASSERT_TRUE(process) << process.reason();
    EXPECT_TRUE(process->Running()) << "no output yet, but the process lives";
    ASSERT_EQ(kill(process->pid(), SIGKILL), 0);
    // The kill closes the program's end of the pipe, so ReadLine meets the end of the output
    // instead of waiting out the 60 seconds.
    EXPECT_EQ(process->ReadLine(), std::nullopt);
    EXPECT_FALSE(process->Running());
    EXPECT_EQ(process->Close(), 128 + SIGKILL);
}

TEST(ProcessTest, CloseReportsTheExitStatus) {
    Result<ProcessHandle> process = StartProcess("sh", {"-c", "exit 3"}, "", false);
    ASSERT_TRUE(process) << process.reason();
    EXPECT_EQ(process->Close(), 3);
    EXPECT_FALSE(process->Running());
}

TEST(ProcessTest, ClosingWithOutputLeftUnreadDoesNotHang) {
    Result<ProcessHandle> process = StartProcess("yes", {"kelvary"}, "", true);
    ASSERT_TRUE(process) << process.reason();
    EXPECT_EQ(process->ReadLine(), "kelvary");
    // yes writes without end, so waiting for it with the pipe still open would never return. Once
    // the reading end is closed its next write raises SIGPIPE, which is 13, and the status is 141.
    EXPECT_EQ(process->Close(), 128 + SIGPIPE);
}

TEST(ProcessTest, DestroyingAHandleReapsItsProcess) {
    pid_t pid = -1;
    {
        Result<ProcessHandle> process = StartProcess("true", {}, "", false);
        ASSERT_TRUE(process) << process.reason();
        // Kept outside the block, because the handle is gone when the process is looked for.
        pid = process->pid();
    }
    // A zombie would make waitpid return its pid, and a running child would give 0. Only a process
    // that is no longer our child gives -1 with ECHILD.
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1) << "the process was left to us as a zombie";
    EXPECT_EQ(errno, ECHILD);
}

// The parent of pid and its session, from /proc/<pid>/stat.
struct ProcessInfo {
    pid_t parent = -1;
    pid_t session = -1;
    char state = '?';
};

ProcessInfo Info(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ProcessInfo info;
    // The program's name stands in parentheses and may itself hold spaces or a closing
    // parenthesis, so the fields are counted from the last one. Two characters on, past the
    // parenthesis and the space, comes the state.
    const std::size_t after_name = stat.rfind(')');
    if (after_name == std::string::npos) return info;
    std::istringstream fields(stat.substr(after_name + 2));
    int group = 0;
    fields >> info.state >> info.parent >> group >> info.session;
    return info;
}

TEST(ProcessTest, DetachedProgramOutlivesItsStarterAndIsNobodysZombieHere) {
    testing::TempHome home;
    const std::string pid_file = home.path() + "pid";

    // A starter process that dies at once, violently, after starting the program.
    const pid_t starter = fork();
    ASSERT_GE(starter, 0);
    if (starter == 0) {
        // With sh -c the argument after the script becomes $0, here the pid file. The pid is
        // written to a temporary name and moved into place, so the file is complete as soon as it
        // exists. exec keeps the pid, so the number written is also that of sleep.
        const Status started = StartDetached(
            "sh", {"-c", "echo $$ > \"$0.tmp\" && mv \"$0.tmp\" \"$0\"; exec sleep 60", pid_file});
        // _exit skips the exit handlers and buffered output that the forked copy of the test
        // program shares with its parent.
        if (!started) _exit(1);
        (void)kill(getpid(), SIGKILL);
        _exit(2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(starter, &status, 0), starter);
    // Death by signal means the start succeeded; a failed start ends in a normal exit with 1.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the starter could not start the program";

    ASSERT_TRUE(Eventually([&] { return fs::exists(pid_file); }));
    std::ifstream in(pid_file);
    pid_t program = -1;
    in >> program;
    ASSERT_GT(program, 0);

    const ProcessInfo info = Info(program);
    // Signal 0 only asks whether the process exists. A zombie passes that too, so the state is
    // checked as well.
    EXPECT_EQ(kill(program, 0), 0) << "the program died with its starter";
    EXPECT_NE(info.state, 'Z');
    EXPECT_NE(info.parent, getpid());
    EXPECT_NE(info.parent, starter);
    EXPECT_NE(info.session, getsid(0)) << "the program stayed in our session";
    (void)kill(program, SIGKILL);
}

TEST(ProcessTest, DetachedProgramLeavesNoChildOfOurs) {
    testing::TempHome home;
    const std::string done = home.path() + "done";
    ASSERT_TRUE(StartDetached("touch", {done}));
    ASSERT_TRUE(Eventually([&] { return fs::exists(done); }));
    // Asks for any child at all, so an intermediate process left behind by StartDetached would
    // show here as well as the program itself.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "a child of ours is left to reap";
    EXPECT_EQ(errno, ECHILD);
}

}  // namespace
}  // namespace kelvary
