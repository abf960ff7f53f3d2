#include "toolkit/qt/theme_icon.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QPixmap>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <algorithm>

namespace kelvary {

namespace {

// Where the freedesktop icon theme rules look: ~/.icons, then $XDG_DATA_HOME/icons and each of
// $XDG_DATA_DIRS/icons.
QStringList FreedesktopIconFolders() {
    QStringList folders;
    const QString home_icons = QDir::homePath() + QStringLiteral("/.icons");
    if (QDir(home_icons).exists()) folders.push_back(home_icons);
    folders += QStandardPaths::locateAll(QStandardPaths::GenericDataLocation,
                                         QStringLiteral("icons"), QStandardPaths::LocateDirectory);
    return folders;
}

bool NamesAFolderOnDisk(const QStringList& paths) {
    return std::any_of(paths.begin(), paths.end(),
                       [](const QString& p) { return !p.startsWith(QLatin1Char(':')); });
}

}  // namespace

void PrepareIconTheme() {
    QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
    if (!NamesAFolderOnDisk(QIcon::themeSearchPaths())) {
        QIcon::setThemeSearchPaths(QIcon::themeSearchPaths() + FreedesktopIconFolders());
    }
    // Qt looks nothing up without a theme, not even in the fallback; hicolor is the theme the
    // freedesktop rules use when the desktop names none.
    if (QIcon::themeName().isEmpty()) QIcon::setThemeName(QStringLiteral("hicolor"));
}

void EnsureApplicationWindowIcon() {
    if (!QApplication::windowIcon().isNull()) return;
    QApplication::setWindowIcon(ThemeIconOr(QStringLiteral("user-trash"),
                                            QStringLiteral(":/kelvary/icons/user-trash.svg")));
}

QIcon ThemeIconOr(const QString& name, const QString& fallback) {
    return QIcon::hasThemeIcon(name) ? QIcon::fromTheme(name) : QIcon(fallback);
}

QImage ThemeIconPicture(std::string_view name) {
    const QString wanted = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    const QIcon icon = QIcon::fromTheme(wanted);
    // Missing, Qt tries the name cut at its last dash: user-trash-full would come back as the
    // empty can's user-trash, which would tell the user the Trash is empty when it is not.
    if (icon.isNull() || icon.name() != wanted) return {};

    int size = 0;
    for (const QSize& s : icon.availableSizes()) size = std::max({size, s.width(), s.height()});
    // A scalable picture reports its nominal size (often 48) but draws sharply at any size.
    const QSize scalable(kScalableIconSize, kScalableIconSize);
    if (size < kScalableIconSize && (size == 0 || icon.actualSize(scalable) == scalable)) {
        size = kScalableIconSize;
    }
    // At device-pixel ratio 1 the image has exactly the pixels asked for, whatever the screens'.
    return icon.pixmap(QSize(size, size), 1.0).toImage();
}

}  // namespace kelvary
