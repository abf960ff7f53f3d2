#!/usr/bin/env bash
# Side-by-side timing of kelvary-trash against the other Trash tools of a Linux desktop and the
# plain-filesystem limit of each job, on the same freshly generated trees in a private home:
#
#   put    1 000 small files in one call: kelvary-trash put | gio trash | trash-put  (limit: mv)
#   count  a trash of 100 000 entries:    kelvary-trash count | trash-list | wc -l
#                                         (limit: find, reading the directory only)
#   empty  100 000 files, and a tree of 1 000 folders of 100 files:
#                                         kelvary-trash empty | trash-empty          (limit: rm -rf)
#
# Run by hand, never by the tests:  bench/trash/trash_bench.sh [build/default/bin/kelvary-trash]
# Needs hyperfine, trash-cli, gio (libglib2.0-bin) and python3, all installed by scripts/setup.sh.
# RUNS, SLOW_RUNS, PUT_FILES, COUNT_ENTRIES, EMPTY_FILES, TREE_DIRS, TREE_FILES change the sizes;
# JOBS picks some of "put count empty tree"; TMPDIR picks the filesystem the trees are made on.
#
# Every tool here empties every trash of the user, topdir trashes on other volumes included; the
# home is private, but those are not. The script refuses to start while any such trash holds items.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source "$here/bench_common.sh"
kelvary=$(kelvary_program "${1:-$here/../../build/default/bin/kelvary-trash}")
require_tools hyperfine gio trash-put trash-list trash-empty python3 find

RUNS=${RUNS:-10}
SLOW_RUNS=${SLOW_RUNS:-3}
PUT_FILES=${PUT_FILES:-1000}
COUNT_ENTRIES=${COUNT_ENTRIES:-100000}
EMPTY_FILES=${EMPTY_FILES:-100000}
TREE_DIRS=${TREE_DIRS:-1000}
TREE_FILES=${TREE_FILES:-100}
JOBS=${JOBS:-put count empty tree}
wanted() { [[ " $JOBS " == *" $1 "* ]]; }

base=$(mktemp -d "${TMPDIR:-/tmp}/kelvary-trash-bench.XXXXXX")
trap 'chmod -R u+rwx "$base" 2>/dev/null; rm -rf "$base"' EXIT
use_private_home "$base"

foreign=$("$kelvary" list | awk -F'\t' -v home="$trash/" 'index($3, home) != 1' | head -n 5)
if [[ -n $foreign ]]; then
  echo "refusing to run: other trashes of this user hold items, and emptying would remove them:" >&2
  echo "$foreign" >&2
  exit 2
fi

# Generators, shared by every command of a comparison so that each starts from the same tree.
# make_files comes from bench_common.sh.
py() { python3 - "$@"; }
make_trash() {  # trash count [tree-dirs tree-files]
  py "$@" <<'PY'
import os, sys
trash, n = sys.argv[1], int(sys.argv[2])
dirs = int(sys.argv[3]) if len(sys.argv) > 3 else 0
per_dir = int(sys.argv[4]) if len(sys.argv) > 4 else 0
files, info = f"{trash}/files", f"{trash}/info"
for d in (trash, files, info):
    os.makedirs(d, mode=0o700, exist_ok=True)
def entry(name):
    fd = os.open(f"{info}/{name}.trashinfo", os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    os.write(fd, f"[Trash Info]\nPath=/bench/{name}\nDeletionDate=2024-05-01T12:00:00\n".encode())
    os.close(fd)
for i in range(n):
    name = f"f{i:06d}"
    fd = os.open(f"{files}/{name}", os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    os.write(fd, b"small file\n")
    os.close(fd)
    entry(name)
if dirs:
    for d in range(dirs):
        folder = f"{files}/tree/d{d:04d}"
        os.makedirs(folder)
        for f in range(per_dir):
            fd = os.open(f"{folder}/f{f:03d}", os.O_WRONLY | os.O_CREAT, 0o644)
            os.write(fd, b"x\n")
            os.close(fd)
    entry("tree")
PY
}
export -f py make_files make_trash

# hyperfine_compare name runs command... : each command with the same --prepare.
compare() {
  local name=$1 runs=$2 prepare=$3
  shift 3
  hyperfine --shell bash --style basic --runs "$runs" --prepare "$prepare" --export-json "$results/$name.json" \
    "$@"
}

echo "== trees in $base ($(stat -f -c %T "$base"))"
if wanted put; then
echo "== put: $PUT_FILES small files in one call"
put_prepare="rm -rf '$trash' '$work/put' && make_files '$work/put' $PUT_FILES && mkdir -p '$trash/files' && sync"
compare put "$RUNS" "$put_prepare" \
  -n kelvary-trash "cd '$work/put' && '$kelvary' put f*" \
  -n "gio trash" "cd '$work/put' && gio trash f*" \
  -n limit-mv "cd '$work/put' && mv f* '$trash/files/'"
compare put-trash-cli "$SLOW_RUNS" "$put_prepare" \
  -n trash-put "cd '$work/put' && trash-put f*"

fi

if wanted count; then
echo "== count: a trash of $COUNT_ENTRIES entries"
rm -rf "$trash" && make_trash "$trash" "$COUNT_ENTRIES" && sync
[[ $("$kelvary" count) == "$COUNT_ENTRIES" ]] || { echo "kelvary-trash count is wrong" >&2; exit 1; }
hyperfine --shell bash --style basic --runs "$RUNS" --warmup 2 --export-json "$results/count.json" \
  -n kelvary-trash "'$kelvary' count" \
  -n limit-find "find '$trash/files' -mindepth 1 -maxdepth 1 -printf x | wc -c"
hyperfine --shell bash --style basic --runs "$SLOW_RUNS" --warmup 1 --export-json "$results/count-trash-cli.json" \
  -n "trash-list | wc -l" "trash-list | wc -l"

fi

if wanted empty; then
echo "== empty: $EMPTY_FILES files"
empty_prepare="rm -rf '$trash' && make_trash '$trash' $EMPTY_FILES && sync"
compare empty "$RUNS" "$empty_prepare" \
  -n kelvary-trash "'$kelvary' empty" \
  -n limit-rm "rm -rf '$trash'"
compare empty-trash-cli "$SLOW_RUNS" "$empty_prepare" -n trash-empty "trash-empty"

fi

if wanted tree; then
echo "== empty: a tree of $TREE_DIRS folders of $TREE_FILES files"
tree_prepare="rm -rf '$trash' && make_trash '$trash' 0 $TREE_DIRS $TREE_FILES && sync"
compare tree "$RUNS" "$tree_prepare" \
  -n kelvary-trash "'$kelvary' empty" \
  -n limit-rm "rm -rf '$trash'"
compare tree-trash-cli "$SLOW_RUNS" "$tree_prepare" -n trash-empty "trash-empty"
fi

echo
py "$results" "$PUT_FILES" "$COUNT_ENTRIES" "$EMPTY_FILES" "$TREE_DIRS" "$TREE_FILES" <<'PY'
import json, sys
results = sys.argv[1]
put_n, count_n, empty_n, tree_dirs, tree_files = sys.argv[2:7]
import os
def means(*names):
    out = {}
    for name in names:
        path = f"{results}/{name}.json"
        if not os.path.exists(path):
            return None
        for r in json.load(open(path))["results"]:
            # The median: one stall of a shared disk can double a mean.
            out[r["command"]] = r["median"]
    return out
rows = []
def job(title, found, ours, limit, limit_goal, peers):
    if found is None:
        return
    k = found[ours]
    rows.append((title, ours, k, None, None))
    l = found[limit]
    rows.append((title, limit, l, k / l, limit_goal))
    for peer, goal in peers:
        rows.append((title, peer, found[peer], k / found[peer], goal))
job(f"put {put_n}", means("put", "put-trash-cli"), "kelvary-trash", "limit-mv", None,
    [("gio trash", 1.0), ("trash-put", 1.0)])
job(f"count {count_n}", means("count", "count-trash-cli"), "kelvary-trash", "limit-find", 1.5,
    [("trash-list | wc -l", 1.0)])
job(f"empty {empty_n}", means("empty", "empty-trash-cli"), "kelvary-trash", "limit-rm", 1.2,
    [("trash-empty", 1.0)])
job(f"tree {tree_dirs}x{tree_files}", means("tree", "tree-trash-cli"), "kelvary-trash", "limit-rm", 1.2,
    [("trash-empty", 1.0)])
print(f"{'job':<13} {'command':<20} {'median':>10} {'kelvary/it':>11} {'goal':>8}")
missed = 0
for title, command, mean, ratio, goal in rows:
    ratio_text = f"{ratio:.2f}x" if ratio is not None else ""
    goal_text = f"<= {goal:.1f}x" if goal is not None else ""
    flag = ""
    if goal is not None and ratio is not None and ratio > goal:
        flag = "  MISSED"
        missed += 1
    print(f"{title:<13} {command:<20} {mean * 1000:>8.1f}ms {ratio_text:>11} {goal_text:>8}{flag}")
print("every goal met" if missed == 0 else f"{missed} goal(s) missed")
PY
