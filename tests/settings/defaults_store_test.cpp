/*
 * Drives DefaultsStore against a real property list file in a temporary home, checking both what
 * the store answers and what lands on disk. A typical test prepares the file, reads or sets keys,
 * calls Synchronize, then inspects the result through a route that does not depend on the store:
 * plistlib, raw bytes or stat. Setters change only the store's own view, so checks of the file
 * come after Synchronize. Two tests fork child processes that write to the same path, one to look
 * for lost keys and one to kill a writer midway.
 */
#include "settings/defaults_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "plist_probe.h"
#include "support/temp_home.h"

namespace kelvary {
namespace {

namespace fs = std::filesystem;
using testing::LoadWithPlistlib;
using testing::ParsesAsDictionary;
using testing::PyValue;
using testing::ReadFileBytes;
using testing::SmallBinaryPlist;
using testing::TempHome;
using testing::WriteWithPlistlib;

constexpr char kFileName[] = "com.morvane.Kelvary.plist";

class DefaultsStoreTest : public ::testing::Test {
protected:
    // The home path ends in a slash, so "Library" is appended without one.
    std::string Folder() const { return home.path() + "Library/Preferences"; }
    std::string Path() const { return Folder() + "/" + kFileName; }

    // Names in the preferences folder other than the file, its lock and what it was kept as.
    std::set<std::string> StrayNames() const {
        // The folder must exist by now, because directory_iterator throws when it cannot open it.
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(Folder())) {
            const std::string name = entry.path().filename().string();
            // Searching with rfind from position 0 can match only at the start, which makes it a
            // prefix test. The lock's name is the file's own name with a leading dot and a ".lock"
            // ending.
            if (name != kFileName && name != std::string(".") + kFileName + ".lock" &&
                name.rfind(std::string(kFileName) + ".unreadable-", 0) != 0) {
                names.insert(name);
            }
        }
        return names;
    }

    // GoogleTest builds a new fixture for each test, so no test sees another's files.
    TempHome home;
};

// Masks off the file type and keeps the permission, set-id and sticky bits, so a plain 0600
// compares equal. The struct starts zeroed, so a failed stat yields 0 as well as a test failure.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

TEST_F(DefaultsStoreTest, ChangesAreReadAtOnceAndWrittenOnlyBySynchronize) {
    DefaultsStore store(Path());
    store.SetInteger("Count", -5);
    store.SetString("Name", "Grüße");
    EXPECT_EQ(store.IntegerForKey("Count"), -5);
    EXPECT_EQ(store.StringForKey("Name"), "Grüße");
    EXPECT_FALSE(home.Exists("Library")) << "nothing is written before Synchronize";

    ASSERT_TRUE(store.Synchronize().ok());
    EXPECT_EQ(ModeOf(home.path() + "Library"), 0700u);
    EXPECT_EQ(ModeOf(Folder()), 0700u);
    EXPECT_EQ(ModeOf(Path()), 0600u);
    EXPECT_EQ(StrayNames(), std::set<std::string>{}) << "no temporary file is left behind";

    const auto written = LoadWithPlistlib(Path());
    ASSERT_TRUE(written.has_value());
    EXPECT_TRUE(written->binary);
    // The parentheses around PyValue are needed: the preprocessor would otherwise split the
    // macro's arguments at the comma inside the braces.
    EXPECT_EQ(written->values.at("Count"), (PyValue{"int", "-5"}));
    EXPECT_EQ(written->values.at("Name"), (PyValue{"str", "Grüße"}));

    // A second store has none of the first one's memory, so these values can only come from the
    // file.
    DefaultsStore again(Path());
    EXPECT_EQ(again.IntegerForKey("Count"), -5);
    EXPECT_EQ(again.StringForKey("Name"), "Grüße");
}

TEST_F(DefaultsStoreTest, AFileChangedOnDiskIsReadAgainButUnwrittenKeysWin) {
    // Creates the folder along with an empty file, which plistlib then fills.
    home.Write(std::string("Library/Preferences/") + kFileName, "");
    WriteWithPlistlib(Path(), "{'Count': 1, 'Mine': 9}", /*binary=*/false);
    DefaultsStore store(Path());
    // This read makes the store load the first version before it changes; without it the later
    // read would prove nothing about reloading.
    ASSERT_EQ(store.IntegerForKey("Count"), 1);
    store.SetInteger("Mine", 5);

    struct stat before {};
    ASSERT_EQ(::stat(Path().c_str(), &before), 0);
    // Rewritten in place with the same size: only the modification time tells the change.
    WriteWithPlistlib(Path(), "{'Count': 2, 'Mine': 8}", /*binary=*/false);
    struct stat after {};
    ASSERT_EQ(::stat(Path().c_str(), &after), 0);
    // These two checks guard the test's own premise: a new inode or size would give the store
    // another way to notice the change.
    ASSERT_EQ(before.st_ino, after.st_ino);
    ASSERT_EQ(before.st_size, after.st_size);

    EXPECT_EQ(store.IntegerForKey("Count"), 2);
    EXPECT_EQ(store.IntegerForKey("Mine"), 5);

    ASSERT_TRUE(store.Synchronize().ok());
    const auto written = LoadWithPlistlib(Path());
    ASSERT_TRUE(written.has_value());
    // The write merges per key: Count was never set here, so it keeps the 2 from disk, while Mine
    // takes the 5 that was set over the 8 on disk.
    EXPECT_EQ(written->values.at("Count"), (PyValue{"int", "2"}));
    EXPECT_EQ(written->values.at("Mine"), (PyValue{"int", "5"}));
}

TEST_F(DefaultsStoreTest, AnotherProgramsKeysSurviveOurWriteUntouched) {
    home.Write(std::string("Library/Preferences/") + kFileName, "");
    WriteWithPlistlib(Path(),
                      "{'Neg': -42, 'Blob': b'\\x00\\xff', 'List': [1, 'two'], "
                      "'Nested': {'a': 1.5}, 'Flag': True, 'When': datetime.datetime(2020, 1, 2)}",
                      /*binary=*/true);
    DefaultsStore store(Path());
    ASSERT_EQ(store.IntegerForKey("Neg"), -42);

    // Another program adds a key after we read the file.
    WriteWithPlistlib(Path(),
                      "{'Neg': -42, 'Blob': b'\\x00\\xff', 'List': [1, 'two'], "
                      "'Nested': {'a': 1.5}, 'Flag': True, 'When': datetime.datetime(2020, 1, 2), "
                      "'Late': 'added after our read'}",
                      /*binary=*/false);
    store.SetInteger("Mine", 7);
    ASSERT_TRUE(store.Synchronize().ok());

    const auto written = LoadWithPlistlib(Path());
    ASSERT_TRUE(written.has_value());
    // The other program left XML, yet the store writes binary, so the output format does not
    // follow the format it read.
    EXPECT_TRUE(written->binary);
    const std::map<std::string, PyValue> expected = {
        {"Neg", {"int", "-42"}},
        {"Blob", {"bytes", "00ff"}},
        {"List", {"list", "[1, 'two']"}},
        {"Nested", {"dict", "{'a': 1.5}"}},
        {"Flag", {"bool", "True"}},
        {"When", {"datetime", "datetime.datetime(2020, 1, 2, 0, 0)"}},
        {"Late", {"str", "added after our read"}},
        {"Mine", {"int", "7"}},
    };
    // Comparing the whole map catches extra keys as well as lost ones, and the type names catch a
    // value that changed kind, such as True turning into the integer 1.
    EXPECT_EQ(written->values, expected);
}

// Each child writes keys of its own, one synchronize per key; a writer that replaced the file
// with a copy read before the other's rename would drop the other's newest key.
TEST_F(DefaultsStoreTest, ConcurrentWritersLoseNoKey) {
    constexpr int kKeysPerWriter = 150;
    std::vector<pid_t> children;
    for (const char* prefix : {"A", "B"}) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child leaves through _exit, so it never returns into GoogleTest and does not run the
        // destructor of the home it shares with the parent.
        if (pid == 0) {
            DefaultsStore store(Path());
            int failures = 0;
            for (int i = 0; i < kKeysPerWriter; ++i) {
                store.SetInteger(prefix + std::to_string(i), i);
                if (!store.Synchronize().ok()) ++failures;
            }
            ::_exit(failures == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer failed";
    }

    DefaultsStore reader(Path());
    int missing = 0;
    for (const char* prefix : {"A", "B"}) {
        for (int i = 0; i < kKeysPerWriter; ++i) {
            // Read as text, a stored 0 gives "0" and a missing key gives "". IntegerForKey would
            // answer 0 for both and hide the loss of A0 or B0.
            if (reader.StringForKey(prefix + std::to_string(i)) != std::to_string(i)) ++missing;
        }
    }
    EXPECT_EQ(missing, 0);
}

// The payload's length follows from the counter, so a file mixing two writes would show.
std::size_t PayloadLength(std::int64_t counter) {
    return 1000 + static_cast<std::size_t>(counter * 7919 % 60000);
}

TEST_F(DefaultsStoreTest, AWriterKilledAtAnyMomentLeavesAWholeFile) {
    std::int64_t last_counter = 0;
    for (int round = 0; round < 40; ++round) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            DefaultsStore store(Path());
            // Continues from the counter on disk, or from 1 when there is no file yet. The loop
            // has no exit; only the parent's SIGKILL ends it.
            for (std::int64_t i = store.IntegerForKey("Counter") + 1;; ++i) {
                store.SetInteger("Counter", i);
                store.SetString("Payload", std::string(PayloadLength(i), 'x'));
                static_cast<void>(store.Synchronize());
            }
        }
        // Once the child is writing, kill it at a different moment of its cycle each round.
        for (int polls = 0; polls < 10000; ++polls) {
            // A new counter on disk shows that this round's child has finished at least one write.
            // If that never happens, the loop gives up after 10000 polls and the counter check
            // below fails.
            if (DefaultsStore(Path()).IntegerForKey("Counter") > last_counter) break;
            const timespec poll{0, 1000000L};
            ::nanosleep(&poll, nullptr);
        }
        // The delay steps from 0 to 4.5 ms in half-millisecond steps, then starts over every ten
        // rounds.
        const timespec pause{0, (round % 10) * 500000L};
        ::nanosleep(&pause, nullptr);
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        int status = 0;
        // Reaping the child first ensures that nobody is still writing when the file is examined.
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);

        const auto bytes = ReadFileBytes(Path());
        ASSERT_TRUE(bytes.has_value()) << "round " << round;
        // The raw bytes are parsed separately because the store reads a damaged file as empty,
        // which would blur the cause of a failure.
        ASSERT_TRUE(ParsesAsDictionary(*bytes)) << "round " << round;
        DefaultsStore reader(Path());
        const std::int64_t counter = reader.IntegerForKey("Counter");
        EXPECT_GT(counter, last_counter) << "round " << round;
        EXPECT_EQ(reader.StringForKey("Payload").size(), PayloadLength(counter)) << round;
        last_counter = counter;
    }

    // What killed writers left beside the file goes with the next write; other files stay.
    const std::string unrelated = home.Write("Library/Preferences/.notes.txt.abcdef", "mine");
    DefaultsStore next(Path());
    next.SetInteger("Counter", last_counter + 1);
    ASSERT_TRUE(next.Synchronize().ok());
    EXPECT_EQ(StrayNames(), std::set<std::string>{".notes.txt.abcdef"});
}

// Stamps of the names an unreadable file would be kept under during the next few seconds.
std::vector<std::string> NextKeptAsideNames(const std::string& path, int seconds) {
    std::vector<std::string> names;
    const time_t now = ::time(nullptr);
    for (int i = 0; i < seconds; ++i) {
        const time_t t = now + i;
        struct tm utc {};
        ::gmtime_r(&t, &utc);
        // The stamp takes 16 characters, as in 20200102T000000Z, plus the terminator.
        char stamp[32];
        ::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
        names.push_back(path + ".unreadable-" + stamp);
    }
    return names;
}

// The name becomes part of the test's name, so it must be unique and hold only letters, digits or
// underscores. The bytes are a std::string because they may contain NUL.
struct UnreadableCase {
    const char* name;
    std::string bytes;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of dumping
// the object's bytes.
void PrintTo(const UnreadableCase& c, std::ostream* os) {
    *os << c.name;
}

class UnreadableFileTest : public DefaultsStoreTest,
                           public ::testing::WithParamInterface<UnreadableCase> {};

TEST_P(UnreadableFileTest, ReadsEmptyAndIsKeptAsideIntactBeforeTheFirstWrite) {
    const std::string& original = GetParam().bytes;
    home.Write(std::string("Library/Preferences/") + kFileName, original);
    // Names already taken are never written over.
    std::map<std::string, std::string> taken;
    // Three seconds of names are occupied, so the store meets a taken name even if the clock ticks
    // on before it writes.
    for (const std::string& name : NextKeptAsideNames(Path(), 3)) {
        taken[name] = "taken " + name;
        home.Write(name.substr(home.path().size()), taken[name]);
    }

    DefaultsStore store(Path());
    EXPECT_EQ(store.IntegerForKey("Key"), 0);
    EXPECT_EQ(store.StringForKey("Key"), "");
    store.SetInteger("Mine", 3);
    EXPECT_EQ(ReadFileBytes(Path()), original) << "reading changes nothing on disk";
    EXPECT_FALSE(store.kept_aside_path().has_value());

    ASSERT_TRUE(store.Synchronize().ok());
    ASSERT_TRUE(store.kept_aside_path().has_value());
    const std::string& aside = *store.kept_aside_path();
    EXPECT_EQ(fs::path(aside).parent_path(), fs::path(Folder()));
    EXPECT_EQ(ReadFileBytes(aside), original);
    // Each occupied name still holds its own text, so the original must have gone to a different
    // name.
    for (const auto& [name, content] : taken) EXPECT_EQ(ReadFileBytes(name), content) << name;

    const auto written = LoadWithPlistlib(Path());
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->keys, std::vector<std::string>{"Mine"});

    // Once replaced, the file is ours: the next write keeps nothing further aside.
    store.SetInteger("Mine", 4);
    ASSERT_TRUE(store.Synchronize().ok());
    EXPECT_EQ(store.kept_aside_path(), aside);
    EXPECT_EQ(StrayNames(), std::set<std::string>{});
}

// The explicit length of 22 keeps the bytes from the embedded NUL onwards. Cutting the binary list
// at 30 bytes loses the trailer at its end. The array is well formed but has no keys at its root,
// and blanks count as unreadable although a zero-length file does not.
INSTANTIATE_TEST_SUITE_P(
    BadInput, UnreadableFileTest,
    ::testing::Values(
        UnreadableCase{"Garbage", std::string("not a property list\0\xff\xfe", 22)},
        UnreadableCase{"TruncatedBinary", SmallBinaryPlist().substr(0, 30)},
        UnreadableCase{"TruncatedXml",
                       "<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict><key>A</key>"},
        UnreadableCase{"RootIsAnArray",
                       "<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><array><integer>1"
                       "</integer></array></plist>\n"},
        UnreadableCase{"OnlyBlanks", "\n \n"}),
    [](const ::testing::TestParamInfo<UnreadableCase>& p) { return std::string(p.param.name); });

TEST_F(DefaultsStoreTest, ADirectoryAtThePathReadsEmptyAndIsNeverReplaced) {
    // Writing a file beneath the property list's own path turns that path into a directory.
    const std::string inside =
        home.Write(std::string("Library/Preferences/") + kFileName + "/keep.txt", "still here");
    DefaultsStore store(Path());
    EXPECT_EQ(store.IntegerForKey("Key"), 0);
    EXPECT_EQ(store.StringForKey("Key"), "");

    store.SetInteger("Key", 1);
    const Status status = store.Synchronize();
    EXPECT_FALSE(status.ok());
    EXPECT_NE(status.reason().find("directory"), std::string::npos) << status.reason();
    EXPECT_TRUE(fs::is_directory(Path()));
    EXPECT_EQ(ReadFileBytes(inside), "still here");
    EXPECT_FALSE(store.kept_aside_path().has_value());
    // The failed write must also clean up after itself and leave no temporary file.
    EXPECT_EQ(StrayNames(), std::set<std::string>{});
}

TEST_F(DefaultsStoreTest, AnEmptyFileReadsEmptyAndIsReplacedWithoutKeepingIt) {
    home.Write(std::string("Library/Preferences/") + kFileName, "");
    DefaultsStore store(Path());
    EXPECT_EQ(store.IntegerForKey("Key"), 0);
    store.SetString("Key", "value");
    ASSERT_TRUE(store.Synchronize().ok());
    // An empty file has no content to lose, so it is replaced without a copy, unlike the
    // unreadable files above.
    EXPECT_FALSE(store.kept_aside_path().has_value());
    const auto written = LoadWithPlistlib(Path());
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->values.at("Key"), (PyValue{"str", "value"}));
}

}  // namespace
}  // namespace kelvary
