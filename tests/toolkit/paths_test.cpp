/*
 * Pins how a path is split and how Paths::FromEnvironment fills home, program, config_home and
 * documents. The tests set or clear HOME and XDG_CONFIG_HOME through ScopedEnv and then call
 * FromEnvironment afresh, so the guards must be in place before the call. For documents, a valid
 * entry in user-dirs.dirs comes first, then an existing Documents folder in the home, and
 * otherwise the answer is empty.
 */
#include "toolkit/paths.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "support/scoped_env.h"
#include "support/temp_home.h"

namespace kelvary {
namespace {

namespace fs = std::filesystem;

using testing::ScopedEnv;

TEST(PathsTest, FolderAndFileParts) {
    struct Case {
        std::string path, folder, file;
    };
    // The split falls after the last slash, which stays with the folder, so the two parts joined
    // give the path back: /drop becomes / and drop.
    const Case cases[] = {
        {"/home/u/Music/drop.aiff", "/home/u/Music/", "drop.aiff"},
        {"/home/u/Music/", "/home/u/Music/", ""},
        {"drop.aiff", "", "drop.aiff"},
        {"/drop", "/", "drop"},
        {"/home/u/Mü sic/ä b.aiff", "/home/u/Mü sic/", "ä b.aiff"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FolderPart(c.path), c.folder) << c.path;
        EXPECT_EQ(FilePart(c.path), c.file) << c.path;
    }
}

TEST(PathsTest, HomeComesFromTheEnvironmentAndEndsWithASlash) {
    testing::TempHome home;
    std::string without_slash = home.path();
    // TempHome gives its path with a trailing slash; it is cut off here to show that
    // FromEnvironment puts it back.
    without_slash.pop_back();
    ScopedEnv set_home("HOME", without_slash);
    ScopedEnv no_config("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ(Paths::FromEnvironment().home, home.path());
}

TEST(PathsTest, HomeFallsBackToThePasswordDatabase) {
    ScopedEnv no_home("HOME", std::nullopt);
    const passwd* entry = getpwuid(getuid());
    ASSERT_NE(entry, nullptr);
    std::string expected = entry->pw_dir;
    if (expected.back() != '/') expected += '/';
    EXPECT_EQ(Paths::FromEnvironment().home, expected);
}

TEST(PathsTest, ProgramIsThisExecutable) {
    EXPECT_EQ(Paths::FromEnvironment().program, fs::read_symlink("/proc/self/exe").string());
}

// The base-directory rules ignore a relative value, so it counts as unset.
TEST(PathsTest, ConfigHomeOnlyWhenAbsolute) {
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {std::nullopt, ""},
        {"", ""},
        {"relative/config", ""},
        {"/srv/config dir", "/srv/config dir"},
    };
    for (const auto& [value, expected] : cases) {
        ScopedEnv set_config("XDG_CONFIG_HOME", value);
        EXPECT_EQ(Paths::FromEnvironment().config_home, expected) << value.value_or("(unset)");
    }
}

class DocumentsTest : public ::testing::Test {
protected:
    // Must be declared before set_home_, whose initializer reads its path. The guards are also
    // destroyed before the folder.
    testing::TempHome home_;
    ScopedEnv set_home_{"HOME", home_.path()};
    ScopedEnv no_config_{"XDG_CONFIG_HOME", std::nullopt};
};

TEST_F(DocumentsTest, UserDirsEntryWithHomeExpanded) {
    home_.Write(".config/user-dirs.dirs",
                "# written by xdg-user-dirs-update\n"
                "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                "XDG_DOCUMENTS_DIR=\"$HOME/Mes documents\"\n");
    // The entry counts although nothing here creates the folder, unlike the fallback to Documents,
    // which needs it to exist.
    EXPECT_EQ(Paths::FromEnvironment().documents, home_.path() + "Mes documents/");
}

TEST_F(DocumentsTest, UserDirsEntryWithAnAbsolutePathAndShellEscapes) {
    // In the file itself the inner quotes are preceded by backslashes, which the reader must drop.
    home_.Write(".config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"/srv/docs \\\"shared\\\"\"\n");
    EXPECT_EQ(Paths::FromEnvironment().documents, "/srv/docs \"shared\"/");
}

TEST_F(DocumentsTest, XdgConfigHomeIsWhereTheUserDirsFileLives) {
    testing::TempHome config;
    ScopedEnv set_config("XDG_CONFIG_HOME", config.path());
    // Both files exist with different answers, so reading the one under the home would show up as
    // Wrong.
    home_.Write(".config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Wrong\"\n");
    config.Write("user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Right\"\n");
    EXPECT_EQ(Paths::FromEnvironment().documents, home_.path() + "Right/");
}

TEST_F(DocumentsTest, WithoutAnEntryTheDocumentsFolderOfHomeIfItExists) {
    home_.Write(".config/user-dirs.dirs",
                "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
                "XDG_DOCUMENTS_DIR=relative/not/valid\n");
    // The relative value is passed over and Documents does not exist yet. Writing a file inside it
    // creates the folder, and the same call then finds it.
    EXPECT_EQ(Paths::FromEnvironment().documents, "");
    home_.Write("Documents/.keep", "");
    EXPECT_EQ(Paths::FromEnvironment().documents, home_.path() + "Documents/");
}

TEST_F(DocumentsTest, AFileNamedDocumentsIsNoAnswer) {
    home_.Write("Documents", "not a folder");
    EXPECT_EQ(Paths::FromEnvironment().documents, "");
}

}  // namespace
}  // namespace kelvary
