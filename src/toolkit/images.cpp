#include "toolkit/images.h"

#include <QByteArray>
#include <QFile>
#include <QImageReader>
#include <QString>
#include <algorithm>
#include <cmath>
#include <utility>

namespace kelvary {

namespace {

// Source over destination with both in straight alpha. Where the destination is transparent the
// source comes through unchanged, so drawing a picture on a fresh image keeps its pixels exactly.
QRgb SourceOver(QRgb source, QRgb destination) {
    const int sa = qAlpha(source);
    if (sa == 255) return source;
    if (sa == 0) return destination;
    const int da = qAlpha(destination);
    const double s = sa / 255.0;
    const double d = da / 255.0 * (1.0 - s);
    const double a = s + d;
    auto channel = [&](int sc, int dc) {
        return static_cast<int>(std::lround((sc * s + dc * d) / a));
    };
    return qRgba(
        channel(qRed(source), qRed(destination)), channel(qGreen(source), qGreen(destination)),
        channel(qBlue(source), qBlue(destination)), static_cast<int>(std::lround(a * 255)));
}

}  // namespace

bool ImageStore::Create(int n, int width, int height) {
    images_.erase(n);
    if (width <= 0 || height <= 0) return false;
    QImage image(width, height, QImage::Format_ARGB32);
    if (image.isNull()) return false;
    image.fill(0);
    images_[n] = std::move(image);
    return true;
}

bool ImageStore::Load(int n, const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        images_.erase(n);
        return false;
    }
    // Every picture Kelvary ships, and every custom one it accepts, is a PNG, which Qt decodes
    // itself. Named, it is read without asking every image format plugin whether it knows the
    // file, which would load them all (GIF, ICO, JPEG, SVG) into a session that shows none.
    // Anything else is still read in whatever format Qt can find for it.
    static constexpr char kPngSignature[] = "\x89PNG\r\n\x1a\n";
    const bool png = file.peek(8) == QByteArray(kPngSignature, 8);
    QImageReader reader(&file, png ? QByteArrayLiteral("png") : QByteArray());
    reader.setAutoDetectImageFormat(!png);
    // The pixels as stored: no orientation applied, and a resolution or physical size in the file
    // does not change the dimensions.
    reader.setAutoTransform(false);
    return Adopt(n, reader.read());
}

bool ImageStore::Adopt(int n, QImage image) {
    images_.erase(n);
    if (image.isNull()) return false;
    // Converting from the decoder's straight-alpha formats keeps the colour of partly transparent
    // pixels; a premultiplied round trip would darken their edges.
    if (image.format() != QImage::Format_ARGB32) image.convertTo(QImage::Format_ARGB32);
    if (image.isNull()) return false;
    images_[n] = std::move(image);
    return true;
}

int ImageStore::Width(int n) const {
    const QImage* image = Find(n);
    return image ? image->width() : 0;
}

int ImageStore::Height(int n) const {
    const QImage* image = Find(n);
    return image ? image->height() : 0;
}

const QImage* ImageStore::Find(int n) const {
    auto it = images_.find(n);
    return it == images_.end() ? nullptr : &it->second;
}

void ImageStore::DrawScaled(int dst, int src, Rect into) {
    auto dst_it = images_.find(dst);
    const QImage* source_image = Find(src);
    if (dst_it == images_.end() || !source_image || into.width <= 0 || into.height <= 0) return;

    // Qt filters in premultiplied alpha, so transparent pixels lend no colour to their
    // neighbours; at the source's own size the pixels are taken as they are.
    QImage scaled = *source_image;
    if (scaled.width() != into.width || scaled.height() != into.height) {
        scaled =
            scaled.scaled(into.width, into.height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    if (scaled.format() != QImage::Format_ARGB32) scaled.convertTo(QImage::Format_ARGB32);

    QImage& target = dst_it->second;
    const int x0 = std::max(0, into.x);
    const int y0 = std::max(0, into.y);
    const int x1 = std::min(target.width(), into.x + into.width);
    const int y1 = std::min(target.height(), into.y + into.height);
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            target.setPixel(x, y,
                            SourceOver(scaled.pixel(x - into.x, y - into.y), target.pixel(x, y)));
        }
    }
}

std::uint32_t ImageStore::Pixel(int n, int x, int y) const {
    const QImage* image = Find(n);
    if (!image || !image->valid(x, y)) return 0;
    return image->pixel(x, y);
}

void ImageStore::SetPixel(int n, int x, int y, std::uint32_t argb) {
    auto it = images_.find(n);
    if (it == images_.end() || !it->second.valid(x, y)) return;
    it->second.setPixel(x, y, argb);
}

}  // namespace kelvary
