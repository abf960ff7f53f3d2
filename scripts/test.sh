#!/usr/bin/env bash
# Builds Kelvary and runs the whole test suite twice: in the optimised build and under
# AddressSanitizer + UndefinedBehaviorSanitizer. Compiler warnings are errors here.
# Installs what is missing first (scripts/setup.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

jobs=$(nproc 2>/dev/null || echo 2)
presets=("$@")
((${#presets[@]})) || presets=(default asan)

for preset in "${presets[@]}"; do
  echo "== $preset: configure, build, test"
  cmake --preset "$preset" -DKELVARY_WERROR=ON >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
echo "== all tests passed (${presets[*]})"
