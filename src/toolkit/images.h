#pragma once
// The Toolkit's numbered images, the same for every backend: QImage in Format_ARGB32, whose
// pixels are 0xAARRGGBB with straight alpha, exactly the Toolkit's own pixel form. Decoding and
// scaling need no QGuiApplication.

#include <QByteArray>
#include <QImage>
#include <cstdint>
#include <map>
#include <string>

#include "toolkit/toolkit.h"

namespace kelvary {

class ImageStore {
public:
    // 32 bits per pixel, fully transparent; replaces image n. No image for a size of 0 or less.
    bool Create(int n, int width, int height);
    // The pixels as stored in the file, at its pixel dimensions; no image on any failure. A PNG
    // is checked whole (every chunk there with its checksum, its header readable) and kept as
    // its bytes, decoded only when its pixels are first asked for: a catalogue of pictures of
    // which a session shows one or two costs neither the time nor the memory of the rest.
    bool Load(int n, const std::string& path);
    // A picture decoded elsewhere (an icon theme's), held in the same pixel form; replaces image
    // n, and no image when it is null.
    bool Adopt(int n, QImage image);
    bool Exists(int n) const { return images_.contains(n) || packed_.contains(n); }
    int Width(int n) const;
    int Height(int n) const;
    void Free(int n);
    void Clear();
    // Draws image src scaled into the rectangle of image dst at full opacity.
    void DrawScaled(int dst, int src, Rect into);
    // 0 outside the image.
    std::uint32_t Pixel(int n, int x, int y) const;
    void SetPixel(int n, int x, int y, std::uint32_t argb);

    // Decodes a picture loaded but not yet decoded. A PNG whose data turns out undecodable is then
    // no image.
    const QImage* Find(int n) const;

private:
    // A PNG file's bytes and its pixel size, as Load kept it.
    struct Packed {
        QByteArray bytes;
        int width = 0;
        int height = 0;
    };
    QImage* Unpacked(int n) const;

    mutable std::map<int, QImage> images_;
    mutable std::map<int, Packed> packed_;
};

}  // namespace kelvary
