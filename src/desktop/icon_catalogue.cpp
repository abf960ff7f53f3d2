#include "desktop/icon_catalogue.h"

#include "core/ids.h"

namespace kelvary {

std::string CustomPicturePath(const std::string& home, bool full) {
    return home + (full ? "Library/Preferences/custom_trash2.png"
                        : "Library/Preferences/custom_trash1.png");
}

void LoadIconImage(Toolkit& tk, int slot, const std::string& path) {
    if (!tk.LoadImageFile(slot, path)) return;
    // A picture of no pixels is no picture.
    if (tk.ImageWidth(slot) <= 0 || tk.ImageHeight(slot) <= 0) tk.FreeImage(slot);
}

void LoadIconCatalogue(App& app) {
    const std::string& resources = app.state.ResourceFolder;
    for (int image = FirstCatalogueImage; image <= LastCatalogueImage; ++image) {
        const int style = (image - 600) / 2;
        const bool full = (image % 2) == 1;
        const CanStyle& entry = kCanStyles[static_cast<std::size_t>(style)];
        const std::string path =
            style == kCustomStyle
                ? CustomPicturePath(app.tk.paths().home, full)
                : resources + std::string(full ? entry.full_file : entry.empty_file);
        LoadIconImage(app.tk, image, path);
    }
}

bool LoadSystemTrashPicture(App& app, bool full) {
    const std::string bundled =
        app.state.ResourceFolder +
        std::string(full ? kBundledSystemFullFile : kBundledSystemEmptyFile);
    return app.tk.LoadThemeIcon(StyleImage(kSystemStyle, full),
                                full ? kSystemFullIcon : kSystemEmptyIcon, bundled);
}

}  // namespace kelvary
