#!/usr/bin/env bash
# Builds the Debian package: an optimised build of the program alone (no tests, no benchmarks) in
# build/package with Debian's hardening flags, then CPack's DEB generator. Prints the path of
# build/package/kelvary_<version>_<arch>.deb on its last line. Run scripts/setup.sh first on a
# fresh machine (scripts/test.sh and scripts/start.sh do).
#   scripts/package.sh [extra cmake arguments, e.g. -DKELVARY_WEB_BASE=https://…]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$root/build/package

# The flags Debian builds its own packages with, all hardening included (PIE, bind-now,
# fortified functions, stack protector, read-only relocations).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
export CXXFLAGS LDFLAGS

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S "$root" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DKELVARY_BUILD_TESTS=OFF -DKELVARY_BUILD_BENCH=OFF "$@" >/dev/null
cmake --build "$out" -j "$jobs"
rm -f "$out"/kelvary_*.deb
(cd "$out" && cpack -G DEB >/dev/null)
debs=("$out"/kelvary_*.deb)
[[ -f ${debs[0]} ]] || { echo "package: cpack made no kelvary_*.deb in $out" >&2; exit 1; }
echo "${debs[0]}"
