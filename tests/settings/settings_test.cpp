/*
 * Checks how settings travel between AppState and the preferences file: first-run defaults,
 * loading, storing single fields and synchronizing. Python's plistlib writes the input files and
 * reads the results back, so the store is never judged by its own reader alone. SettingsOf
 * flattens an AppState into a map for whole-state comparisons, and PythonDict turns such a map
 * into an expression plistlib can write. The SettingsTest fixture gives each test its own home
 * folder, toolkit and App; a test that puts a file there before the store has written one must
 * create the preferences folder first.
 */
#include "settings/settings.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "core/app.h"
#include "core/ids.h"
#include "plist_probe.h"
#include "settings/keys.h"
#include "support/private_trash.h"
#include "support/temp_home.h"
#include "toolkit/headless/headless_toolkit.h"

namespace kelvary {
namespace {

namespace fs = std::filesystem;
using testing::LoadWithPlistlib;
using testing::PyValue;
using testing::TempHome;
using testing::WriteFilesWithPlistlib;
using testing::WriteWithPlistlib;

// A setting as the program holds it: numbers widened to 64 bits, texts as they are.
using Value = std::variant<std::int64_t, std::string>;
using Settings = std::map<std::string, Value, std::less<>>;

// Widening follows the type of the field, so a WinScrn of 255 appears here as 255 although the
// file holds it as -1. The braces refuse a narrowing conversion at compile time. A setting left
// out of this list would escape every whole-state comparison below.
Settings SettingsOf(const AppState& s) {
    return {
        {"ShortKey1", s.ShortKey1},
        {"ShortKey2", s.ShortKey2},
        {"ShortKey3", s.ShortKey3},
        {"RefreshInterval", s.RefreshInterval},
        {"AutoEmptyTrash", std::int64_t{s.AutoEmptyTrash}},
        {"ShowTrashOnDesk", std::int64_t{s.ShowTrashOnDesk}},
        {"DeskTrashIconSize", std::int64_t{s.DeskTrashIconSize}},
        {"ConfirmEmpty", std::int64_t{s.ConfirmEmpty}},
        {"RightMenu", std::int64_t{s.RightMenu}},
        {"WindowX", std::int64_t{s.WindowX}},
        {"WindowY", std::int64_t{s.WindowY}},
        {"WinScrn", std::int64_t{s.WinScrn}},
        {"StickyTrashWin", std::int64_t{s.StickyTrashWin}},
        {"DeskTrashIconStyle", std::int64_t{s.DeskTrashIconStyle}},
        {"CustomSound", std::int64_t{s.CustomSound}},
        {"SfxAppName", s.SfxAppName},
        {"CountColor", std::int64_t{s.CountColor}},
        {"Login", std::int64_t{s.Login}},
        {"NoWelcome", s.NoWelcome},
    };
}

// The settings as a Python dictionary expression.
std::string PythonDict(const Settings& settings) {
    // Texts go between single quotes unescaped, so a value with a quote or a backslash would
    // change the expression. Python accepts the comma after the last entry: one setting gives
    // {'Login': 1, }.
    std::string out = "{";
    for (const auto& [key, value] : settings) {
        out += "'" + key + "': ";
        if (const auto* number = std::get_if<std::int64_t>(&value)) {
            out += std::to_string(*number);
        } else {
            out += "'" + std::get<std::string>(value) + "'";
        }
        out += ", ";
    }
    return out + "}";
}

// Declaration order matters: the toolkit is built from the home's paths and the App from both, and
// they are destroyed in reverse, so the home outlasts its users.
class SettingsTest : public ::testing::Test {
protected:
    SettingsTest() {
        // A failure the toolkit reports fails the running test but does not stop it.
        tk.SetFailureHandler([](const std::string& message) { ADD_FAILURE() << message; });
    }

    // Both paths are plain concatenations, so home.path() has to end with a slash.
    std::string Path() const { return home.path() + kPreferencesFile; }
    std::string Folder() const { return home.path() + "Library/Preferences"; }

    TempHome home;
    HeadlessToolkit tk{home.paths()};
    App app{tk, testing::PrivateTrashEnvironment(home)};
};

// Counts the files renamed into a folder, which is how every synchronize lands.
class RenameCounter {
public:
    // Non-blocking, so that the reading loop in RenamesTo ends when the queue is empty instead of
    // waiting for another event. The folder must exist by now, and only renames made after this
    // point are seen.
    explicit RenameCounter(const std::string& folder) : fd_(::inotify_init1(IN_NONBLOCK)) {
        EXPECT_GE(fd_, 0);
        // Both halves of each move: the kernel merges identical consecutive events.
        EXPECT_GE(::inotify_add_watch(fd_, folder.c_str(), IN_MOVED_FROM | IN_MOVED_TO), 0);
    }
    ~RenameCounter() { ::close(fd_); }
    RenameCounter(const RenameCounter&) = delete;
    RenameCounter& operator=(const RenameCounter&) = delete;

    // Drains the queue, so a second call counts only what came since the first, and events for
    // other names are dropped.
    int RenamesTo(const std::string& name) {
        // Aligned because the bytes are read in place as inotify_event structures.
        alignas(inotify_event) char buf[8192];
        int count = 0;
        for (ssize_t n; (n = ::read(fd_, buf, sizeof buf)) > 0;) {
            for (char* p = buf; p < buf + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(p);
                // Only the arriving half counts, so one rename adds one. The name field may be
                // read only when len is above zero.
                if ((event->mask & IN_MOVED_TO) != 0 && event->len > 0 && name == event->name) {
                    ++count;
                }
                // The name that follows each header varies in length, padding included in len, so
                // the step differs from event to event.
                p += sizeof(inotify_event) + event->len;
            }
        }
        return count;
    }

private:
    int fd_;
};

TEST_F(SettingsTest, FirstRunDefaultsWriteExactlyTheNineteenKeysInOrderWithOneSynchronize) {
    // Each of these differs from its default, so a field that the defaults fail to overwrite shows
    // up in the comparison.
    app.state.ShortKey1 = "stale";
    app.state.RefreshInterval = 5;
    app.state.WinScrn = 255;
    app.state.NoWelcome = 1;
    fs::create_directories(Folder());
    RenameCounter renames(Folder());

    ApplyFirstRunDefaults(app.defaults, app.state);

    const Settings defaults = {
        {"ShortKey1", ""},        {"ShortKey2", ""},         {"ShortKey3", ""},
        {"RefreshInterval", 60},  {"AutoEmptyTrash", 0},     {"ShowTrashOnDesk", 0},
        {"DeskTrashIconSize", 1}, {"ConfirmEmpty", 0},       {"RightMenu", 0},
        {"WindowX", 640},         {"WindowY", 640},          {"WinScrn", 0},
        {"StickyTrashWin", 0},    {"DeskTrashIconStyle", 0}, {"CustomSound", 0},
        {"SfxAppName", ""},       {"CountColor", 0},         {"Login", 0},
        {"NoWelcome", 0},
    };
    EXPECT_EQ(SettingsOf(app.state), defaults);
    // All nineteen keys have to land in a single rename, not one for each key.
    EXPECT_EQ(renames.RenamesTo(fs::path(Path()).filename().string()), 1);

    const auto written = LoadWithPlistlib(Path());
    ASSERT_TRUE(written.has_value());
    EXPECT_TRUE(written->binary);
    // Compared as a list, since the map of values cannot show the order in the file.
    EXPECT_EQ(written->keys, std::vector<std::string>(key::kAll.begin(), key::kAll.end()));
    for (const auto& [key, value] : defaults) {
        const PyValue expected =
            std::holds_alternative<std::string>(value)
                ? PyValue{"str", std::get<std::string>(value)}
                : PyValue{"int", std::to_string(std::get<std::int64_t>(value))};
        EXPECT_EQ(written->values.at(key), expected) << key;
    }
}

TEST_F(SettingsTest, LoadMovesTheDesktopTrashRightAfterReadingItsPlace) {
    // Two versions of every setting; the file switches from the first to the second at the
    // moment the window moves, so each setting shows whether it was read before or after.
    const Settings before = {
        {"ShortKey1", "⌃A"},       {"ShortKey2", "⌥B"},       {"ShortKey3", "⇧C"},
        {"RefreshInterval", 120},  {"AutoEmptyTrash", 1},     {"ShowTrashOnDesk", 1},
        {"DeskTrashIconSize", 2},  {"ConfirmEmpty", 1},       {"RightMenu", 1},
        {"WindowX", 300},          {"WindowY", -40},          {"WinScrn", 1},
        {"StickyTrashWin", 1},     {"DeskTrashIconStyle", 3}, {"CustomSound", 1},
        {"SfxAppName", "/a.aiff"}, {"CountColor", 1},         {"Login", 1},
        {"NoWelcome", 1},
    };
    Settings after;
    // Every later value differs from its earlier one and still fits its field: RefreshInterval
    // goes from 120 to 124, WindowY from -40 to -36, and SfxAppName becomes "/a.aiff-later".
    for (const auto& [key, value] : before) {
        after[key] = std::holds_alternative<std::string>(value)
                         ? Value{std::get<std::string>(value) + "-later"}
                         : Value{std::get<std::int64_t>(value) + 4};
    }
    fs::create_directories(Folder());
    WriteWithPlistlib(Path(), PythonDict(before), /*binary=*/false);
    // The move, and with it the switch of files, happens only if this window is open.
    ASSERT_TRUE(tk.OpenWindow(DesktopTrashWindow, 10, 20, 128, 160, "", window_flag::kBorderless));

    std::vector<Rect> moves;
    // Runs inside LoadSettings, between two reads, so settings read after the move have to come
    // from the rewritten file.
    tk.SetProgramMoveHook([&](int n, int x, int y, int width, int height) {
        EXPECT_EQ(n, DesktopTrashWindow);
        moves.push_back(Rect{x, y, width, height});
        WriteWithPlistlib(Path(), PythonDict(after), /*binary=*/false);
    });
    LoadSettings(app);

    ASSERT_EQ(moves.size(), 1u);
    // kNone stands for width and height in the move, and the frame below keeps the 128 by 160 it
    // was opened with.
    EXPECT_EQ(moves[0], (Rect{300, -40, kNone, kNone}));
    const headless::WindowRecord* window = tk.FindWindow(DesktopTrashWindow);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->frame, (Rect{300, -40, 128, 160}));

    Settings expected;
    bool moved = false;
    // Walks the keys in kAll order. The flag is raised after WinScrn has been assigned, so WinScrn
    // itself still comes from the first version and every key after it from the second. Moving a
    // read across that point in LoadSettings breaks this test.
    for (std::string_view key : key::kAll) {
        expected[std::string(key)] =
            moved ? after.at(std::string(key)) : before.at(std::string(key));
        if (key == key::WinScrn) moved = true;
    }
    EXPECT_EQ(SettingsOf(app.state), expected);
}

TEST_F(SettingsTest, MissingKeysReadAsZeroOrEmptyAndNoWindowIsMovedWithoutOne) {
    fs::create_directories(Folder());
    WriteWithPlistlib(Path(), "{'Login': 1, 'Unknown': 'kept'}", /*binary=*/false);
    // Starts from a blank state and then makes two fields stale, so the load must overwrite them.
    // A missing RefreshInterval must not keep 60, which is also its first-run default.
    app.state = AppState{};
    app.state.RefreshInterval = 60;
    app.state.ShortKey2 = "stale";
    tk.SetProgramMoveHook([](int, int, int, int, int) { ADD_FAILURE() << "no window to move"; });

    LoadSettings(app);

    AppState expected;
    expected.Login = 1;
    EXPECT_EQ(SettingsOf(app.state), SettingsOf(expected));
    EXPECT_FALSE(tk.WindowExists(DesktopTrashWindow));
}

// How a stored value of any type reads into a field of each width and as text.
struct ReadCase {
    // Also picks the width under test: 70000 becomes 4464 in WindowX, while RefreshInterval has
    // room for 2**40.
    std::string key;
    std::string python;  // the stored value, as a Python expression
    Value field;         // what the field holds after LoadSettings, widened
    std::string text;    // what ReadStringSetting answers
};

// The parameter chooses the file format, true for binary and false for XML; both must give the
// same answers.
class ReadTableTest : public SettingsTest, public ::testing::WithParamInterface<bool> {};

// Narrow fields drop the high bits: 300 - 256 = 44 in a byte, 70000 - 65536 = 4464 and -32769 +
// 65536 = 32767 in a short. Reals are cut toward zero, so -7.9 gives -7. A string gives the number
// it starts with after any blanks, so ' \t-34x' gives -34 and 'abc' gives 0.
TEST_P(ReadTableTest, ValuesOfEveryTypeReadIntoEveryWidth) {
    // Numbers beyond 64 bits stop at the limit instead of wrapping: both 1e300 and the string of
    // twenty nines read as kMax.
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    const std::vector<ReadCase> table = {
        // Widths: bytes and shorts keep their low bits; a byte stored as -1 is 255.
        {"WinScrn", "-1", 255, "-1"},
        {"WinScrn", "300", 44, "300"},
        {"AutoEmptyTrash", "-255", 1, "-255"},
        {"WindowX", "-2", -2, "-2"},
        {"WindowX", "70000", 4464, "70000"},
        {"WindowY", "-32769", 32767, "-32769"},
        {"RefreshInterval", "2**40", std::int64_t{1} << 40, "1099511627776"},
        {"NoWelcome", "-2**63", kMin, "-9223372036854775808"},
        // Booleans, reals and strings as numbers.
        {"RightMenu", "True", 1, "1"},
        {"ConfirmEmpty", "False", 0, "0"},
        {"RefreshInterval", "-7.9", -7, "-7.9"},
        {"RefreshInterval", "0.1", 0, "0.1"},
        {"NoWelcome", "1e300", kMax, "1e+300"},
        {"DeskTrashIconSize", "'12abc'", 12, "12abc"},
        {"RefreshInterval", "' \\t-34x'", -34, " \t-34x"},
        {"ConfirmEmpty", "'abc'", 0, "abc"},
        {"NoWelcome", "'99999999999999999999'", kMax, "99999999999999999999"},
        // Types with no number and no text.
        {"AutoEmptyTrash", "b'\\x01'", 0, ""},
        {"Login", "datetime.datetime(2021, 5, 6)", 0, ""},
        {"CountColor", "[1]", 0, ""},
        {"StickyTrashWin", "{'a': 1}", 0, ""},
        // Texts.
        {"ShortKey1", "42", "42", "42"},
        {"ShortKey2", "-3", "-3", "-3"},
        {"ShortKey3", "2.5", "2.5", "2.5"},
        {"ShortKey1", "True", "1", "1"},
        {"ShortKey2", "b'x'", "", ""},
        {"SfxAppName", "'/home/zoë/Sounds/Glöckchen ☃ & <1>.aiff'",
         "/home/zoë/Sounds/Glöckchen ☃ & <1>.aiff", "/home/zoë/Sounds/Glöckchen ☃ & <1>.aiff"},
    };

    // One Python run writes every case's file; each is then read by a fresh program.
    std::vector<std::pair<std::string, std::string>> files;
    // Each file holds one key, and its index ties it to its row in the table.
    for (std::size_t i = 0; i < table.size(); ++i) {
        files.emplace_back(home.path() + "case" + std::to_string(i) + ".plist",
                           "{'" + table[i].key + "': " + table[i].python + "}");
    }
    fs::create_directories(Folder());
    WriteFilesWithPlistlib(files, /*binary=*/GetParam());

    for (std::size_t i = 0; i < table.size(); ++i) {
        const ReadCase& c = table[i];
        SCOPED_TRACE(c.key + " = " + c.python);
        // From the second row on, the previous row's file is already there and has to be replaced.
        fs::copy_file(files[i].first, Path(), fs::copy_options::overwrite_existing);
        App reader(tk, testing::PrivateTrashEnvironment(home));
        LoadSettings(reader);
        // The variant compares the kind as well as the value, so a text field must hold "42" and
        // not the number 42.
        EXPECT_EQ(SettingsOf(reader.state).at(c.key), c.field);
        // The text comes from the stored value, not from the narrowed field: WinScrn stored as 300
        // reads 44 above but "300" here.
        EXPECT_EQ(ReadStringSetting(reader.defaults, c.key), c.text);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, ReadTableTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) {
                             // Becomes the end of the test's name, where gtest takes only letters,
                             // digits and underscores.
                             return std::string(p.param ? "Binary" : "Xml");
                         });

TEST_F(SettingsTest, StoredFieldsAreWidenedWithTheirSignAndReadBackUnchanged) {
    // The byte's bits are taken as signed, so 255 is stored as -1; loading keeps the low eight
    // bits of -1, which are 255 again.
    StoreByte(app.defaults, key::WinScrn, 255);
    StoreByte(app.defaults, key::Login, 1);
    StoreShort(app.defaults, key::WindowX, -2);
    StoreShort(app.defaults, key::WindowY, 32767);
    StoreLong(app.defaults, key::RefreshInterval, 1440);
    StoreLong(app.defaults, key::NoWelcome, std::numeric_limits<std::int64_t>::min());
    StoreText(app.defaults, key::ShortKey1, "⌃⌥⇧⌘E");
    // plistlib sees only what is on disk, so the stores have to be synchronized before it looks.
    ASSERT_TRUE(SynchronizeSettings(app.defaults).ok());

    const auto written = LoadWithPlistlib(Path());
    ASSERT_TRUE(written.has_value());
    const std::map<std::string, PyValue> expected = {
        {"WinScrn", {"int", "-1"}},           {"Login", {"int", "1"}},
        {"WindowX", {"int", "-2"}},           {"WindowY", {"int", "32767"}},
        {"RefreshInterval", {"int", "1440"}}, {"NoWelcome", {"int", "-9223372036854775808"}},
        {"ShortKey1", {"str", "⌃⌥⇧⌘E"}},
    };
    // Comparing the whole map also shows that nothing but the seven stored keys was written.
    EXPECT_EQ(written->values, expected);

    // A second App has a state of its own, so its values can only have come through the file.
    App next(tk, testing::PrivateTrashEnvironment(home));
    LoadSettings(next);
    EXPECT_EQ(next.state.WinScrn, 255);
    EXPECT_EQ(next.state.Login, 1);
    EXPECT_EQ(next.state.WindowX, -2);
    EXPECT_EQ(next.state.WindowY, 32767);
    EXPECT_EQ(next.state.RefreshInterval, 1440);
    EXPECT_EQ(next.state.NoWelcome, std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(next.state.ShortKey1, "⌃⌥⇧⌘E");
}

TEST_F(SettingsTest, AnotherProgramsEditIsLoadedAndSurvivesOurNextWrite) {
    ApplyFirstRunDefaults(app.defaults, app.state);
    LoadSettings(app);
    ASSERT_EQ(app.state.RefreshInterval, 60);

    WriteWithPlistlib(Path(), "{'RefreshInterval': 240, 'ShortKey1': '⌘K', 'Login': 0}",
                      /*binary=*/false);
    // The same App loads again, so values remembered from the first load must give way to the
    // edited file.
    LoadSettings(app);
    EXPECT_EQ(app.state.RefreshInterval, 240);
    EXPECT_EQ(app.state.ShortKey1, "⌘K");

    // Changes the file after the last load: app.state still holds 240 while the file says 480.
    // Storing Login must then write that one key over the newer file, leaving 480 in place.
    WriteWithPlistlib(Path(), "{'RefreshInterval': 480, 'ShortKey1': '⌘K', 'Login': 0}",
                      /*binary=*/true);
    StoreByte(app.defaults, key::Login, 1);
    ASSERT_TRUE(SynchronizeSettings(app.defaults).ok());
    const auto written = LoadWithPlistlib(Path());
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->values.at("RefreshInterval"), (PyValue{"int", "480"}));
    EXPECT_EQ(written->values.at("Login"), (PyValue{"int", "1"}));
}

}  // namespace
}  // namespace kelvary
