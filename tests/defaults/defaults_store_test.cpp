#include "defaults/defaults_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/ending.h"
#include "settings/plist_probe.h"
#include "support/temp_home.h"

namespace kelvary {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using testing::LibplistKeys;
using testing::LibplistValues;
using testing::LoadWithPlistlib;
using testing::ParsesAsDictionary;
using testing::PyValue;
using testing::ReadFileBytes;
using testing::SmallBinaryPlist;
using testing::TempHome;
using testing::WriteForeignPlist;
using testing::WriteWithPlistlib;

constexpr char kFileName[] = "com.morvane.Kelvary.plist";

class DefaultsStoreTest : public ::testing::Test {
protected:
    std::string Folder() const { return home.path() + "Library/Preferences"; }
    std::string Path() const { return Folder() + "/" + kFileName; }

    // Names in the preferences folder other than the file, its lock and what it was kept as.
    std::set<std::string> StrayNames() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(Folder())) {
            const std::string name = entry.path().filename().string();
            if (name != kFileName && name != std::string(".") + kFileName + ".lock" &&
                name.rfind(std::string(kFileName) + ".unreadable-", 0) != 0) {
                names.insert(name);
            }
        }
        return names;
    }

    TempHome home;
};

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
    EXPECT_EQ(written->values.at("Count"), (PyValue{"int", "-5"}));
    EXPECT_EQ(written->values.at("Name"), (PyValue{"str", "Grüße"}));

    DefaultsStore again(Path());
    EXPECT_EQ(again.IntegerForKey("Count"), -5);
    EXPECT_EQ(again.StringForKey("Name"), "Grüße");
}

TEST_F(DefaultsStoreTest, AFileChangedOnDiskIsReadAgainButUnwrittenKeysWin) {
    home.Write(std::string("Library/Preferences/") + kFileName, "");
    WriteWithPlistlib(Path(), "{'Count': 1, 'Mine': 9}", /*binary=*/false);
    DefaultsStore store(Path());
    ASSERT_EQ(store.IntegerForKey("Count"), 1);
    store.SetInteger("Mine", 5);

    struct stat before {};
    ASSERT_EQ(::stat(Path().c_str(), &before), 0);
    // Rewritten in place with the same size: only the modification time tells the change.
    WriteWithPlistlib(Path(), "{'Count': 2, 'Mine': 8}", /*binary=*/false);
    struct stat after {};
    ASSERT_EQ(::stat(Path().c_str(), &after), 0);
    ASSERT_EQ(before.st_ino, after.st_ino);
    ASSERT_EQ(before.st_size, after.st_size);

    EXPECT_EQ(store.IntegerForKey("Count"), 2);
    EXPECT_EQ(store.IntegerForKey("Mine"), 5);

    ASSERT_TRUE(store.Synchronize().ok());
    const auto written = LoadWithPlistlib(Path());
    ASSERT_TRUE(written.has_value());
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
    EXPECT_EQ(written->values, expected);
}

// A binary file can name a key twice. The store reads it as plistlib does (the first place, the
// last value) and writes each name once at every level; a file holding a repeat stays writable.
TEST_F(DefaultsStoreTest, ARepeatedKeyReadsAsPlistlibReadsItAndIsWrittenOnce) {
    home.Write(std::string("Library/Preferences/") + kFileName, "");
    WriteWithPlistlib(Path(),
                      "{'Count': 1, 'Cxunt': 2, 'Shown': 'first', 'Shxwn': 'second', "
                      "'Nested': {'Inner': 1, 'Innxr': 'two'}, 'List': [{'Deep': 1, 'Dexp': 2}]}",
                      /*binary=*/true);
    std::string bytes = ReadFileBytes(Path()).value_or("");
    // Each stand-in name (sorted after its original) becomes that name: same length, so the file
    // stays whole.
    for (const auto& [from, to] : {std::pair{"Cxunt", "Count"}, std::pair{"Shxwn", "Shown"},
                                   std::pair{"Innxr", "Inner"}, std::pair{"Dexp", "Deep"}}) {
        const std::size_t at = bytes.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        ASSERT_EQ(bytes.find(from, at + 1), std::string::npos) << from;
        bytes.replace(at, std::string_view(from).size(), to);
    }
    home.Write(std::string("Library/Preferences/") + kFileName, bytes);
    ASSERT_EQ(LibplistKeys(Path()),
              (std::vector<std::string>{"Count", "Count", "List", "Nested", "Shown", "Shown"}));

    const auto plistlib_reads = LoadWithPlistlib(Path());
    ASSERT_TRUE(plistlib_reads.has_value());
    DefaultsStore store(Path());
    EXPECT_EQ(store.IntegerForKey("Count"), 2);
    EXPECT_EQ(store.StringForKey("Shown"), "second");
    EXPECT_EQ(plistlib_reads->values.at("Shown"), (PyValue{"str", "second"}));
    store.SetInteger("Count", 5);
    store.SetInteger("Mine", 7);
    const Status status = store.Synchronize();
    ASSERT_TRUE(status.ok()) << status.reason();
    EXPECT_FALSE(store.kept_aside_path().has_value());

    EXPECT_EQ(LibplistKeys(Path()),
              (std::vector<std::string>{"Count", "List", "Nested", "Shown", "Mine"}));
    const auto written = LoadWithPlistlib(Path());
    ASSERT_TRUE(written.has_value());
    const std::map<std::string, PyValue> expected = {
        {"Count", {"int", "5"}},
        {"Shown", {"str", "second"}},
        {"Nested", {"dict", "{'Inner': 'two'}"}},
        {"List", {"list", "[{'Deep': 2}]"}},
        {"Mine", {"int", "7"}},
    };
    EXPECT_EQ(written->values, expected);

    DefaultsStore again(Path());
    again.SetInteger("Mine", 8);
    ASSERT_TRUE(again.Synchronize().ok());
    EXPECT_EQ(DefaultsStore(Path()).StringForKey("Shown"), "second");
}

// Each child writes keys of its own, one synchronize per key; a writer that replaced the file
// with a copy read before the other's rename would drop the other's newest key.
TEST_F(DefaultsStoreTest, ConcurrentWritersLoseNoKey) {
    constexpr int kKeysPerWriter = 150;
    std::vector<pid_t> children;
    for (const char* prefix : {"A", "B"}) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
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
            for (std::int64_t i = store.IntegerForKey("Counter") + 1;; ++i) {
                store.SetInteger("Counter", i);
                store.SetString("Payload", std::string(PayloadLength(i), 'x'));
                (void)store.Synchronize();
            }
        }
        // Once the child is writing, kill it at a different moment of its cycle each round.
        for (int polls = 0; polls < 10000; ++polls) {
            if (DefaultsStore(Path()).IntegerForKey("Counter") > last_counter) break;
            const timespec poll{0, 1000000L};
            ::nanosleep(&poll, nullptr);
        }
        const timespec pause{0, (round % 10) * 500000L};
        ::nanosleep(&pause, nullptr);
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);

        const auto bytes = ReadFileBytes(Path());
        ASSERT_TRUE(bytes.has_value()) << "round " << round;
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
        char stamp[32];
        ::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
        names.push_back(path + ".unreadable-" + stamp);
    }
    return names;
}

struct UnreadableCase {
    const char* name;
    std::string bytes;
};

std::string BigEndian(std::uint64_t value, int width) {
    std::string out;
    for (int i = width; i-- > 0;) out += static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

// A binary property list of the given objects (each its marker and contents, with references
// `ref_size` bytes wide), the first the root; offsets four bytes wide.
std::string BinaryPlist(const std::vector<std::string>& objects, int ref_size = 1) {
    std::string out = "bplist00";
    std::string table;
    for (const std::string& object : objects) {
        table += BigEndian(out.size(), 4);
        out += object;
    }
    const std::size_t table_offset = out.size();
    out += table;
    out += std::string(6, '\0') + '\x04' + static_cast<char>(ref_size);
    out += BigEndian(objects.size(), 8) + BigEndian(0, 8) + BigEndian(table_offset, 8);
    return out;
}

// A dictionary holding the key "Key", as XML around the given entries.
std::string XmlDictionary(const std::string& entries) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + entries +
           "<key>Key</key><integer>3</integer></dict></plist>\n";
}

std::string Repeated(std::string_view text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

void PrintTo(const UnreadableCase& c, std::ostream* os) {
    *os << c.name;
}

class UnreadableFileTest : public DefaultsStoreTest,
                           public ::testing::WithParamInterface<UnreadableCase> {};

TEST_P(UnreadableFileTest, ReadsEmptyAndIsKeptAsideIntactBeforeTheFirstWrite) {
    const std::string original = GetParam().bytes;
    home.Write(std::string("Library/Preferences/") + kFileName, original);
    // Names already taken are never written over.
    std::map<std::string, std::string> taken;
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
        UnreadableCase{"OnlyBlanks", "\n \n"},
        // A dictionary whose only value is the dictionary itself.
        UnreadableCase{"ReferenceCycle", BinaryPlist({"\xD1\x01\x00"s, "\x53Key"})},
        UnreadableCase{"NestedDeeperThanTheStoreReads",
                       XmlDictionary("<key>Deep</key>" + Repeated("<array>", 600) +
                                     Repeated("</array>", 600))},
        UnreadableCase{"XmlNulReferenceInKey", XmlDictionary("<key>A&#0;B</key><true/>")},
        UnreadableCase{"XmlNulReferenceInString",
                       XmlDictionary("<key>A</key><string>a&#x0;b</string>")},
        UnreadableCase{"XmlNulByteInString", XmlDictionary("<key>A</key><string>a\0b</string>"s)},
        UnreadableCase{"XmlNulByteInKey", XmlDictionary("<key><![CDATA[A\0B]]></key><true/>"s)}),
    [](const ::testing::TestParamInfo<UnreadableCase>& p) { return std::string(p.param.name); });

TEST_F(DefaultsStoreTest, ADirectoryAtThePathReadsEmptyAndIsNeverReplaced) {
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
    EXPECT_EQ(StrayNames(), std::set<std::string>{});
}

TEST_F(DefaultsStoreTest, AnEmptyFileReadsEmptyAndIsReplacedWithoutKeepingIt) {
    home.Write(std::string("Library/Preferences/") + kFileName, "");
    DefaultsStore store(Path());
    EXPECT_EQ(store.IntegerForKey("Key"), 0);
    store.SetString("Key", "value");
    ASSERT_TRUE(store.Synchronize().ok());
    EXPECT_FALSE(store.kept_aside_path().has_value());
    const auto written = LoadWithPlistlib(Path());
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->values.at("Key"), (PyValue{"str", "value"}));
}

// "abécd" as Latin-1 writes it: one byte for the é, which is no part of any UTF-8 text.
constexpr char kLatin1Text[] = "ab\xE9\x63\x64";

// What plistlib writes, in every form and of every kind of value (tests/settings/
// plistlib_files.py): after one write of a key of ours, plistlib reads every other key as it was,
// reals bit for bit, and ours beside them.
TEST_F(DefaultsStoreTest, EveryKeyOfAFilePlistlibWroteSurvivesOurWrite) {
    const std::string originals = home.path() + "originals";
    std::string out;
    ASSERT_EQ(testing::RunPlistlibFiles({"write", originals}, &out), 0) << out;
    std::vector<std::string> compare = {"compare", "KelvaryTestKey", "-7"};
    int cases = 0;
    for (const auto& entry : fs::directory_iterator(originals)) {
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        const std::string original = ReadFileBytes(entry.path().string()).value_or("");
        const std::string path = home.Write("rewritten/" + name, original);

        DefaultsStore store(path);
        EXPECT_EQ(store.IntegerForKey("Count"), 3) << "the store reads the file";
        EXPECT_EQ(store.StringForKey("Other"), "kept");
        store.SetInteger("KelvaryTestKey", -7);
        const Status status = store.Synchronize();
        ASSERT_TRUE(status.ok()) << status.reason();
        EXPECT_FALSE(store.kept_aside_path().has_value());
        EXPECT_EQ(ReadFileBytes(path)->substr(0, 8), "bplist00");
        EXPECT_EQ(DefaultsStore(path).IntegerForKey("KelvaryTestKey"), -7);

        compare.push_back(entry.path().string());
        compare.push_back(path);
        ++cases;
    }
    EXPECT_GE(cases, 20);
    EXPECT_EQ(testing::RunPlistlibFiles(compare, &out), 0) << out;
}

// Values the store reads as a program hands them over: integers and text, the NUL character and
// characters beyond the basic plane included.
TEST_F(DefaultsStoreTest, TheStoreReadsTheValuesOfAFileAsPlistlibWroteThem) {
    const std::string originals = home.path() + "originals";
    std::string out;
    ASSERT_EQ(testing::RunPlistlibFiles({"write", originals}, &out), 0) << out;
    const auto read = [&](const char* name) {
        return std::make_unique<DefaultsStore>(originals + "/" + name);
    };
    auto integers = read("binary_integers");
    EXPECT_EQ(integers->IntegerForKey("Min"), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(integers->IntegerForKey("Max"), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(integers->StringForKey("Word"), "4294967296");
    EXPECT_EQ(read("xml_integers")->IntegerForKey("Minus"), -1);
    auto nul = read("binary_nul_in_strings");
    EXPECT_EQ(nul->StringForKey("Ascii"), "a\0b"s);
    EXPECT_EQ(nul->StringForKey("Wide"), "Ö\0x"s);
    EXPECT_EQ(read("binary_nul_in_keys")->IntegerForKey("Öther\0Key"s), 2);
    auto latin1 = read("xml_latin1_key_negative_zero");
    EXPECT_EQ(latin1->StringForKey("Name"), "abécd");
    EXPECT_EQ(latin1->StringForKey("Emoji"), "Grüße 😀");
    EXPECT_EQ(latin1->StringForKey("Café"), "-0");
    EXPECT_EQ(read("xml_utf16")->StringForKey("Grüße"), "wörld 😀");
    EXPECT_EQ(read("binary_float32")->StringForKey("Short"), "-2.5");
    EXPECT_EQ(read("xml_text")->StringForKey("Escapes"), "<&>\"'");
    EXPECT_EQ(read("binary_text")->StringForKey(""), "empty key");
}

// A binary file may name one object from many places: here each of 40 arrays holds the next one
// twice, 2^40 items if each reference were a copy. It is read and written once per object.
TEST_F(DefaultsStoreTest, AnObjectNamedFromManyPlacesIsReadAndWrittenOnce) {
    std::vector<std::string> objects = {"\xD1\x01\x02"s,
                                        "\x54"
                                        "Bomb"};
    constexpr int kLevels = 40;
    for (int level = 0; level < kLevels; ++level) {
        const char next = static_cast<char>(objects.size() + 1);
        objects.push_back(std::string("\xA2") + next + next);
    }
    objects.push_back("\x10\x05"s);
    home.Write(std::string("Library/Preferences/") + kFileName, BinaryPlist(objects));

    DefaultsStore store(Path());
    store.SetInteger("Mine", 1);
    const Status status = store.Synchronize();
    ASSERT_TRUE(status.ok()) << status.reason();
    EXPECT_FALSE(store.kept_aside_path().has_value());
    EXPECT_LT(ReadFileBytes(Path())->size(), 1000u);
    EXPECT_EQ(DefaultsStore(Path()).IntegerForKey("Mine"), 1);
}

// The same with a long key and a long value that each of 20 000 dictionaries names: held,
// compared and written once, not once per dictionary (4 GB of copies).
TEST_F(DefaultsStoreTest, ALongKeyNamedFromManyDictionariesIsHeldOnce) {
    constexpr std::uint64_t kDictionaries = 20000;
    constexpr std::uint64_t kKey = 3 + kDictionaries, kValue = kKey + 1;
    const auto ref = [](std::uint64_t index) { return BigEndian(index, 2); };
    std::vector<std::string> objects = {"\xD1" + ref(1) + ref(2), "\x54Many",
                                        "\xAF\x11" + BigEndian(kDictionaries, 2)};
    for (std::uint64_t i = 0; i < kDictionaries; ++i) objects[2] += ref(3 + i);
    for (std::uint64_t i = 0; i < kDictionaries; ++i)
        objects.push_back("\xD1" + ref(kKey) + ref(kValue));
    const std::string text(100000, 'k');
    objects.push_back("\x5F\x12" + BigEndian(text.size(), 4) + text);
    objects.push_back("\x4F\x12" + BigEndian(text.size(), 4) + text);
    home.Write(std::string("Library/Preferences/") + kFileName, BinaryPlist(objects, 2));

    DefaultsStore store(Path());
    store.SetInteger("Mine", 1);
    const Status status = store.Synchronize();
    ASSERT_TRUE(status.ok()) << status.reason();
    EXPECT_FALSE(store.kept_aside_path().has_value());
    EXPECT_LT(ReadFileBytes(Path())->size(), 500000u);
    DefaultsStore again(Path());
    EXPECT_EQ(again.IntegerForKey("Mine"), 1);
    again.SetInteger("Mine", 2);
    ASSERT_TRUE(again.Synchronize().ok());
}

// Asked to end in the middle of the work, the store gives up at once: the file is neither taken
// as unreadable nor replaced, and no temporary file stays behind.
TEST_F(DefaultsStoreTest, AskedToEndTheStoreLeavesAHugeFileAsItWas) {
    home.Write(std::string("Library/Preferences/") + kFileName, "");
    WriteWithPlistlib(Path(), "{'Count': 3, 'Huge': list(range(100000))}", /*binary=*/true);
    const std::string before = ReadFileBytes(Path()).value_or("");

    NoteEndingRequested();
    struct Forget {
        ~Forget() { ForgetEndingRequest(); }
    } forget;
    DefaultsStore store(Path());
    EXPECT_EQ(store.IntegerForKey("Count"), 0) << "the read gave up";
    store.SetInteger("Mine", 1);
    const Status status = store.Synchronize();
    EXPECT_FALSE(status.ok());
    EXPECT_NE(status.reason().find("ending"), std::string::npos) << status.reason();
    EXPECT_EQ(ReadFileBytes(Path()), before);
    EXPECT_FALSE(store.kept_aside_path().has_value());
    EXPECT_EQ(StrayNames(), std::set<std::string>{});

    // The same store carries on once it may.
    ForgetEndingRequest();
    EXPECT_EQ(store.IntegerForKey("Count"), 3);
    ASSERT_TRUE(store.Synchronize().ok());
    EXPECT_EQ(DefaultsStore(Path()).IntegerForKey("Mine"), 1);
    EXPECT_FALSE(store.kept_aside_path().has_value());
}

// Under the ASCII marker another program may leave bytes that are no ASCII (plistlib refuses such
// a file, before as after our write): every key keeps its value byte for byte through our writes,
// beside every other kind of value, and our key is there.
TEST_F(DefaultsStoreTest, RawBytesOfAnotherProgramSurviveOurWritesByteForByte) {
    const std::string beside[] = {
        "'Lead': Raw(b'\\xe9t\\xe9'), Raw(b'Caf\\xe9'): 'Grüße 😀', 'Plain': 'text', "
        "'Count': -3, 'List': [Raw(b'\\xf1'), 1], 'Blob': b'\\x00\\xff', "
        "'When': datetime.datetime(2020, 1, 2, 3, 4, 5, 250000), 'Link': plistlib.UID(7)",
        "'Ratio': -float('nan'), 'Zero': -0.0",
    };
    for (const std::string& others : beside) {
        SCOPED_TRACE(others);
        home.Write(std::string("Library/Preferences/") + kFileName, "");
        WriteForeignPlist(Path(),
                          "{'Name': Raw(b'ab\\xe9cd'), "
                          "'Nested': {'Deep': [Raw(b'\\xff\\xfe'), 'plain', 'caf\\u00e9']}, " +
                              others + "}");
        const auto before = LibplistValues(Path());
        ASSERT_TRUE(before.has_value());
        ASSERT_EQ(before->at("Name"), "string ab\\xE9cd") << "the fixture holds the bytes";

        DefaultsStore store(Path());
        EXPECT_EQ(store.StringForKey("Name"), kLatin1Text);
        store.SetInteger("Mine", 1);
        const Status status = store.Synchronize();
        ASSERT_TRUE(status.ok()) << status.reason();
        std::map<std::string, std::string> expected = *before;
        expected["Mine"] = "int 1";
        EXPECT_EQ(LibplistValues(Path()), expected);
        EXPECT_EQ(ReadFileBytes(Path())->substr(0, 8), "bplist00");

        DefaultsStore again(Path());
        EXPECT_EQ(again.StringForKey("Name"), kLatin1Text);
        again.SetInteger("Mine", 2);
        ASSERT_TRUE(again.Synchronize().ok());
        expected["Mine"] = "int 2";
        EXPECT_EQ(LibplistValues(Path()), expected);
        EXPECT_EQ(StrayNames(), std::set<std::string>{});
        EXPECT_FALSE(again.kept_aside_path().has_value());
    }
}

// Text of ours that is not UTF-8 is stored with each stray byte as the Latin-1 character it
// would be, so that plistlib, and every other strict reader, still reads the whole file.
TEST_F(DefaultsStoreTest, OurOwnTextThatIsNotUtf8IsStoredAsLatin1Characters) {
    struct Case {
        const char* key;
        std::string bytes;
        const char* text;  // each stray byte as the Latin-1 character it would be
    };
    const Case cases[] = {
        {"Latin1", kLatin1Text, "abécd"},
        {"Lone", "\xE9", "é"},
        {"Mixed", "Grüße\xFF", "Grüßeÿ"},
        {"Overlong", "\xC0\xAF", "À¯"},
        {"Surrogate", "\xED\xA0\x80", "í\u00A0\u0080"},
        {"BeyondUnicode", "\xF4\x90\x80\x80", "ô\u0090\u0080\u0080"},
        {"CutShort", "end\xE2\x82", "endâ\u0082"},
        {"Utf8", "Grüße 😀", "Grüße 😀"},
    };
    DefaultsStore store(Path());
    for (const Case& c : cases) store.SetString(c.key, c.bytes);
    EXPECT_EQ(store.StringForKey("Latin1"), "abécd");
    const Status status = store.Synchronize();
    ASSERT_TRUE(status.ok()) << status.reason();

    DefaultsStore again(Path());
    const auto written = LoadWithPlistlib(Path());
    ASSERT_TRUE(written.has_value());
    for (const Case& c : cases) {
        EXPECT_EQ(again.StringForKey(c.key), c.text) << c.key;
        EXPECT_EQ(written->values.at(c.key), (PyValue{"str", c.text})) << c.key;
    }

    // Controls survive as well.
    const std::string controls = "a\r\nb\tc\x01\x1F\x7F";
    again.SetString("Controls", controls);
    ASSERT_TRUE(again.Synchronize().ok());
    EXPECT_EQ(DefaultsStore(Path()).StringForKey("Controls"), controls);
}

TEST_F(DefaultsStoreTest, TextWithANulIsStoredWhole) {
    DefaultsStore store(Path());
    store.SetString("Name", std::string("ab\0cd", 5));
    store.SetInteger(std::string("Nul\0Key", 7), 1);
    store.SetString("Wide", "Ö\0x"s);
    const Status status = store.Synchronize();
    ASSERT_TRUE(status.ok()) << status.reason();

    DefaultsStore again(Path());
    EXPECT_EQ(again.StringForKey("Name"), std::string("ab\0cd", 5));
    EXPECT_EQ(again.IntegerForKey(std::string("Nul\0Key", 7)), 1);
    EXPECT_EQ(again.IntegerForKey("Nul"), 0) << "the key is not cut at its NUL";
    EXPECT_EQ(again.StringForKey("Wide"), "Ö\0x"s);
    const auto written = LoadWithPlistlib(Path());
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->keys.size(), 3u);
}

}  // namespace
}  // namespace kelvary
