#!/usr/bin/env bash
# The preferences store against Python's plistlib on a file holding one array of many integers
# (run by hand; it builds nothing):
#
#   bench/prefs/prefs_bench.sh build/default/bin/prefs_bench [items]
#
# plistlib writes the file in binary form (its dump timed) and reads it (timed); then the store
# reads it and writes one key over it (prefs_bench). Every figure is the best of three runs, in
# seconds. The file lives in a private temporary folder, removed at the end.
set -euo pipefail

program=${1:?usage: bench/prefs/prefs_bench.sh PREFS_BENCH [items]}
items=${2:-1000000}
program=$(realpath "$program")
[[ -x $program ]] || { echo "prefs_bench: $program is not executable" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
file=$work/com.example.Bench.plist

python3 - "$file" "$items" <<'PY'
import plistlib, sys, time
path, items = sys.argv[1], int(sys.argv[2])
data = {'Count': 1, 'Items': list(range(items))}
best_dump = best_load = float('inf')
for _ in range(3):
    start = time.perf_counter()
    with open(path, 'wb') as f:
        plistlib.dump(data, f, fmt=plistlib.FMT_BINARY)
    best_dump = min(best_dump, time.perf_counter() - start)
    start = time.perf_counter()
    with open(path, 'rb') as f:
        plistlib.load(f)
    best_load = min(best_load, time.perf_counter() - start)
print(f'plistlib write {best_dump:.3f}')
print(f'plistlib read  {best_load:.3f}')
PY

best_read=inf best_write=inf
for _ in 1 2 3; do
  while read -r what seconds; do
    case $what in
      read) best_read=$(python3 -c "print(min(float('$best_read'), $seconds))") ;;
      write) best_write=$(python3 -c "print(min(float('$best_write'), $seconds))") ;;
    esac
  done < <("$program" "$file")
done
printf 'store    write %.3f\n' "$best_write"
printf 'store    read  %.3f\n' "$best_read"
echo "($items items, $(stat -c %s "$file") bytes after the store's writes)"
