#pragma once
// The desktop icon theme's full-colour pictures, as the Toolkit's images take them. Needs a
// QGuiApplication: Qt's icon lookup asks the platform for the theme and its folders.

#include <QIcon>
#include <QImage>
#include <QString>
#include <string_view>

namespace kelvary {

// Once at start-up: Adwaita becomes the fallback theme, and a platform that names no theme or no
// icon folders of its own (Qt's offscreen and other minimal platforms) gets the freedesktop ones.
// A theme the desktop chose stays the theme.
void PrepareIconTheme();

// The program's window icon: the theme's user-trash, else the bundled one. Given at the first
// window that shows it (a titled window or a box), not at start-up: Qt reads an icon's files at
// every window it makes, the invisible and the untitled ones too, and it asks every image format
// plugin in turn to read them, loading them all.
void EnsureApplicationWindowIcon();

// The theme's icon `name`, else the picture file `fallback`, which is read only then: an SVG file
// is parsed as soon as an icon is made of it.
QIcon ThemeIconOr(const QString& name, const QString& fallback);

inline constexpr int kScalableIconSize = 256;

// The theme's picture `name` (never a stand-in Qt finds by shortening the name) at the largest
// pixel size the theme has; a scalable picture is drawn at kScalableIconSize. Null when the theme
// has no picture of that name.
QImage ThemeIconPicture(std::string_view name);

}  // namespace kelvary
