// Files dragged from another program onto the built program's can, on a private desktop with a
// sound server of its own: they land in the Trash under their own names, a file that cannot go
// stops the drop with a box that says why, and each item moved sounds at the server.

#include "system/can_drop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/drop.h"
#include "support/private_trash.h"
#include "support/tone_file.h"
#include "system/program_boxes.h"
#include "system/shown_can.h"
#include "trash_engine/trash_info.h"

namespace kelvary::testing {
namespace {

namespace fs = std::filesystem;

// The original paths of every item in the private home's Trash, read from the info files.
std::set<std::string> TrashedPaths(const DesktopSession& desk) {
    std::set<std::string> paths;
    const fs::path info = desk.home().path() + ".local/share/Trash/info";
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(info, ec)) {
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        if (const auto parsed = trash::ParseTrashInfo(text.str())) paths.insert(parsed->path);
    }
    return paths;
}

TEST(CanDrop, ThreeOddlyNamedFilesLandInTheTrashUnderTheirOwnPaths) {
    auto [desk, program, can] = ShowCan();
    ASSERT_TRUE(can);
    const std::vector<std::string> files = {
        desk->home().Write("Documents/old report.txt", "a"),
        desk->home().Write("Documents/line\nfeed.txt", "b"),
        desk->home().Write("Documents/caf\xE9.txt", "c"),
    };

    EXPECT_EQ(DragOntoCan(*desk, *can, files), "drag-finished 1");
    ASSERT_TRUE(WaitUntil(kUpTimeout, [&] { return TrashedPaths(*desk).size() == 3; }))
        << program->Log();
    EXPECT_EQ(TrashedPaths(*desk), std::set<std::string>(files.begin(), files.end()));
    for (const std::string& file : files) EXPECT_FALSE(fs::exists(file)) << file;
    EXPECT_TRUE(WaitUntil(kUpTimeout, [&] { return Counts(*program).back() == "3"; }));
    EXPECT_FALSE(FindBox(*desk)) << "a box came up";

    // Another program reads them back: trash-list prints each original path after its date
    // (with U+FFFD for the byte that is not UTF-8).
    auto listed = desk->Tool("trash-list", {});
    ASSERT_TRUE(listed.ok()) << listed.reason();
    const std::string root = desk->home().path() + "Documents/";
    for (const std::string& shown :
         {root + "old report.txt\n", root + "line\nfeed.txt\n", root + "caf\xEF\xBF\xBD.txt\n"}) {
        EXPECT_NE(listed.value().find(" " + shown), std::string::npos)
            << "trash-list does not show " << shown << " in:\n"
            << listed.value();
    }
}

TEST(CanDrop, AFileOnAVolumeWithoutATrashStopsTheDropWithItsReason) {
    std::string volume;
    // No badge: the full picture is compared as it is drawn.
    auto [desk, program, can] =
        ShowCan({.preferences = ", 'CountColor': 0", .prepare = [&volume](DesktopSession& d) {
                     // A folder of the home that the program takes for a volume of its own, of a
                     // kind that never holds a trash.
                     volume = d.home().path() + "vol";
                     fs::create_directories(volume);
                     std::ifstream in(WritePrivateMountTable(d.home()));
                     std::stringstream table;
                     table << in.rdbuf() << "901 900 250:2 / " << EscapeMountField(volume)
                           << " rw - sysfs sysfs rw\n";
                     const std::string mounts = d.home().Write("drop-mounts", table.str());
                     return std::vector<std::string>{std::string(trash::kTestMountTableVariable) +
                                                     "=" + mounts};
                 }});
    ASSERT_TRUE(can);
    const std::string first = desk->home().Write("Documents/first.txt", "1");
    const std::string second = desk->home().Write("vol/second.txt", "2");
    const std::string third = desk->home().Write("Documents/third.txt", "3");

    EXPECT_EQ(DragOntoCan(*desk, *can, {first, second, third}), "drag-finished 1");
    const auto box = WaitForBox(*desk);
    ASSERT_TRUE(box) << "no box\n" << program->Log();
    const std::string text = BoxText(*desk, *box);
    EXPECT_TRUE(text.starts_with(std::string("Error!\n\n") + kDropFailedText)) << text;
    EXPECT_NE(text.find(second), std::string::npos) << "the reason does not name the file:\n"
                                                    << text;
    // The box waits for its answer, and the can follows the Trash meanwhile: the first file
    // made it full.
    Comparison last;
    EXPECT_TRUE(WaitForPicture(*desk, *can, ExpectedPicture(kStyle, true, kSide), &last))
        << "the can did not turn full while the box was open: " << ::testing::PrintToString(last);
    EXPECT_TRUE(FindBox(*desk)) << "the box closed before it was answered";
    ASSERT_NO_FATAL_FAILURE(AnswerBox(*desk, *box, {"Return"}));

    // The first went, the drop stopped at the second, and the third was never tried.
    EXPECT_EQ(TrashedPaths(*desk), std::set<std::string>{first});
    EXPECT_TRUE(fs::exists(second));
    EXPECT_TRUE(fs::exists(third));
    EXPECT_FALSE(program->Exited());
}

// ---- Sounds --------------------------------------------------------------------------------

// How much of a sound's power lies at one frequency (Goertzel): about 1 for a pure tone of that
// frequency, near 0 for a noise.
double ShareAt(const std::vector<float>& sound, int rate, double hz) {
    if (sound.empty()) return 0;
    const double coefficient = 2 * std::cos(2 * M_PI * hz / rate);
    double s1 = 0;
    double s2 = 0;
    double energy = 0;
    for (const float x : sound) {
        const double s = x + coefficient * s1 - s2;
        s2 = s1;
        s1 = s;
        energy += double(x) * x;
    }
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return 2 * power / (double(sound.size()) * energy);
}

constexpr double kToneSeconds = 0.4;

// The can on a desktop with a sound server, with the custom sound (a tone of ours) or not.
ShownCan ShowCanWithSound(bool custom) {
    return ShowCan({.desktop = {.sound = true}, .prepare = [custom](DesktopSession& d) {
                        if (custom) {
                            const std::string tone = d.home().path() + "Music/drop tone.aiff";
                            fs::create_directories(d.home().path() + "Music");
                            WriteToneFile(tone, kToneSeconds);
                            PresetCan(d, ", 'CustomSound': 1, 'SfxAppName': '" + tone + "'");
                        }
                        return std::vector<std::string>{};
                    }});
}

// The parameter: whether the custom sound is switched on.
class DropSound : public ::testing::TestWithParam<bool> {};

TEST_P(DropSound, OneDroppedFileSoundsAtTheSoundServer) {
    const bool custom = GetParam();
    auto [desk, program, can] = ShowCanWithSound(custom);
    ASSERT_TRUE(can);
    const Recording r = DropOneFileAndRecord(*desk, *can, *program);
    ASSERT_GT(r.rate, 0);
    const std::vector<float> loud = LoudPart(r);
    ASSERT_FALSE(loud.empty()) << "silence: nothing reached the sound server";
    const double seconds = double(loud.size()) / r.rate;
    const double tone = ShareAt(loud, r.rate, kToneHz);
    if (custom) {
        EXPECT_GT(tone, 0.8) << "the sound is not the chosen file's tone";
        EXPECT_NEAR(seconds, kToneSeconds, 0.1);
    } else {
        // The program's own drop sound: short, and no tone.
        EXPECT_LT(tone, 0.3);
        EXPECT_LT(seconds, 0.6);
    }
}

// Ten items dropped at once ask for ten sounds: the server mixes what overlaps, and the
// recording never reaches full scale.
TEST_P(DropSound, TenDroppedFilesNeverClip) {
    const bool custom = GetParam();
    auto [desk, program, can] = ShowCanWithSound(custom);
    ASSERT_TRUE(can);
    const Recording r = DropFilesAndRecord(*desk, *can, *program, 10);
    ASSERT_GT(r.rate, 0);
    ASSERT_FALSE(LoudPart(r).empty()) << "silence: nothing reached the sound server";
    float peak = 0;
    for (const float v : r.samples) peak = std::max(peak, std::fabs(v));
    EXPECT_LT(peak, 0.999f);
}

INSTANTIATE_TEST_SUITE_P(CanDrop, DropSound, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) {
                             return p.param ? std::string("CustomAiff")
                                            : std::string("SystemSound");
                         });

}  // namespace
}  // namespace kelvary::testing
