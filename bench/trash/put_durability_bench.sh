#!/usr/bin/env bash
# How long a put waits for the disk, side by side with gio trash, in a private home on a real disk:
#
#   one put, nothing else waiting to be written            kelvary-trash put | gio trash
#   one put, DIRTY_MB of another file's data not yet        kelvary-trash put | gio trash
#     written (a large copy going on beside it)             goal: within 10 ms of the line above
#   PUT_FILES small files in one call                       kelvary-trash put | gio trash
#                                                           goal: no slower than gio trash
#
# A put makes its own records durable (its info files, the entries of files/ and info/); it must
# not wait for other programs' data. gio trash flushes nothing, so it shows what the move alone
# costs; limit-flush is one fdatasync of an unchanged file of the same filesystem, the flush of the
# disk's write cache that any durable write pays, whoever's data that cache holds.
#
# Run by hand, never by the tests:
#   BENCH_DIR=/a/folder/on/a/disk bench/trash/put_durability_bench.sh [kelvary-trash [baseline]]
# The optional second program (a kelvary-trash built from another revision) gets the same rows.
# BENCH_DIR (default: /var/tmp) must not be a tmpfs: nothing there is ever waited for. The home,
# the trees and the dirty file are made below it and removed at the end. RUNS, DIRTY_RUNS,
# DIRTY_MB and PUT_FILES change the sizes. The vm.dirty_* settings are left as they are; the
# script shows them and how much was dirty when a dirty run started.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source "$here/bench_common.sh"
kelvary=$(kelvary_program "${1:-$here/../../build/default/bin/kelvary-trash}")
baseline=""
[[ -z ${2:-} ]] || baseline=$(kelvary_program "$2")
require_tools hyperfine gio python3 dd

RUNS=${RUNS:-20}
DIRTY_RUNS=${DIRTY_RUNS:-10}
DIRTY_MB=${DIRTY_MB:-3072}
PUT_FILES=${PUT_FILES:-1000}
BENCH_DIR=${BENCH_DIR:-/var/tmp}

fstype=$(stat -f -c %T "$BENCH_DIR")
if [[ $fstype == tmpfs || $fstype == ramfs ]]; then
  echo "$BENCH_DIR is a $fstype: pick a folder on a disk with BENCH_DIR" >&2
  exit 2
fi
free_mb=$(( $(stat -f -c '%a * %S' "$BENCH_DIR") / 1048576 ))
if (( free_mb < DIRTY_MB + 1024 )); then
  echo "$BENCH_DIR has $free_mb MB free; $DIRTY_MB MB of dirty data and some room are needed" >&2
  exit 2
fi

base=$(mktemp -d "$BENCH_DIR/kelvary-put-bench.XXXXXX")
trap 'rm -rf "$base"' EXIT
use_private_home "$base"
big=$base/unrelated-copy
item=$work/item
mkdir -p "$trash/files" "$trash/info"
flushed=$work/flushed
echo x > "$flushed"
sync

echo "== $base on $(stat -f -c %T "$base") ($(df --output=source "$base" | tail -n 1))"
echo "== vm: dirty_ratio=$(cat /proc/sys/vm/dirty_ratio) dirty_background_ratio=$(cat /proc/sys/vm/dirty_background_ratio)" \
     "dirty_bytes=$(cat /proc/sys/vm/dirty_bytes) dirty_background_bytes=$(cat /proc/sys/vm/dirty_background_bytes)"

# The programs of every row: name and command, the item's path appended.
names=(kelvary-trash "gio trash")
commands=("'$kelvary' put" "gio trash")
if [[ -n $baseline ]]; then
  names+=(baseline)
  commands+=("'$baseline' put")
fi
one_put() {  # result-name runs prepare
  local args=() i
  for i in "${!names[@]}"; do args+=(-n "${names[$i]}" "${commands[$i]} '$item'"); done
  args+=(-n limit-flush "dd if=/dev/null of='$flushed' bs=1 count=0 conv=notrunc,fdatasync status=none")
  hyperfine --shell bash --style basic --runs "$2" --prepare "$3" --export-json "$results/$1.json" \
    "${args[@]}"
}

echo "== one put, nothing else waiting to be written"
one_put clean "$RUNS" "rm -f '$big' && echo x > '$item' && sync"

echo "== one put, $DIRTY_MB MB of another file waiting to be written"
dirty_prepare="rm -f '$big' && echo x > '$item' && sync && dd if=/dev/zero of='$big' bs=1M count=$DIRTY_MB status=none"
bash -c "$dirty_prepare"
echo "   dirty right after writing it: $(awk '/^Dirty:/ {print int($2 / 1024) " MB"}' /proc/meminfo)"
one_put dirty "$DIRTY_RUNS" "$dirty_prepare"
rm -f "$big"
sync

echo "== $PUT_FILES small files in one call"
many=$work/many
many_args=()
for i in "${!names[@]}"; do many_args+=(-n "${names[$i]}" "cd '$many' && ${commands[$i]} f*"); done
hyperfine --shell bash --style basic --runs "$RUNS" --export-json "$results/many.json" \
  --prepare "rm -rf '$trash' '$many' && make_files '$many' $PUT_FILES && mkdir -p '$trash/files' '$trash/info' && sync" \
  "${many_args[@]}"

echo
python3 - "$results" "$DIRTY_MB" "$PUT_FILES" <<'PY'
import json, sys
results, dirty_mb, put_files = sys.argv[1:4]
def medians(name):
    # The median: one stall of a shared disk can double a mean.
    return {r["command"]: r["median"] * 1000 for r in json.load(open(f"{results}/{name}.json"))["results"]}
clean, dirty, many = medians("clean"), medians("dirty"), medians("many")
print(f"{'command':<15} {'one put':>10} {'+' + dirty_mb + ' MB dirty':>16} {'difference':>11} {put_files + ' files':>12}")
for command in clean:
    many_text = f"{many[command]:>10.1f}ms" if command in many else f"{'':>12}"
    print(f"{command:<15} {clean[command]:>8.1f}ms {dirty[command]:>14.1f}ms "
          f"{dirty[command] - clean[command]:>9.1f}ms {many_text}")
missed = []
if dirty["kelvary-trash"] - clean["kelvary-trash"] > 10:
    missed.append("one put waits more than 10 ms longer with unrelated dirty data")
if many["kelvary-trash"] > many["gio trash"]:
    missed.append(f"{put_files} files: slower than gio trash")
print("\n".join(f"MISSED: {m}" for m in missed) if missed else "every goal met")
PY
