// The program as the Debian package installs it: scripts/check-package.sh unpacks the package
// into a temporary root and names it in KELVARY_PACKAGE_ROOT. Started from <root>/usr/bin on a
// private desktop, the installed program must find its resources in <root>/usr/share/kelvary/:
// its can shows the bundled pictures, empty and then full, and a drop plays the bundled sound.
// Without a root these tests fail: they are not part of ctest's run, only of the package check.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "system/can_drop.h"
#include "system/shown_can.h"

namespace kelvary::testing {
namespace {

namespace fs = std::filesystem;

class InstalledKelvary : public ::testing::Test {
protected:
    void SetUp() override {
        const char* root = std::getenv("KELVARY_PACKAGE_ROOT");
        ASSERT_TRUE(root != nullptr && *root != '\0')
            << "KELVARY_PACKAGE_ROOT names no unpacked package (scripts/check-package.sh sets it)";
        program_ = std::string(root) + "/usr/bin/kelvary";
        share_ = std::string(root) + "/usr/share/kelvary/";
        ASSERT_TRUE(fs::is_regular_file(program_)) << program_ << " is not there";
    }

    std::string program_;
    std::string share_;
};

TEST_F(InstalledKelvary, ShowsItsBundledPicturesAndPlaysItsBundledDropSound) {
    auto [desk, program, can] = ShowCan({.desktop = {.sound = true}, .program = program_});
    ASSERT_TRUE(can);
    Comparison last;
    EXPECT_TRUE(WaitForPicture(*desk, *can, PictureFrom(share_, kStyle, false, kSide), &last))
        << "the installed can does not show " << share_ << ": " << ::testing::PrintToString(last);

    // The sound theme has no "file-trash" sound, so a drop plays the program's own drop.wav.
    const Recording bundled = ReadRecording(share_ + "drop.wav");
    ASSERT_GT(bundled.rate, 0) << "no drop.wav in " << share_;
    const double bundled_seconds = double(LoudPart(bundled).size()) / bundled.rate;
    const Recording r = DropOneFileAndRecord(*desk, *can, *program);
    ASSERT_GT(r.rate, 0);
    EXPECT_TRUE(WaitForPicture(*desk, *can, PictureFrom(share_, kStyle, true, kSide), &last))
        << "the full can does not show: " << ::testing::PrintToString(last);
    const double seconds = double(LoudPart(r).size()) / r.rate;
    EXPECT_GT(seconds, 0) << "silence: the installed program found no drop sound\n"
                          << program->Log();
    EXPECT_NEAR(seconds, bundled_seconds, 0.1) << "the sound played is not drop.wav";
}

}  // namespace
}  // namespace kelvary::testing
