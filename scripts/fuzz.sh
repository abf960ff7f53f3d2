#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/, clang, AddressSanitizer + UndefinedBehaviorSanitizer) and
# runs each over its committed corpus fuzz/corpus/<name> and then on new inputs for a while
# (KELVARY_FUZZ_SECONDS, 20 by default). A crash, a sanitizer report or a broken property fails
# the run and leaves the input that did it in the folder named at the end. The corpus is copied
# first, so the run writes nothing into the repository.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${KELVARY_FUZZ_SECONDS:-20}
build=build/fuzz
jobs=$(nproc 2>/dev/null || echo 2)

echo "== fuzz: configure, build"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DKELVARY_FUZZ=ON -DKELVARY_BUILD_TESTS=OFF -DKELVARY_BUILD_BENCH=OFF -DKELVARY_WERROR=ON >/dev/null
cmake --build "$build" --target kelvary_fuzz_targets -j "$jobs"

work=$(mktemp -d "${TMPDIR:-/tmp}/kelvary-fuzz.XXXXXX")
keep_work=0
trap '((keep_work)) || rm -rf "$work"' EXIT

targets=()
for corpus in fuzz/corpus/*/; do
  targets+=("$(basename "$corpus")")
done
for binary in "$build"/bin/fuzz_*; do
  name=${binary##*/fuzz_}
  [[ -d fuzz/corpus/$name ]] || { echo "fuzz: $binary has no corpus in fuzz/corpus/$name" >&2; exit 1; }
done

failed=()
for name in "${targets[@]}"; do
  binary=$build/bin/fuzz_$name
  [[ -x $binary ]] || { echo "fuzz: fuzz/corpus/$name has no target $binary" >&2; exit 1; }
  mkdir -p "$work/$name/corpus" "$work/$name/findings"
  cp -r "fuzz/corpus/$name/." "$work/$name/corpus/"
  options=(-max_total_time="$seconds" -timeout=30 -print_final_stats=1
           -artifact_prefix="$work/$name/findings/")
  [[ -f fuzz/$name.dict ]] && options+=(-dict="fuzz/$name.dict")
  log=$work/$name/log
  if "$binary" "${options[@]}" "$work/$name/corpus" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    echo "fuzz_$name: clean, ${runs:-?} inputs in ${seconds} s"
  else
    echo "fuzz_$name: FAILED; the end of its log:" >&2
    grep -v '^#[0-9]' "$log" | tail -40 >&2
    failed+=("$name")
  fi
done

if ((${#failed[@]})); then
  keep_work=1
  echo "== fuzz: failed: ${failed[*]}; inputs and logs in $work/<target>/" >&2
  exit 1
fi
echo "== fuzz: all ${#targets[@]} targets clean"
