// The icon theme's pictures through the Qt Toolkit: Adwaita's trash pictures as installed on the
// machine, a name no theme has, and a private theme whose only picture is scalable.

#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>
#include <QString>
#include <QStringList>
#include <string>

#include "toolkit/qt/qt_fixture.h"

namespace kelvary::testing {
namespace {

class QtThemeIcon : public QtToolkitTest {
protected:
    // Each test leaves Qt's icon lookup as the Toolkit set it up.
    QtThemeIcon()
        : search_paths_(QIcon::themeSearchPaths()),
          theme_(QIcon::themeName()),
          fallback_theme_(QIcon::fallbackThemeName()),
          fallback_paths_(QIcon::fallbackSearchPaths()) {}
    ~QtThemeIcon() override {
        QIcon::setThemeSearchPaths(search_paths_);
        QIcon::setThemeName(theme_);
        QIcon::setFallbackThemeName(fallback_theme_);
        QIcon::setFallbackSearchPaths(fallback_paths_);
    }

    // A 3 × 2 opaque picture: a load that took it is told by its width.
    std::string WriteFallback() {
        QImage picture(3, 2, QImage::Format_ARGB32);
        picture.fill(qRgba(10, 20, 30, 255));
        const std::string path = home.path() + "fallback.png";
        EXPECT_TRUE(picture.save(QString::fromStdString(path), "PNG"));
        return path;
    }

    // A picture floating on a transparent canvas, solid in its middle.
    void ExpectIconShape(int n) {
        const int w = tk.ImageWidth(n), h = tk.ImageHeight(n);
        const int corners[] = {qAlpha(tk.ImagePixel(n, 0, 0)), qAlpha(tk.ImagePixel(n, w - 1, 0)),
                               qAlpha(tk.ImagePixel(n, 0, h - 1)),
                               qAlpha(tk.ImagePixel(n, w - 1, h - 1))};
        EXPECT_TRUE(corners[0] == 0 || corners[1] == 0 || corners[2] == 0 || corners[3] == 0);
        EXPECT_EQ(qAlpha(tk.ImagePixel(n, w / 2, h / 2)), 255);
    }

    const std::string missing_ = home.path() + "missing.png";

private:
    QStringList search_paths_;
    QString theme_;
    QString fallback_theme_;
    QStringList fallback_paths_;
};

// Adwaita comes with the program's dependencies (scripts/setup.sh): 256-pixel full-colour PNGs.
TEST_F(QtThemeIcon, AdwaitaTrashPicturesLoadAtTheLargestSize) {
    ASSERT_TRUE(tk.LoadThemeIcon(1, "user-trash", missing_)) << "is adwaita-icon-theme installed?";
    ASSERT_TRUE(tk.LoadThemeIcon(2, "user-trash-full", missing_));
    int differing = 0;
    for (int n : {1, 2}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(tk.ImageWidth(n), 256);
        EXPECT_EQ(tk.ImageHeight(n), 256);
        EXPECT_EQ(tk.NativeImage(n)->format(), QImage::Format_ARGB32);
        ExpectIconShape(n);
    }
    for (int y = 0; y < 256; y += 4) {
        for (int x = 0; x < 256; x += 4)
            differing += tk.ImagePixel(1, x, y) != tk.ImagePixel(2, x, y);
    }
    EXPECT_GT(differing, 100) << "the full picture is the empty one";
}

// Qt answers a name it lacks with the name cut at its last dash, which for the trash would be
// the empty can's picture shown for a full Trash.
TEST_F(QtThemeIcon, ANameTheThemeLacksLoadsTheFallbackFile) {
    const std::string fallback = WriteFallback();
    for (const char* name : {"kelvary-no-such-picture", "user-trash-kelvary-none"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(tk.CreateImage(3, 9, 9));
        ASSERT_TRUE(tk.LoadThemeIcon(3, name, fallback));
        EXPECT_EQ(tk.ImageWidth(3), 3);
        EXPECT_EQ(tk.ImagePixel(3, 2, 1), 0xFF0A141Eu);

        EXPECT_FALSE(tk.LoadThemeIcon(3, name, missing_));
        EXPECT_FALSE(tk.ImageExists(3));
    }
}

// A theme with one scalable picture, drawn at 256 pixels rather than the nominal 48 its index
// gives; and a loose one in Qt's folder for pictures outside any theme, of no size at all.
TEST_F(QtThemeIcon, AScalableOnlyPictureIsDrawnAt256) {
    const std::string svg =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"48\" height=\"48\" "
        "viewBox=\"0 0 48 48\"><rect x=\"6\" y=\"6\" width=\"36\" height=\"36\" rx=\"6\" "
        "fill=\"#3070c0\"/></svg>\n";
    home.Write("data/icons/kelvary-probe/index.theme",
               "[Icon Theme]\nName=Kelvary probe\nDirectories=scalable/places\n\n"
               "[scalable/places]\nSize=48\nMinSize=8\nMaxSize=512\nType=Scalable\n");
    home.Write("data/icons/kelvary-probe/scalable/places/kelvary-probe-bin.svg", svg);
    home.Write("data/pixmaps/kelvary-loose-bin.svg", svg);
    QIcon::setThemeSearchPaths({QString::fromStdString(home.path() + "data/icons")});
    QIcon::setFallbackSearchPaths({QString::fromStdString(home.path() + "data/pixmaps")});
    QIcon::setThemeName(QStringLiteral("kelvary-probe"));

    for (const char* name : {"kelvary-probe-bin", "kelvary-loose-bin"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(tk.LoadThemeIcon(4, name, missing_));
        EXPECT_EQ(tk.ImageWidth(4), 256);
        EXPECT_EQ(tk.ImageHeight(4), 256);
        ExpectIconShape(4);
        EXPECT_EQ(tk.ImagePixel(4, 128, 128), 0xFF3070C0u);
    }
    // The private theme is all there is now: Adwaita's picture is out of reach.
    EXPECT_FALSE(tk.LoadThemeIcon(4, "user-trash", missing_));
}

}  // namespace
}  // namespace kelvary::testing
