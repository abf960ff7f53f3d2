#!/usr/bin/env bash
# What it costs kelvary-trash to work on a volume that may not answer (a FUSE or network mount:
# every step there runs in a child process of its own) against the same volume as a plain disk.
# One folder of a private home holds a trash of ITEMS items; a private mount table lists it once
# as ext4 and once as fuse.sshfs, and each command is timed both ways:
#
#   count, list            the home trash (empty) and that volume's trash
#   empty                  that volume's trash of ITEMS items, made again before each run
#   put                    one file of that volume
#   restore                one item back to that volume, trashed again before each run
#
# The difference of the two columns is the cost of the child, per volume and per operation.
# Run by hand, never by the tests:  bench/trash/far_volume_bench.sh [build/default/bin/kelvary-trash]
# RUNS and ITEMS change the sizes.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source "$here/bench_common.sh"
kelvary=$(kelvary_program "${1:-$here/../../build/default/bin/kelvary-trash}")
require_tools hyperfine python3

RUNS=${RUNS:-30}
ITEMS=${ITEMS:-100}

base=$(mktemp -d "${TMPDIR:-/tmp}/kelvary-far-bench.XXXXXX")
trap 'rm -rf "$base"' EXIT
use_private_home "$base"
volume=$base/volume
mkdir -p "$volume"
vtrash=$volume/.Trash-$(id -u)

# Only these tables are read: the machine's own volumes are never looked at.
table() {  # file fstype major
  printf '20 1 250:1 / %s rw - ext4 /dev/a rw\n21 1 %s:9 / %s rw - %s /dev/b rw\n' \
    "$HOME" "$3" "$volume" "$2" >"$1"
}
table "$base/plain" ext4 250
table "$base/far" fuse.sshfs 0

fill() {  # items
  rm -rf "$vtrash"
  mkdir -p "$vtrash/files" "$vtrash/info"
  for ((i = 0; i < $1; i++)); do
    echo x >"$vtrash/files/f$i"
    printf '[Trash Info]\nPath=f%d\nDeletionDate=2026-01-01T00:00:00\n' "$i" >"$vtrash/info/f$i.trashinfo"
  done
}
export -f fill
export vtrash volume kelvary

for kind in plain far; do
  export KELVARY_TEST_ONLY_MOUNT_TABLE=$base/$kind
  fill "$ITEMS"
  hyperfine -N --style basic --runs "$RUNS" --export-json "$base/$kind-count.json" \
    -n "$kind count" "$kelvary count" -n "$kind list" "$kelvary list" >/dev/null
  hyperfine --shell=bash --style basic --runs "$RUNS" --export-json "$base/$kind-empty.json" \
    --prepare "fill $ITEMS" -n "$kind empty" "$kelvary empty" >/dev/null
  hyperfine --shell=bash --style basic --runs "$RUNS" --export-json "$base/$kind-put.json" \
    --prepare "fill 0; echo x > $volume/one" -n "$kind put" "$kelvary put $volume/one" \
    --prepare "fill 0; rm -f $volume/one; echo x > $volume/one; $kelvary put $volume/one" \
    -n "$kind restore" "$kelvary restore $volume/one" >/dev/null
done

python3 - "$base" <<'PY'
import json, sys
base = sys.argv[1]
rows = {}
for kind in ("plain", "far"):
    for part in ("count", "empty", "put"):
        for r in json.load(open(f"{base}/{kind}-{part}.json"))["results"]:
            op = r["command"].split(" ", 1)[1]
            rows.setdefault(op, {})[kind] = r["median"] * 1000
print(f"{'operation':<10}{'plain disk':>14}{'far volume':>14}{'cost of the child':>20}")
for op, t in rows.items():
    print(f"{op:<10}{t['plain']:>11.2f} ms{t['far']:>11.2f} ms{t['far'] - t['plain']:>17.2f} ms")
PY
