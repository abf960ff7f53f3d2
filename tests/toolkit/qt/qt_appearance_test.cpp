// The Qt Toolkit's appearance without a desktop portal: the palette's lightness decides, and
// only a change of the dark or light answer is posted. (With a portal: tests/system.)

#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QPalette>
#include <vector>

#include "toolkit/qt/qt_fixture.h"

namespace kelvary::testing {
namespace {

constexpr int kAppearanceChanged = 66776;

class QtAppearanceTest : public QtToolkitTest {
protected:
    ~QtAppearanceTest() override { QApplication::setPalette(original_); }

    static void SetWindowColour(QRgb rgb) {
        QApplication::setPalette(QPalette(QColor(0x80, 0x80, 0x80), QColor(rgb)));
    }

    std::vector<int> DrainKinds() {
        std::vector<int> kinds;
        for (const Event& e : Drain()) kinds.push_back(e.kind);
        return kinds;
    }

    QPalette original_ = QApplication::palette();
};

TEST_F(QtAppearanceTest, WithoutAPortalThePalettesLightnessDecides) {
    SetWindowColour(0xEFEFEF);
    tk.ObserveAppearance(kAppearanceChanged);
    EXPECT_FALSE(tk.IsDarkMode());
    EXPECT_TRUE(DrainKinds().empty()) << "observing is not a change";

    struct Step {
        QRgb window;
        bool dark;
        std::vector<int> posted;
    };
    const std::vector<Step> steps = {
        {0x303030, true, {kAppearanceChanged}},
        {0x202840, true, {}},  // another dark palette: still dark, nothing posted
        {0x7F7F7F, true, {}},  // lightness 127
        {0x808080, false, {kAppearanceChanged}},
        {0xFFFFFF, false, {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(QColor(step.window).name().toStdString());
        SetWindowColour(step.window);
        EXPECT_EQ(DrainKinds(), step.posted);
        EXPECT_EQ(tk.IsDarkMode(), step.dark);
    }
}

TEST_F(QtAppearanceTest, UnobservedItAnswersButPostsNothing) {
    SetWindowColour(0x202020);
    EXPECT_TRUE(tk.IsDarkMode());
    SetWindowColour(0xF0F0F0);
    EXPECT_FALSE(tk.IsDarkMode());
    EXPECT_TRUE(Drain().empty());
}

}  // namespace
}  // namespace kelvary::testing
