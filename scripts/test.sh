#!/usr/bin/env bash
# Checks the sources' format (scripts/lint.sh), builds Kelvary and runs the whole test suite
# twice: in the optimised build and under AddressSanitizer + UndefinedBehaviorSanitizer; then the
# Debian package and its checks (scripts/check-package.sh), and the fuzz targets over their
# corpora and a short time on new inputs. Compiler warnings are errors here.
# Installs what is missing first (scripts/setup.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
bash scripts/lint.sh

jobs=$(nproc 2>/dev/null || echo 2)
# With no arguments: both presets, the package, then the fuzz targets (scripts/fuzz.sh).
# Arguments name the presets to run instead; "package" and "fuzz" among them run those too.
presets=()
fuzz=0
package=0
(($#)) || { set -- default asan package fuzz; }
for arg in "$@"; do
  case $arg in
    fuzz) fuzz=1 ;;
    package) package=1 ;;
    *) presets+=("$arg") ;;
  esac
done

for preset in "${presets[@]}"; do
  echo "== $preset: configure, build, test"
  cmake --preset "$preset" -DKELVARY_WERROR=ON >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
if ((package)); then bash scripts/check-package.sh; fi
if ((fuzz)); then bash scripts/fuzz.sh; fi
echo "== all tests passed ($*)"
