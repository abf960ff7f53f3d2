// The preferences window of the built program on a private desktop, driven with real clicks and
// keys: the style drop-down redraws the desktop can, Select... takes a sound file through the
// real open-file dialog or forgets the custom sound when the dialog is cancelled, and the boxes
// opened while it is up stand above it (it is kept on top) with the focus.

#include <gtest/gtest.h>

#include <QImage>
#include <cstddef>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "support/tone_file.h"
#include "system/desktop_session.h"
#include "system/preferences_window.h"
#include "system/program_boxes.h"
#include "system/shown_can.h"

namespace kelvary::testing {
namespace {

namespace fs = std::filesystem;

// The sound file dialog's title.
constexpr char kSoundDialogTitle[] = "Please choose an audio file to use (.aiff)";
// A style whose picture has wide flat areas to compare, a few rows below the preset one.
constexpr int kNextStyle = 4;

std::optional<std::string> StoredWhenSettled(DesktopSession& desk, const std::string& key,
                                             const std::string& wanted) {
    std::optional<std::string> value;
    (void)WaitUntil(kUpTimeout, [&] { return (value = Stored(desk, key)) == wanted; });
    return value;
}

TEST(PreferencesWindow, StyleDropDownStoresTheStyleAndRedrawsTheCan) {
    auto [desk, program, can] = ShowCan();
    ASSERT_TRUE(can);
    Comparison last;
    ASSERT_TRUE(WaitForPicture(*desk, *can, ExpectedPicture(kStyle, false, kSide), &last))
        << "before: " << ::testing::PrintToString(last);

    const auto window = OpenPreferencesWindow(*desk, program->pid());
    ASSERT_TRUE(window);
    ASSERT_TRUE(ClickControl(*desk, *window, kStyleComboPlace).ok());
    // The drop-down's list is a pop-up window as a menu is.
    ASSERT_TRUE(WaitUntil(kUpTimeout, [&] { return MenuOpen(*desk); }))
        << "a click on the style drop-down opened no list";
    for (int row = kStyle; row < kNextStyle; ++row) ASSERT_TRUE(desk->Key("Down").ok());
    ASSERT_TRUE(desk->Key("Return").ok());
    ASSERT_TRUE(WaitUntil(kUpTimeout, [&] { return !MenuOpen(*desk); }));

    EXPECT_EQ(StoredWhenSettled(*desk, "DeskTrashIconStyle", std::to_string(kNextStyle)),
              std::to_string(kNextStyle));
    // The can is drawn again in its own window, at the same place.
    const auto rebuilt = WaitForCan(*desk, *program);
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(rebuilt->id, can->id);
    EXPECT_EQ(rebuilt->x, kStoredX);
    EXPECT_EQ(rebuilt->y, kStoredY);
    EXPECT_TRUE(WaitForPicture(*desk, *rebuilt, ExpectedPicture(kNextStyle, false, kSide), &last))
        << "after: " << ::testing::PrintToString(last);
    auto shot = desk->Screenshot();
    ASSERT_TRUE(shot.ok()) << shot.reason();
    EXPECT_FALSE(Compare(shot.value(), *rebuilt, ExpectedPicture(kStyle, false, kSide)).Good())
        << "the old style still shows";
}

// The user's own pair is 300 x 300: choosing it says so in a box above the window, and nothing
// changes: the stored style, the drop-down's and the can's picture stay the preset one.
TEST(PreferencesWindow, CustomPicturesOfTheWrongSizeAreExplainedWhenChosen) {
    auto [desk, program, can] = ShowCan({.prepare = [](DesktopSession& d) {
        fs::create_directories(d.home().path() + "Library/Preferences");
        for (const char* name : {"custom_trash1.png", "custom_trash2.png"}) {
            QImage picture(300, 300, QImage::Format_ARGB32);
            picture.fill(0xFF2040A0);
            EXPECT_TRUE(picture.save(
                QString::fromStdString(d.home().path() + "Library/Preferences/" + name), "PNG"));
        }
        return std::vector<std::string>{};
    }});
    ASSERT_TRUE(can);
    const auto window = OpenPreferencesWindow(*desk, program->pid());
    ASSERT_TRUE(window);
    ASSERT_TRUE(ClickControl(*desk, *window, kStyleComboPlace).ok());
    ASSERT_TRUE(WaitUntil(kUpTimeout, [&] { return MenuOpen(*desk); }));
    // "Custom Trash" is the last of the ten.
    ASSERT_TRUE(desk->Key("End").ok());
    ASSERT_TRUE(desk->Key("Return").ok());

    const auto box = WaitForBox(*desk);
    ASSERT_TRUE(box) << "choosing the unusable pair showed no box\n" << program->Log();
    EXPECT_TRUE(FocusedAbove(*desk, *box, window->id));
    const std::string text = BoxText(*desk, *box);
    EXPECT_NE(text.find("custom_trash1.png is 300 \u00d7 300 pixels."), std::string::npos) << text;
    EXPECT_NE(text.find("two PNG pictures of 256 \u00d7 256 pixels in " + desk->home().path() +
                        "Library/Preferences/"),
              std::string::npos)
        << text;
    ASSERT_NO_FATAL_FAILURE(AnswerBox(*desk, *box, {"Return"}));

    EXPECT_EQ(Stored(*desk, "DeskTrashIconStyle"), std::to_string(kStyle));
    Comparison last;
    EXPECT_TRUE(WaitForPicture(*desk, *can, ExpectedPicture(kStyle, false, kSide), &last))
        << ::testing::PrintToString(last);
    EXPECT_FALSE(program->Exited()) << program->Log();
}

// The open-file dialog of the program, brought to the front.
std::optional<WindowInfo> FrontSoundDialog(DesktopSession& desk) {
    auto dialog = desk.WaitForWindow(kSoundDialogTitle);
    if (!dialog) return std::nullopt;
    if (!desk.Tool("xdotool", {"windowactivate", "--sync", std::to_string(dialog->id)}).ok()) {
        return std::nullopt;
    }
    return dialog;
}

bool SoundDialogOpen(DesktopSession& desk) {
    return !desk.WindowsTitled(kSoundDialogTitle).empty();
}

// Types a path into the sound dialog's file-name field, which holds the focus, and takes it.
void TypeIntoSoundDialog(DesktopSession& desk, const std::string& path) {
    ASSERT_TRUE(desk.Key("ctrl+a").ok());
    ASSERT_TRUE(desk.Tool("xdotool", {"type", "--delay", "20", path}).ok());
    // The first Return may only take the completion the field offers for what was typed.
    for (int tries = 0; tries < 3 && SoundDialogOpen(desk); ++tries) {
        ASSERT_TRUE(desk.Key("Return").ok());
        (void)WaitUntil(milliseconds{3000}, [&] { return !SoundDialogOpen(desk); });
    }
    ASSERT_FALSE(SoundDialogOpen(desk)) << "the dialog did not take the typed path";
}

TEST(PreferencesWindow, SelectTakesTheFileTypedIntoTheDialogAndCancelForgetsTheSound) {
    auto [desk, program, can] = ShowCan({.preferences = ", 'CustomSound': 1, 'SfxAppName': ''"});
    ASSERT_TRUE(can);
    const std::string folder = desk->home().path() + "Sounds/";
    fs::create_directories(folder);
    const std::string sound = folder + "bell.aiff";
    ASSERT_NO_FATAL_FAILURE(WriteToneFile(sound, 1.0));

    const auto window = OpenPreferencesWindow(*desk, program->pid());
    ASSERT_TRUE(window);
    ASSERT_TRUE(ClickControl(*desk, *window, kSelectSoundPlace).ok());
    ASSERT_TRUE(FrontSoundDialog(*desk)) << "Select... opened no file dialog";
    ASSERT_NO_FATAL_FAILURE(TypeIntoSoundDialog(*desk, sound));
    // The window's label shows the file part of what is stored.
    EXPECT_EQ(StoredWhenSettled(*desk, "SfxAppName", sound), sound);
    EXPECT_EQ(Stored(*desk, "CustomSound"), "1");

    ASSERT_TRUE(ClickControl(*desk, *window, kSelectSoundPlace).ok());
    ASSERT_TRUE(FrontSoundDialog(*desk)) << "Select... opened no file dialog the second time";
    ASSERT_TRUE(desk->Key("Escape").ok());
    ASSERT_TRUE(WaitUntil(kUpTimeout, [&] { return !SoundDialogOpen(*desk); }))
        << "Escape left the dialog open";
    EXPECT_EQ(StoredWhenSettled(*desk, "CustomSound", "0"), "0");
    EXPECT_EQ(Stored(*desk, "SfxAppName"), "");
    EXPECT_FALSE(program->Exited()) << program->Log();
}

std::size_t TrashedFiles(const DesktopSession& desk) {
    std::error_code ec;
    const fs::directory_iterator files(desk.home().path() + ".local/share/Trash/files", ec);
    return ec ? 0 : static_cast<std::size_t>(std::distance(files, fs::directory_iterator()));
}

// The preferences window and here the can are kept on top; the empty question chosen from the
// status menu meanwhile opens above both with the focus, and Escape answers No (Return would have
// been Yes).
TEST(PreferencesWindow, TheEmptyQuestionOpensAboveItWithTheFocusAndEscapeAnswersNo) {
    auto [desk, program, can] =
        ShowCan({.preferences = ", 'ConfirmEmpty': 1, 'StickyTrashWin': 1"});
    ASSERT_TRUE(can);
    const std::string file = desk->home().Write("Documents/report.txt", "report\n");
    ASSERT_TRUE(desk->Tool(KELVARY_TRASH_TOOL, {"put", file}).ok());
    ASSERT_EQ(TrashedFiles(*desk), 1U);

    const auto window = OpenPreferencesWindow(*desk, program->pid());
    ASSERT_TRUE(window);
    // Empty Trash: the first enabled item from the top of the status menu.
    ASSERT_NO_FATAL_FAILURE(ChooseFromStatusMenu(*desk, program->pid(), {"Down", "Return"}));
    const auto box = WaitForBox(*desk);
    ASSERT_TRUE(box) << "no question";
    EXPECT_TRUE(FocusedAbove(*desk, *box, window->id));
    EXPECT_TRUE(StandsAbove(*desk, *box, can->id)) << "the question stands below the can";

    // Into whatever has the focus, as the user types.
    ASSERT_TRUE(desk->Key("Escape").ok());
    ASSERT_TRUE(WaitUntil(kUpTimeout, [&] { return !FindBox(*desk); }))
        << "Escape left the question open";
    // The menu answers again only once the command is over.
    ASSERT_NO_FATAL_FAILURE(ChooseFromStatusMenu(*desk, program->pid(), {"Escape"}));
    EXPECT_EQ(TrashedFiles(*desk), 1U) << "Escape emptied the Trash";
    EXPECT_FALSE(program->Exited()) << program->Log();
}

// Select... with a file that is not a sound: the dialog and then the refusal open above the
// on-top window with the focus; the window manager's close (Alt+F4) sends the refusal away, the
// dialog comes back with the focus and Escape cancels it.
TEST(PreferencesWindow, TheSoundDialogAndItsRefusalOpenAboveItAndClose) {
    auto [desk, program, can] = ShowCan({.preferences = ", 'CustomSound': 1, 'SfxAppName': ''"});
    ASSERT_TRUE(can);
    const std::string text = desk->home().Write("Sounds/notes.txt", "not a sound\n");

    const auto window = OpenPreferencesWindow(*desk, program->pid());
    ASSERT_TRUE(window);
    ASSERT_TRUE(ClickControl(*desk, *window, kSelectSoundPlace).ok());
    auto dialog = desk->WaitForWindow(kSoundDialogTitle);
    ASSERT_TRUE(dialog) << "Select... opened no file dialog";
    EXPECT_TRUE(FocusedAbove(*desk, dialog->id, window->id));
    ASSERT_NO_FATAL_FAILURE(TypeIntoSoundDialog(*desk, text));

    const auto box = WaitForBox(*desk);
    ASSERT_TRUE(box) << "no refusal";
    EXPECT_TRUE(FocusedAbove(*desk, *box, window->id));
    ASSERT_TRUE(desk->Key("alt+F4").ok());
    ASSERT_TRUE(WaitUntil(kUpTimeout, [&] { return !FindBox(*desk); }))
        << "the window manager's close left the refusal open";

    dialog = desk->WaitForWindow(kSoundDialogTitle);
    ASSERT_TRUE(dialog) << "the dialog did not come back after the refusal";
    EXPECT_TRUE(FocusedAbove(*desk, dialog->id, window->id));
    ASSERT_TRUE(desk->Key("Escape").ok());
    ASSERT_TRUE(WaitUntil(kUpTimeout, [&] { return !SoundDialogOpen(*desk); }))
        << "Escape left the dialog open";
    EXPECT_EQ(StoredWhenSettled(*desk, "CustomSound", "0"), "0");
    EXPECT_FALSE(program->Exited()) << program->Log();
}

}  // namespace
}  // namespace kelvary::testing
