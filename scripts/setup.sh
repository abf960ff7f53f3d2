#!/usr/bin/env bash
# Installs every Debian package Kelvary needs to build, run and test, and only what is missing.
# Later work adds package names to the lists below; nothing else needs to change.
set -euo pipefail

build_packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev qt6-svg-dev libqt6svg6
  libcurl4-openssl-dev libsndfile1-dev libcanberra-dev libcanberra-pulse
  libxcb1-dev libxcb-keysyms1-dev
  # the Debian package (scripts/package.sh): dpkg-shlibdeps and dpkg-buildflags, and the file
  # type probe CPack's dependency scan runs
  dpkg-dev file
  # the manuals' source format
  scdoc
)
runtime_packages=(
  adwaita-icon-theme sound-theme-freedesktop qt6-qpa-plugins libxcb-keysyms1
  # the Play button's ⏵, which DejaVu lacks
  fonts-symbola
)
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev
  # a second reader of the preferences file, beside python3's plistlib
  libplist-dev
  python3 clang-format clang-tidy
  xvfb openbox trayer xcompmgr xdotool imagemagick x11-utils x11-xkb-utils
  # a private X server with two screens apart (Xvfb puts every head at the origin) and xrandr,
  # which splits it into two monitors and unplugs one, for the can's placement tests
  xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils
  dbus dbus-x11 pulseaudio pulseaudio-utils
  trash-cli libglib2.0-bin hyperfine xclip
  # the XDG autostart runner and the desktop-entry checker, for start at login
  dex desktop-file-utils
  # the package's checker and the AppStream validator, for scripts/check-package.sh
  lintian appstream
  # clang with libFuzzer and the sanitizer runtimes, for scripts/fuzz.sh
  clang libclang-rt-14-dev
  # man and groff, which render the manuals in their test
  man-db groff-base
  # gvfsd and its trash backend, through which `gio trash --restore` works, for the interop test;
  # it pulls in udisks2, which the test never starts (its own session bus activates nothing)
  gvfs
)

wanted=("${build_packages[@]}" "${runtime_packages[@]}" "${test_packages[@]}")
missing=()
for p in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
  echo "setup: every package is installed"
  exit 0
fi

sudo=()
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null || { echo "setup: need root (or sudo) to install: ${missing[*]}" >&2; exit 1; }
  sudo=(sudo)
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# Update the package lists once, only when an install is needed; retry once with fresh lists if the
# first attempt fails on stale ones.
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
