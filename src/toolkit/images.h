#pragma once
// The Toolkit's numbered images, the same for every backend: QImage in Format_ARGB32, whose
// pixels are 0xAARRGGBB with straight alpha, exactly the Toolkit's own pixel form. Decoding and
// scaling need no QGuiApplication.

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
    // The pixels as stored in the file, at its pixel dimensions; no image on any failure.
    bool Load(int n, const std::string& path);
    // A picture decoded elsewhere (an icon theme's), held in the same pixel form; replaces image
    // n, and no image when it is null.
    bool Adopt(int n, QImage image);
    bool Exists(int n) const { return images_.contains(n); }
    int Width(int n) const;
    int Height(int n) const;
    void Free(int n) { images_.erase(n); }
    void Clear() { images_.clear(); }
    // Draws image src scaled into the rectangle of image dst at full opacity.
    void DrawScaled(int dst, int src, Rect into);
    // 0 outside the image.
    std::uint32_t Pixel(int n, int x, int y) const;
    void SetPixel(int n, int x, int y, std::uint32_t argb);

    const QImage* Find(int n) const;

private:
    std::map<int, QImage> images_;
};

}  // namespace kelvary
