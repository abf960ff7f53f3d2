#!/usr/bin/env bash
# Fails when a C++ source or header of the repository differs from .clang-format. Run by
# scripts/test.sh before anything is built; `clang-format -i FILE` mends a file it names.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t sources < <(git ls-files '*.cpp' '*.h')
differ=()
for file in "${sources[@]}"; do
  clang-format --dry-run -Werror "$file" >/dev/null 2>&1 || differ+=("$file")
done
if ((${#differ[@]})); then
  echo "lint: ${#differ[@]} of ${#sources[@]} files differ from .clang-format:" >&2
  printf '  %s\n' "${differ[@]}" >&2
  exit 1
fi
echo "== lint: all ${#sources[@]} C++ files follow .clang-format"
