#include "toolkit/images.h"

#include <zlib.h>

#include <QBuffer>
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

constexpr qint64 kPngSignatureSize = 8;

QByteArray PngSignature() {
    return QByteArray("\x89PNG\r\n\x1a\n", kPngSignatureSize);
}

std::uint32_t BigEndian32(const QByteArray& bytes, qsizetype at) {
    const auto byte = [&](qsizetype i) { return std::uint32_t(std::uint8_t(bytes[at + i])); };
    return byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
}

// Every chunk of a PNG present, each with the checksum its bytes give, up to the end chunk at
// the end of the file: what a file cut short or damaged on its way fails, without inflating a
// pixel.
bool WholePng(const QByteArray& bytes) {
    qsizetype at = kPngSignatureSize;
    while (bytes.size() - at >= 12) {
        const std::uint32_t length = BigEndian32(bytes, at);
        if (length > std::uint32_t(bytes.size() - at - 12)) return false;
        const auto* type_and_data = reinterpret_cast<const Bytef*>(bytes.constData() + at + 4);
        const uLong checksum = crc32(crc32(0L, Z_NULL, 0), type_and_data, uInt(length) + 4);
        if (checksum != BigEndian32(bytes, at + 8 + qsizetype(length))) return false;
        const bool end = bytes.mid(at + 4, 4) == "IEND";
        at += 12 + qsizetype(length);
        if (end) return at == bytes.size();
    }
    return false;
}

// Qt's own PNG decoder, the pixels as stored: no orientation applied, and a resolution or
// physical size in the file does not change the dimensions.
void ReadAsStoredPng(QImageReader& reader) {
    reader.setAutoDetectImageFormat(false);
    reader.setAutoTransform(false);
}

}  // namespace

bool ImageStore::Create(int n, int width, int height) {
    Free(n);
    if (width <= 0 || height <= 0) return false;
    QImage image(width, height, QImage::Format_ARGB32);
    if (image.isNull()) return false;
    image.fill(0);
    images_[n] = std::move(image);
    return true;
}

bool ImageStore::Load(int n, const std::string& path) {
    Free(n);
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) return false;
    // Every picture Kelvary ships, and every custom one it accepts, is a PNG, which Qt decodes
    // itself. Named, it is read without asking every image format plugin whether it knows the
    // file, which would load them all (GIF, ICO, JPEG, SVG) into a session that shows none.
    // Anything else is still read at once in whatever format Qt can find for it.
    if (file.peek(kPngSignatureSize) != PngSignature()) {
        QImageReader reader(&file);
        reader.setAutoTransform(false);
        return Adopt(n, reader.read());
    }
    QByteArray bytes = file.readAll();
    if (!WholePng(bytes)) return false;
    // The size from the header chunk, which a PNG holds first: asking a QImageReader would scan
    // the image format plugins' folder, which nothing else at start-up needs.
    const qsizetype header = kPngSignatureSize;
    if (BigEndian32(bytes, header) != 13 || bytes.mid(header + 4, 4) != "IHDR") return false;
    const std::uint32_t width = BigEndian32(bytes, header + 8);
    const std::uint32_t height = BigEndian32(bytes, header + 12);
    // Qt's own limit for either side.
    constexpr std::uint32_t kLargestSide = 0x7FFFFFFF;
    if (width == 0 || height == 0 || width > kLargestSide || height > kLargestSide) return false;
    packed_[n] = Packed{std::move(bytes), int(width), int(height)};
    return true;
}

bool ImageStore::Adopt(int n, QImage image) {
    Free(n);
    if (image.isNull()) return false;
    // Converting from the decoder's straight-alpha formats keeps the colour of partly transparent
    // pixels; a premultiplied round trip would darken their edges.
    if (image.format() != QImage::Format_ARGB32) image.convertTo(QImage::Format_ARGB32);
    if (image.isNull()) return false;
    images_[n] = std::move(image);
    return true;
}

void ImageStore::Free(int n) {
    images_.erase(n);
    packed_.erase(n);
}

void ImageStore::Clear() {
    images_.clear();
    packed_.clear();
}

QImage* ImageStore::Unpacked(int n) const {
    if (auto it = images_.find(n); it != images_.end()) return &it->second;
    auto packed = packed_.find(n);
    if (packed == packed_.end()) return nullptr;
    QBuffer buffer(&packed->second.bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, QByteArrayLiteral("png"));
    ReadAsStoredPng(reader);
    QImage image = reader.read();
    packed_.erase(packed);
    if (image.format() != QImage::Format_ARGB32) image.convertTo(QImage::Format_ARGB32);
    if (image.isNull()) return nullptr;
    return &(images_[n] = std::move(image));
}

int ImageStore::Width(int n) const {
    if (auto packed = packed_.find(n); packed != packed_.end()) return packed->second.width;
    const QImage* image = Find(n);
    return image ? image->width() : 0;
}

int ImageStore::Height(int n) const {
    if (auto packed = packed_.find(n); packed != packed_.end()) return packed->second.height;
    const QImage* image = Find(n);
    return image ? image->height() : 0;
}

const QImage* ImageStore::Find(int n) const {
    return Unpacked(n);
}

void ImageStore::DrawScaled(int dst, int src, Rect into) {
    QImage* target_image = Unpacked(dst);
    const QImage* source_image = Find(src);
    if (!target_image || !source_image || into.width <= 0 || into.height <= 0) return;

    // Qt filters in premultiplied alpha, so transparent pixels lend no colour to their
    // neighbours; at the source's own size the pixels are taken as they are.
    QImage scaled = *source_image;
    if (scaled.width() != into.width || scaled.height() != into.height) {
        scaled =
            scaled.scaled(into.width, into.height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    if (scaled.format() != QImage::Format_ARGB32) scaled.convertTo(QImage::Format_ARGB32);

    QImage& target = *target_image;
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
    QImage* image = Unpacked(n);
    if (!image || !image->valid(x, y)) return;
    image->setPixel(x, y, argb);
}

}  // namespace kelvary
