// Images of the headless Toolkit: the shared image store, which both backends use.

#include "toolkit/headless/headless_toolkit.h"

namespace kelvary {

bool HeadlessToolkit::CreateImage(int n, int width, int height) {
    return images_.Create(n, width, height);
}

bool HeadlessToolkit::LoadImageFile(int n, const std::string& path) {
    return images_.Load(n, path);
}

bool HeadlessToolkit::LoadThemeIcon(int n, std::string_view name,
                                    const std::string& fallback_file) {
    // As on the desktop: a theme picture that does not load counts as none.
    auto it = theme_icons_.find(name);
    if (it != theme_icons_.end() && images_.Load(n, it->second)) return true;
    return images_.Load(n, fallback_file);
}

bool HeadlessToolkit::ImageExists(int n) const {
    return images_.Exists(n);
}

int HeadlessToolkit::ImageWidth(int n) const {
    return images_.Width(n);
}

int HeadlessToolkit::ImageHeight(int n) const {
    return images_.Height(n);
}

void HeadlessToolkit::FreeImage(int n) {
    images_.Free(n);
}

const QImage* HeadlessToolkit::FindImage(int n) const {
    return images_.Find(n);
}

void HeadlessToolkit::DrawImageScaled(int dst, int src, Rect into) {
    images_.DrawScaled(dst, src, into);
}

std::uint32_t HeadlessToolkit::ImagePixel(int n, int x, int y) const {
    return images_.Pixel(n, x, y);
}

void HeadlessToolkit::SetImagePixel(int n, int x, int y, std::uint32_t argb) {
    images_.SetPixel(n, x, y, argb);
}

}  // namespace kelvary
