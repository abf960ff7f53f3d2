/*
 * Loads the can's pictures into numbered images and decides whether the user's own pair can be
 * shown. The image number encodes style and fullness, so loading and checking both find a picture
 * through the same arithmetic. CanStyleShown relies on CustomPicturesProblem, which judges the
 * images as loaded; after the user's files change, LoadCustomPictures has to run before the new
 * dimensions count.
 */
#include "desktop/icon_catalogue.h"

#include <cstdint>
#include <string>

#include "core/ids.h"
#include "toolkit/files.h"

namespace kelvary {

namespace {

constexpr char kCustomPictureFolder[] = "Library/Preferences/";

// One picture of the pair: empty when it can be the can.
std::string CustomPictureProblem(App& app, bool full) {
    Toolkit& tk = app.tk;
    const std::string name(CustomPictureName(full));
    // The file's presence is read from disk now, while the dimensions below come from the image
    // loaded earlier. A file deleted since loading is therefore reported missing even though its
    // image still exists.
    const std::int64_t size = FileSize(CustomPicturePath(app.tk.paths().home, full));
    if (size == kFileMissing) return name + " is missing.";
    const int image = StyleImage(kCustomStyle, full);
    if (size == kFileIsDirectory || !tk.ImageExists(image)) {
        return name + " cannot be read as a PNG picture.";
    }
    const int width = tk.ImageWidth(image);
    const int height = tk.ImageHeight(image);
    if (width != kCustomPictureSide || height != kCustomPictureSide) {
        return name + " is " + std::to_string(width) + " \u00d7 " + std::to_string(height) +
               " pixels.";
    }
    return {};
}

}  // namespace

std::string_view CustomPictureName(bool full) {
    return full ? "custom_trash2.png" : "custom_trash1.png";
}

std::string CustomPictureFolder(const std::string& home) {
    return home + kCustomPictureFolder;
}

std::string CustomPicturePath(const std::string& home, bool full) {
    return CustomPictureFolder(home) + std::string(CustomPictureName(full));
}

void LoadIconImage(Toolkit& tk, int slot, const std::string& path) {
    if (!tk.LoadImageFile(slot, path)) return;
    // A picture of no pixels is no picture.
    if (tk.ImageWidth(slot) <= 0 || tk.ImageHeight(slot) <= 0) tk.FreeImage(slot);
}

void LoadIconCatalogue(App& app) {
    const std::string& resources = app.state.ResourceFolder;
    for (int image = FirstCatalogueImage; image <= LastCatalogueImage; ++image) {
        // With style 0's pair at 600 and 601, image 602 gives (602 - 600) / 2 = 1 and is even, so
        // style 1's empty picture; 619 gives 9 and is odd, so the custom full one.
        const int style = (image - SystemEmptyImage) / 2;
        const bool full = (image % 2) == 1;
        const CanStyle& entry = kCanStyles[static_cast<std::size_t>(style)];
        const std::string path =
            style == kCustomStyle
                ? CustomPicturePath(app.tk.paths().home, full)
                : resources + std::string(full ? entry.full_file : entry.empty_file);
        LoadIconImage(app.tk, image, path);
    }
}

void LoadCustomPictures(App& app) {
    for (bool full : {false, true}) {
        const int image = StyleImage(kCustomStyle, full);
        // Freed first, because LoadIconImage returns early when the file does not load and the old
        // picture would otherwise stay in use.
        if (app.tk.ImageExists(image)) app.tk.FreeImage(image);
        LoadIconImage(app.tk, image, CustomPicturePath(app.tk.paths().home, full));
    }
}

std::string CustomPicturesProblem(App& app) {
    std::string problem = CustomPictureProblem(app, false);
    const std::string full = CustomPictureProblem(app, true);
    // The space is added only when both pictures have a problem, so a single sentence stands
    // without padding and no problem gives an empty text.
    if (!problem.empty() && !full.empty()) problem += " ";
    return problem + full;
}

int CanStyleShown(App& app) {
    const int style = app.state.DeskTrashIconStyle;
    // Checked on each call and never written back to the state, so the custom pair shows again
    // once it passes.
    if (style == kCustomStyle && !CustomPicturesProblem(app).empty()) return kSystemStyle;
    return style;
}

bool LoadSystemTrashPicture(App& app, bool full) {
    const std::string bundled =
        app.state.ResourceFolder +
        std::string(full ? kBundledSystemFullFile : kBundledSystemEmptyFile);
    return app.tk.LoadThemeIcon(StyleImage(kSystemStyle, full),
                                full ? kSystemFullIcon : kSystemEmptyIcon, bundled);
}

}  // namespace kelvary
