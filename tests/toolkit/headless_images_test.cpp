// Images of the headless Toolkit: creation, loading picture files, pixels and scaled drawing.

#include <gtest/gtest.h>

#include <QImage>
#include <QString>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/headless_fixture.h"

namespace kelvary::testing {
namespace {

constexpr int kDotsPerMeterAt144Dpi = 5669;

class HeadlessImages : public HeadlessTest {
protected:
    // A 3 × 2 picture with partly and almost fully transparent pixels, written as a PNG whose
    // resolution says 144 dpi, so a reader going by physical size would make it smaller.
    std::string WritePicture() {
        QImage picture(3, 2, QImage::Format_ARGB32);
        picture.fill(qRgba(0, 0, 255, 255));
        picture.setPixel(1, 0, qRgba(255, 128, 0, 64));
        picture.setPixel(2, 1, qRgba(10, 200, 30, 1));
        picture.setDotsPerMeterX(kDotsPerMeterAt144Dpi);
        picture.setDotsPerMeterY(kDotsPerMeterAt144Dpi);
        std::string path = home.path() + "can.png";
        EXPECT_TRUE(picture.save(QString::fromStdString(path), "PNG"));
        return path;
    }

    static int Red(std::uint32_t argb) { return static_cast<int>((argb >> 16) & 0xFF); }
};

TEST_F(HeadlessImages, CreatedImageIsTransparentAndPixelsReadBackAsSet) {
    ASSERT_TRUE(tk.CreateImage(0, 96, 64));
    EXPECT_EQ(tk.ImageWidth(0), 96);
    EXPECT_EQ(tk.ImageHeight(0), 64);
    EXPECT_EQ(tk.ImagePixel(0, 95, 63), 0u);

    tk.SetImagePixel(0, 5, 6, 0x7F102030);
    EXPECT_EQ(tk.ImagePixel(0, 5, 6), 0x7F102030u);
    tk.SetImagePixel(0, 96, 0, 0xFFFFFFFF);
    EXPECT_EQ(tk.ImagePixel(0, 96, 0), 0u);
    EXPECT_EQ(tk.ImagePixel(0, -1, 0), 0u);
    EXPECT_EQ(tk.ImagePixel(5, 0, 0), 0u);

    EXPECT_FALSE(tk.CreateImage(0, 0, 10));
    EXPECT_FALSE(tk.ImageExists(0));
}

TEST_F(HeadlessImages, LoadedPictureKeepsItsPixelSizeAndStraightAlpha) {
    const std::string path = WritePicture();
    ASSERT_EQ(QImage(QString::fromStdString(path)).dotsPerMeterX(), kDotsPerMeterAt144Dpi);

    ASSERT_TRUE(tk.LoadImageFile(602, path));
    EXPECT_EQ(tk.ImageWidth(602), 3);
    EXPECT_EQ(tk.ImageHeight(602), 2);
    EXPECT_EQ(tk.ImagePixel(602, 0, 0), 0xFF0000FFu);
    // Premultiplying and back would have darkened these or lost their colour altogether.
    EXPECT_EQ(tk.ImagePixel(602, 1, 0), 0x40FF8000u);
    EXPECT_EQ(tk.ImagePixel(602, 2, 1), 0x010AC81Eu);
    EXPECT_EQ(tk.FindImage(602)->format(), QImage::Format_ARGB32);
}

TEST_F(HeadlessImages, FailedLoadLeavesNoImage) {
    ASSERT_TRUE(tk.CreateImage(1, 4, 4));
    EXPECT_FALSE(tk.LoadImageFile(1, home.path() + "missing.png"));
    EXPECT_FALSE(tk.ImageExists(1));

    ASSERT_TRUE(tk.CreateImage(1, 4, 4));
    EXPECT_FALSE(tk.LoadImageFile(1, home.Write("broken.png", "\x89PNG\r\n\x1a\nnot really")));
    EXPECT_FALSE(tk.ImageExists(1));
    EXPECT_FALSE(tk.LoadImageFile(1, home.path()));
}

// A PNG is decoded only when its pixels are first used, so what a decoder would refuse must be
// refused when it is loaded: a file cut short anywhere, or changed by one byte on its way. And
// the picture is the file as it was loaded, whatever happens to the file afterwards.
TEST_F(HeadlessImages, ADamagedPngIsRefusedAtLoadAndALoadedOneKeepsItsPixels) {
    const std::string path = WritePicture();
    const std::string good = home.Read("can.png");
    ASSERT_GT(good.size(), 40u);
    const std::vector<std::pair<std::string, std::string>> damaged = {
        {"cut in its data", good.substr(0, good.size() / 2)},
        {"without its end chunk", good.substr(0, good.size() - 12)},
        {"one byte changed",
         [&] {
             std::string bytes = good;
             bytes[bytes.size() - 20] = static_cast<char>(bytes[bytes.size() - 20] ^ 0x01);
             return bytes;
         }()},
        {"more after its end", good + "trailing"},
    };
    for (const auto& [what, bytes] : damaged) {
        ASSERT_TRUE(tk.CreateImage(3, 4, 4));
        EXPECT_FALSE(tk.LoadImageFile(3, home.Write("damaged.png", bytes))) << what;
        EXPECT_FALSE(tk.ImageExists(3)) << what;
    }

    ASSERT_TRUE(tk.LoadImageFile(602, path));
    (void)home.Write("can.png", "gone");
    EXPECT_EQ(tk.ImageWidth(602), 3);
    EXPECT_EQ(tk.ImagePixel(602, 1, 0), 0x40FF8000u);
}

// The theme's picture is 3 × 2 (WritePicture), the fallback 5 × 5, so each load shows which file
// it took. Whatever n held before is replaced, and a load that fails leaves no image behind.
TEST_F(HeadlessImages, ThemeIconTakesTheThemesPictureThenTheFallbackFile) {
    const std::string themed = WritePicture();
    QImage fallback_picture(5, 5, QImage::Format_ARGB32);
    fallback_picture.fill(qRgba(200, 200, 200, 255));
    const std::string fallback = home.path() + "fallback.png";
    ASSERT_TRUE(fallback_picture.save(QString::fromStdString(fallback), "PNG"));
    const std::string missing = home.path() + "missing.png";
    tk.SetThemeIcon("user-trash", themed);
    tk.SetThemeIcon("user-trash-full", missing);

    struct Case {
        const char* name;
        std::string fallback_file;
        int width;  // 0: no image
    };
    const Case cases[] = {
        {"user-trash", fallback, 3},
        {"user-trash", missing, 3},
        {"user-trash-full", fallback, 5},  // the theme names a file that does not load
        {"user-trash-full", missing, 0},
        {"user", fallback, 5},  // no part of a name the theme has
        {"kelvary-unknown", fallback, 5},
        {"kelvary-unknown", missing, 0},
        {"kelvary-unknown", home.path(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " with fallback " + c.fallback_file);
        ASSERT_TRUE(tk.CreateImage(7, 9, 9));
        EXPECT_EQ(tk.LoadThemeIcon(7, c.name, c.fallback_file), c.width != 0);
        EXPECT_EQ(tk.ImageExists(7), c.width != 0);
        EXPECT_EQ(tk.ImageWidth(7), c.width);
    }

    // Stored as LoadImageFile stores it: straight alpha, no darkened edges.
    ASSERT_TRUE(tk.LoadThemeIcon(602, "user-trash", fallback));
    EXPECT_EQ(tk.ImagePixel(602, 1, 0), 0x40FF8000u);
    EXPECT_EQ(tk.FindImage(602)->format(), QImage::Format_ARGB32);
}

TEST_F(HeadlessImages, DrawingAtTheSourcesOwnSizeOnATransparentImageCopiesItExactly) {
    ASSERT_TRUE(tk.LoadImageFile(602, WritePicture()));
    ASSERT_TRUE(tk.CreateImage(0, 5, 4));
    tk.DrawImageScaled(0, 602, {2, 1, 3, 2});
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(tk.ImagePixel(0, x + 2, y + 1), tk.ImagePixel(602, x, y)) << x << "," << y;
        }
    }
    EXPECT_EQ(tk.ImagePixel(0, 1, 1), 0u);
    EXPECT_EQ(tk.ImagePixel(0, 2, 0), 0u);
}

TEST_F(HeadlessImages, ScaledDrawingFillsJustTheRectangleAndClipsAtTheEdges) {
    ASSERT_TRUE(tk.CreateImage(602, 2, 2));
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 2; ++x) tk.SetImagePixel(602, x, y, 0xFFFF0000);
    }
    ASSERT_TRUE(tk.CreateImage(0, 8, 8));
    tk.DrawImageScaled(0, 602, {2, 2, 4, 4});
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            const bool inside = x >= 2 && x < 6 && y >= 2 && y < 6;
            EXPECT_EQ(tk.ImagePixel(0, x, y), inside ? 0xFFFF0000u : 0u) << x << "," << y;
        }
    }

    ASSERT_TRUE(tk.CreateImage(1, 4, 4));
    tk.DrawImageScaled(1, 602, {-3, -3, 6, 6});
    EXPECT_EQ(tk.ImagePixel(1, 2, 2), 0xFFFF0000u);
    EXPECT_EQ(tk.ImagePixel(1, 3, 3), 0u);
}

TEST_F(HeadlessImages, ScalingKeepsStraightAlphaAndSmoothsBetweenPixels) {
    ASSERT_TRUE(tk.CreateImage(602, 4, 4));
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) tk.SetImagePixel(602, x, y, 0x800000FF);
    }
    ASSERT_TRUE(tk.CreateImage(0, 2, 2));
    tk.DrawImageScaled(0, 602, {0, 0, 2, 2});
    EXPECT_EQ(tk.ImagePixel(0, 1, 1), 0x800000FFu);

    ASSERT_TRUE(tk.CreateImage(603, 2, 1));
    tk.SetImagePixel(603, 0, 0, 0xFF000000);
    tk.SetImagePixel(603, 1, 0, 0xFFFFFFFF);
    ASSERT_TRUE(tk.CreateImage(1, 8, 1));
    tk.DrawImageScaled(1, 603, {0, 0, 8, 1});
    EXPECT_EQ(Red(tk.ImagePixel(1, 0, 0)), 0);
    EXPECT_EQ(Red(tk.ImagePixel(1, 7, 0)), 255);
    // Smooth scaling blends where the two source pixels meet; a nearest-pixel scale would not.
    const int middle = Red(tk.ImagePixel(1, 4, 0));
    EXPECT_GT(middle, 10);
    EXPECT_LT(middle, 245);
}

TEST_F(HeadlessImages, DrawingBlendsOverWhatIsThereAtFullOpacity) {
    ASSERT_TRUE(tk.CreateImage(602, 1, 1));
    tk.SetImagePixel(602, 0, 0, 0x800000FF);
    ASSERT_TRUE(tk.CreateImage(0, 1, 1));
    tk.SetImagePixel(0, 0, 0, 0xFFFFFFFF);
    tk.DrawImageScaled(0, 602, {0, 0, 1, 1});
    const std::uint32_t pixel = tk.ImagePixel(0, 0, 0);
    EXPECT_EQ(pixel >> 24, 0xFFu);
    EXPECT_EQ(pixel & 0xFF, 0xFFu);
    EXPECT_LE(std::abs(Red(pixel) - 127), 1);

    tk.DrawImageScaled(0, 99, {0, 0, 1, 1});
    tk.DrawImageScaled(98, 602, {0, 0, 1, 1});
    EXPECT_EQ(tk.ImagePixel(0, 0, 0), pixel);
}

}  // namespace
}  // namespace kelvary::testing
