#!/usr/bin/env bash
# Builds the Debian package (scripts/package.sh) and checks it: the files it holds, its
# dependencies, lintian (an error fails), the desktop entry and the AppStream metadata against
# their validators (an error or a warning fails), and the installed program itself: the package
# unpacked into a temporary root, its kelvary started on a private desktop, where it must find
# its own pictures and drop sound (tests/system/installed_test.cpp, built in build/default).
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS
failures=0
fail() { echo "check-package: FAIL: $*" >&2; failures=$((failures + 1)); }

echo "== package: build"
deb=$(bash scripts/package.sh | tail -n 1)
echo "$deb"
root=$(mktemp -d /tmp/kelvary-package-root.XXXXXX)
trap 'rm -rf -- "$root"' EXIT

echo "== package: files"
listing=$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|')
echo "$listing" | grep -v '/$' | sed 's/^/  /'
expected=(
  /usr/bin/kelvary /usr/bin/kelvary-trash
  /usr/share/applications/com.morvane.Kelvary.desktop
  /usr/share/metainfo/com.morvane.Kelvary.metainfo.xml
  /usr/share/icons/hicolor/scalable/apps/com.morvane.Kelvary.svg
  /usr/share/doc/kelvary/copyright /usr/share/doc/kelvary/changelog.gz
)
for size in 16 24 32 48 64 128 256; do
  expected+=("/usr/share/icons/hicolor/${size}x${size}/apps/com.morvane.Kelvary.png")
done
# Every resource the build made, whatever their number: the can pictures, help-browser.png,
# drop.wav.
for f in build/package/share/kelvary/*; do expected+=("/usr/share/kelvary/${f##*/}"); done
for f in "${expected[@]}"; do
  grep -qxF "$f" <<<"$listing" || fail "the package lacks $f"
done
for f in /usr/share/kelvary/drop.wav /usr/share/kelvary/help-browser.png \
  /usr/share/kelvary/alt_trash_empty.png; do
  grep -qxF "$f" <<<"$listing" || fail "the package lacks $f"
done
# Kelvary's modules, loaded on first use from beside the program: the update check's HTTP GET,
# the sounds and the sound file's length.
for module in http.so sound.so sound-file.so; do
  grep -qE "^/usr/lib/([^/]+/)?kelvary/$module$" <<<"$listing" || fail "the package lacks the module $module"
done
grep -qxF /usr/share/bash-completion/completions/kelvary-trash <<<"$listing" ||
  fail "no bash completion for kelvary-trash"
for page in kelvary kelvary-trash; do
  grep -qE "^/usr/share/man/man1/$page\.1\.gz$" <<<"$listing" || fail "no manual page $page(1)"
done

echo "== package: control"
dpkg-deb -f "$deb" Package Version Architecture Section Maintainer Homepage Depends Suggests |
  sed 's/^/  /'
[[ $(dpkg-deb -f "$deb" Section) == utils ]] || fail "the section is not utils"
[[ -n $(dpkg-deb -f "$deb" Homepage) ]] || fail "no homepage"
depends=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//')
for p in libqt6core6 libqt6gui6 libqt6widgets6 libqt6dbus6 libqt6svg6 libqt6multimedia6 \
  libcanberra0 libcurl4 libxcb-keysyms1 \
  qt6-qpa-plugins adwaita-icon-theme sound-theme-freedesktop fonts-symbola libcanberra-pulse; do
  grep -qxF "$p" <<<"$depends" || fail "Depends lacks $p"
done

# What apt would do with it here: every dependency resolves from Debian's archive (a dry run, so
# nothing of the machine changes).
simulated=$(apt-get install --simulate -q "$deb" 2>&1) || fail "apt cannot install the package"
grep -E '^(Inst|Conf) kelvary ' <<<"$simulated" | sed 's/^/  /'

echo "== package: lintian"
lintian_out=$(lintian --display-info --fail-on error "$deb" 2>&1) || fail "lintian reports errors"
echo "${lintian_out:-  (nothing)}"

dpkg-deb -x "$deb" "$root"

echo "== package: desktop-file-validate"
entry=$root/usr/share/applications/com.morvane.Kelvary.desktop
validated=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: errors"
echo "${validated:-  (nothing)}"
grep -qE ': (error|warning):' <<<"$validated" && fail "desktop-file-validate: errors or warnings"

echo "== package: appstreamcli validate"
metainfo=$root/usr/share/metainfo/com.morvane.Kelvary.metainfo.xml
# Info and pedantic hints only print; an error or a warning fails.
checked=$(appstreamcli validate --no-net --explain "$metainfo" 2>&1) || fail "appstreamcli: validation failed"
echo "$checked"
grep -qE '^(E|W):' <<<"$checked" && fail "appstreamcli: errors or warnings"

echo "== package: the installed program"
if ldd "$root"/usr/bin/* "$root"/usr/lib/*/kelvary/*.so "$root"/usr/lib/kelvary/*.so 2>/dev/null |
  grep 'not found'; then
  fail "a library of the installed programs or modules is missing"
fi
# The program links none of what its modules carry; kelvary-trash none of it either.
for program in kelvary kelvary-trash; do
  if ldd "$root/usr/bin/$program" | grep -E 'libcurl|libsndfile|libcanberra|libQt6Multimedia'; then
    fail "$program links what belongs in a module"
  fi
done
[[ -f build/default/CMakeCache.txt ]] || cmake --preset default -DKELVARY_WERROR=ON >/dev/null
cmake --build --preset default --target installed_tests
KELVARY_PACKAGE_ROOT=$root build/default/bin/installed_tests || fail "the installed program"

echo "== package: checked in $((SECONDS - start)) s"
((failures == 0)) || { echo "check-package: $failures failure(s)" >&2; exit 1; }
echo "== package: all checks passed"
