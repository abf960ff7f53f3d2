#!/usr/bin/env bash
# Builds Kelvary and runs the whole test suite twice: in the optimised build and under
# AddressSanitizer + UndefinedBehaviorSanitizer; then the fuzz targets over their corpora and a
# short time on new inputs. Compiler warnings are errors here.
# Installs what is missing first (scripts/setup.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

jobs=$(nproc 2>/dev/null || echo 2)
# With no arguments: both presets, then the fuzz targets (scripts/fuzz.sh). Arguments name the
# presets to run instead; "fuzz" among them runs the fuzz targets too.
presets=()
fuzz=0
(($#)) || { set -- default asan fuzz; }
for arg in "$@"; do
  if [[ $arg == fuzz ]]; then fuzz=1; else presets+=("$arg"); fi
done

for preset in "${presets[@]}"; do
  echo "== $preset: configure, build, test"
  cmake --preset "$preset" -DKELVARY_WERROR=ON >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
if ((fuzz)); then bash scripts/fuzz.sh; fi
echo "== all tests passed ($*)"
