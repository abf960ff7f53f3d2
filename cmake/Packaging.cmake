# The Debian package: `cpack -G DEB` in a configured build (scripts/package.sh does it all) makes
# kelvary_<version>_<arch>.deb of what `cmake --install` puts in place, plus the copyright and
# changelog a Debian package carries in /usr/share/doc/kelvary/. Libraries come from
# dpkg-shlibdeps, which reads Kelvary's modules in /usr/lib/<triplet>/kelvary/ as well as the
# programs (libcurl, Qt Multimedia, libcanberra, libsndfile are theirs); the packages the program
# reads or loads at run time without linking to them are named here.

set(KELVARY_PACKAGE_MAINTAINER "Kelvary developers <packages@kelvary.example>"
    CACHE STRING "The Debian package's maintainer: \"Name <address>\"")

# /usr/share/doc/kelvary: the machine-readable copyright file and a Debian changelog, compressed
# as policy asks (gzip -n: no name or time stamp, so the same sources give the same bytes).
set(kelvary_doc ${CMAKE_BINARY_DIR}/share/doc/kelvary)
string(TIMESTAMP KELVARY_YEAR "%Y" UTC)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/copyright.in ${kelvary_doc}/copyright @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${kelvary_doc}/changelog @ONLY)
find_program(KELVARY_GZIP gzip REQUIRED)
add_custom_command(
  OUTPUT ${kelvary_doc}/changelog.gz
  COMMAND ${KELVARY_GZIP} -9 -n -f -k ${kelvary_doc}/changelog
  DEPENDS ${kelvary_doc}/changelog
  COMMENT "Compressing the package's changelog"
  VERBATIM)
add_custom_target(kelvary_package_docs ALL DEPENDS ${kelvary_doc}/changelog.gz)
install(FILES ${kelvary_doc}/copyright ${kelvary_doc}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kelvary)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelvary)
set(CPACK_PACKAGE_VENDOR "Kelvary developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${KELVARY_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_HOMEPAGE_URL ${KELVARY_WEB_BASE})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop Trash companion in the status area")
set(CPACK_PACKAGE_DESCRIPTION [=[Kelvary sits in the desktop's status area (the tray) and looks after the
freedesktop.org Trash that file managers, gio and trash-cli share. Its menu
empties the Trash, opens it in the file manager and empties it on a timer.
.
A floating trash can on the desktop shows whether the Trash is empty or full,
in ten styles and five sizes, and takes files dropped on it. Three global
hot keys empty the Trash, open it and show or hide the can.
.
The kelvary-trash command trashes, lists, counts, restores and empties from a
shell.]=])
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian/strip-comments.cmake)
# Beyond the libraries it links: the Qt platform plugins (X11 and the rest), the SVG image and
# icon plugins, the icon theme with the Trash pictures of style 0, the sound theme, the font with
# the Play button's glyph, and the sound server backend of the event sounds.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-qpa-plugins, libqt6svg6, adwaita-icon-theme, sound-theme-freedesktop, fonts-symbola, libcanberra-pulse")
# Desktops whose tray is an extension of their shell.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gnome-shell-extension-appindicator")
# Installed files are world-readable whatever the builder's umask.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
