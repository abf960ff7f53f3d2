#pragma once
// The can's pictures: ten styles, each an empty and a full picture. Style 0 is the desktop's own
// trash pair from the icon theme, fetched at each use; styles 1 to 8 are Kelvary's pictures from
// the resource folder and style 9 the user's own pair in the preferences folder. The eighteen
// files are decoded once, at start-up, into images 602 to 619: a picture changed on disk shows
// from the next start.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/app.h"
#include "core/ids.h"

namespace kelvary {

inline constexpr int kSystemStyle = 0;
inline constexpr int kCustomStyle = 9;
inline constexpr int kStyleCount = 10;
// The only size a custom picture may have.
inline constexpr int kCustomPictureSide = 256;

// DeskTrashIconSize → pixels. Index 4 is the smallest: the order is not by size.
inline constexpr std::array<std::uint16_t, 5> kCanPixelSizes = {96, 128, 160, 192, 64};
inline constexpr int kSmallestSizeIndex = 4;

// Where a style's item-count badge goes on its picture and how it is set: centred across the can
// and moved by `x`, its top `y` pixels below the can's middle (`y_large` from size index 2 up).
struct BadgeFacts {
    bool shown = true;  // a style whose picture has no room for it shows none
    int x = 0;
    int y = -6;
    int y_large = -6;
    bool narrow = false;  // set a point smaller, for a narrow can
};

struct CanStyle {
    std::string_view name;        // as the preferences list it
    std::string_view empty_file;  // in the resource folder; the custom pair is elsewhere
    std::string_view full_file;
    BadgeFacts badge;
};

inline constexpr std::array<CanStyle, kStyleCount> kCanStyles = {{
    {"System Trash", "", "", {}},
    {"Alley Trash", "alt_trash_empty.png", "alt_trash_full.png", {.x = -8}},
    {"Classic Mesh", "alt_trash1_empty.png", "alt_trash1_full.png", {}},
    {"Glass Bin", "alt_trash2_empty.png", "alt_trash2_full.png", {.shown = false}},
    {"Modern Trash", "alt_trash3_empty.png", "alt_trash3_full.png", {}},
    {"Wooden Trash", "wood_empty.png", "wood_full.png", {}},
    {"Mafia Barrel", "legs_empty.png", "legs_full.png", {.y = 14, .y_large = 22, .narrow = true}},
    {"Outdoor Trash", "garb1_empty.png", "garb1_full.png", {.narrow = true}},
    {"Pixel Trash", "pixel_trash_empty.png", "pixel_trash_full.png", {}},
    {"Custom Trash", "", "", {}},
}};

// The icon-theme names of the desktop's own pair, and Kelvary's bundled stand-ins for a theme
// that has neither.
inline constexpr std::string_view kSystemEmptyIcon = "user-trash";
inline constexpr std::string_view kSystemFullIcon = "user-trash-full";
inline constexpr std::string_view kBundledSystemEmptyFile = "system_trash_empty.png";
inline constexpr std::string_view kBundledSystemFullFile = "system_trash_full.png";

// The image of a style's empty or full picture: the catalogue's numbers, and style 0's pair.
constexpr int StyleImage(int style, bool full) {
    return SystemEmptyImage + 2 * style + (full ? 1 : 0);
}

// The user's own picture of style 9, in the preferences folder of `home` (ending with "/"):
// the folder, the file's name and its path.
std::string CustomPictureFolder(const std::string& home);
std::string_view CustomPictureName(bool full);
std::string CustomPicturePath(const std::string& home, bool full);

// Reads the user's pair again into images 618 and 619, so a pair fixed since start-up counts.
void LoadCustomPictures(App& app);

// Why the user's pair as loaded cannot be the can (each picture missing, unreadable or not
// 256 x 256 pixels, in words); empty when both pictures can.
std::string CustomPicturesProblem(App& app);

// The style the can shows: the chosen one, or style 0 while the chosen custom pair cannot be
// used (the choice itself is kept).
int CanStyleShown(App& app);

// Decodes the picture file into image `slot` at its pixel size (a size the file declares in
// points or inches does not matter), straight alpha kept. On any failure no image is made.
void LoadIconImage(Toolkit& tk, int slot, const std::string& path);

// Images 602 to 619 in ascending order, from the resource folder and the preferences folder.
// A missing or unreadable file leaves its number empty and says nothing.
void LoadIconCatalogue(App& app);

// The desktop's own trash picture into image 600 (empty) or 601 (full): the icon theme's,
// else Kelvary's bundled one. False when neither loads.
bool LoadSystemTrashPicture(App& app, bool full);

}  // namespace kelvary
