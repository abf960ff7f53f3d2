// The sixteen can pictures of styles 1 to 8, and style 0's own pair for a desktop whose icon theme
// has none, as the build leaves them in the resource folder: each present under the name the
// program looks for, 256 x 256 with alpha, a picture floating on a
// transparent canvas with nothing cut off at the edges, and a full can that is not its empty one.
#include <gtest/gtest.h>

#include <QImage>
#include <QString>
#include <algorithm>
#include <string>

namespace {

struct Style {
    int number;
    const char* stem;  // files <stem>_empty.png and <stem>_full.png
};

constexpr Style kStyles[] = {
    {1, "alt_trash"}, {2, "alt_trash1"}, {3, "alt_trash2"},  {4, "alt_trash3"},   {5, "wood"},
    {6, "legs"},      {7, "garb1"},      {8, "pixel_trash"}, {0, "system_trash"},
};

QImage Load(const std::string& name) {
    return QImage(QString::fromStdString(std::string(KELVARY_SHARE_DIR) + name));
}

// The share of the canvas covered at least `alpha`: the can itself, not only a faint shadow.
double CoveredShare(const QImage& img, int alpha) {
    int covered = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(img.pixel(x, y)) >= alpha) ++covered;
    return static_cast<double>(covered) / (img.width() * img.height());
}

// The most opaque pixel on the outer two rows and columns: 0 when nothing reaches the edge.
int EdgeAlpha(const QImage& img) {
    int most = 0;
    const int w = img.width(), h = img.height();
    for (int i = 0; i < w; ++i)
        for (int d = 0; d < 2; ++d) {
            most = std::max({most, qAlpha(img.pixel(i, d)), qAlpha(img.pixel(i, h - 1 - d))});
            most = std::max({most, qAlpha(img.pixel(d, i)), qAlpha(img.pixel(w - 1 - d, i))});
        }
    return most;
}

TEST(CanPictures, EachIsA256SquareCanOnATransparentCanvas) {
    for (const Style& s : kStyles) {
        for (const char* state : {"_empty.png", "_full.png"}) {
            const std::string name = std::string(s.stem) + state;
            SCOPED_TRACE("style " + std::to_string(s.number) + ": " + name);
            const QImage img = Load(name).convertToFormat(QImage::Format_ARGB32);
            ASSERT_FALSE(img.isNull()) << "missing or unreadable in " << KELVARY_SHARE_DIR;
            EXPECT_EQ(img.width(), 256);
            EXPECT_EQ(img.height(), 256);
            EXPECT_TRUE(Load(name).hasAlphaChannel());
            EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0);
            EXPECT_EQ(EdgeAlpha(img), 0) << "the picture touches the edge: something is cut off";
            // Mostly solid, and opaque in its frame: even the glass bin is no faint ghost of one,
            // which matters where the desktop has no compositor and half-transparent means dark.
            EXPECT_GT(CoveredShare(img, 128), 0.2) << "too little of the can is solid";
            EXPECT_GT(CoveredShare(img, 255), 0.03) << "no opaque part to the can";
        }
    }
}

TEST(CanPictures, FullDiffersVisiblyFromEmpty) {
    for (const Style& s : kStyles) {
        SCOPED_TRACE("style " + std::to_string(s.number));
        const QImage empty =
            Load(std::string(s.stem) + "_empty.png").convertToFormat(QImage::Format_ARGB32);
        const QImage full =
            Load(std::string(s.stem) + "_full.png").convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(empty.isNull());
        ASSERT_FALSE(full.isNull());
        ASSERT_EQ(empty.size(), full.size());
        int changed = 0;
        for (int y = 0; y < empty.height(); ++y)
            for (int x = 0; x < empty.width(); ++x)
                if (empty.pixel(x, y) != full.pixel(x, y)) ++changed;
        // A few stray pixels would not tell a person the Trash has something in it.
        EXPECT_GT(changed, empty.width() * empty.height() / 20);
    }
}

// The glass bin's wall is pale and half transparent. Stored premultiplied, or drawn over black,
// the wall would come out grey: the program would then show a dirty glass on every desktop.
TEST(CanPictures, HalfTransparentPixelsKeepTheirColour) {
    const QImage glass = Load("alt_trash2_empty.png").convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(glass.isNull());
    int seen = 0;
    for (int y = 120; y < 200; ++y)
        for (int x = 100; x < 156; ++x) {
            const QRgb p = glass.pixel(x, y);
            if (qAlpha(p) < 64 || qAlpha(p) > 192) continue;
            ++seen;
            EXPECT_GT(qGray(p), 200) << "at " << x << "," << y << " alpha " << qAlpha(p);
            if (qGray(p) <= 200) return;
        }
    EXPECT_GT(seen, 1000) << "the glass wall is no longer half transparent";
}

}  // namespace
