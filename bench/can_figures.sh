#!/usr/bin/env bash
# Whole-program figures of the desktop can on a private X desktop (run by hand; it builds
# nothing), each side by side in one run:
#
#   bench/can_figures.sh build/default/bin/kelvary [items] [burst] [parts]
#
# 1. Idle resident memory (VmRSS, 2 s after the loop runs) and idle context switches (all
#    threads, over 30 s with nothing happening) with the can hidden (tray only) and shown.
# 2. Toggle to visible with `items` items in the Trash (default 100 000): the third hot key
#    (shift+super+t) pressed with xdotool while the can is hidden; the time from the key to the
#    first count the can writes (the can is up, with its badge) and to the window being viewable.
# 3. A burst: `gio trash` of `burst` files (default 5 000) in one command while the can is shown
#    on an empty Trash: how many counts the can made, the longest time its event loop was not free
#    (KELVARY_TRACE_LOOP_GAPS: a 10 ms timer the loop serves when free, each wait of 20 ms or
#    more written), and the time from the
#    end of the command (the last change) to the count that shows every item.
# 4. A long empty: `items` items emptied with the first hot key (shift+super+e) while the can is
#    shown: the longest time the event loop was not free while they went (the same loop-gap
#    trace), and how long the empty took.
#
# `parts` (default 1234) names the parts to run, for example 4 for the long empty alone.
#
# The program writes "kelvary: can counts "N"" for each count when KELVARY_TRACE_STARTUP is set.
# Everything runs in a private HOME whose mount table is the program's own (the machine's volumes
# are never looked at); every process started is stopped at the end.
set -euo pipefail

program=${1:?usage: bench/can_figures.sh PROGRAM [items] [burst]}
items=${2:-100000}
burst=${3:-5000}
parts=${4:-1234}
program=$(realpath "$program")
[[ -x $program ]] || { echo "can_figures: $program is not executable" >&2; exit 1; }
command -v gio >/dev/null || { echo "can_figures: gio is missing (scripts/setup.sh)" >&2; exit 1; }
# shellcheck source=bench/private_desktop.sh
source "$(dirname "$0")/private_desktop.sh"

echo "== Kelvary desktop can figures"
describe_desktop "$program"
echo

PYTHONDONTWRITEBYTECODE=1 PYTHONPATH=$(dirname "$0") python3 - "$program" "$home" "$run" "$items" "$burst" "$parts" <<'PY'
import os, re, subprocess, sys, time
from program_figures import Figures, status_field, viewable_can

program, home, run, items, burst = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5])
parts = sys.argv[6]
fig = Figures("can_figures", program, home, run)
fig.describe_env()
trash, env, write_prefs, empty_trash, Program = fig.trash, fig.env, fig.write_prefs, fig.empty_trash, fig.start

def fill_trash(n):
    """A Trash of n empty files, each with its record, written directly (no put takes so long)."""
    empty_trash()
    for i in range(n):
        name = f"item{i}"
        open(trash + "files/" + name, "w").close()
        with open(trash + "info/" + name + ".trashinfo", "w") as f:
            f.write(f"[Trash Info]\nPath={home}{name}\nDeletionDate=2026-12-01T10:00:00\n")

def switches(pid):
    total = 0
    for tid in os.listdir(f"/proc/{pid}/task"):
        path = f"/proc/{pid}/task/{tid}/status"
        try:
            total += status_field(path, "voluntary_ctxt_switches") + status_field(path, "nonvoluntary_ctxt_switches")
        except FileNotFoundError:
            pass
    return total

# ---- 1. Idle memory and wake-ups, tray only and can shown -----------------------------------
if "1" in parts:
    print("\n== 1. idle, tray only against can shown (empty Trash)")
    window = 30
    for label, shown in (("tray only", 0), ("can shown", 1)):
        empty_trash()
        write_prefs(ShowTrashOnDesk=shown, WindowX=400, WindowY=300)
        prog = Program()
        time.sleep(2)
        rss = status_field(f"/proc/{prog.p.pid}/status", "VmRSS")
        before = switches(prog.p.pid)
        time.sleep(window)
        after = switches(prog.p.pid)
        print(f"{label:10}: VmRSS {rss} kB ({rss / 1024:.1f} MiB); context switches over {window} s: {after - before}")
        prog.stop()

# ---- 2. Toggle to visible with a large Trash -------------------------------------------------
if "2" in parts:
    print(f"\n== 2. toggle to visible with {items} items in the Trash")
    fill_trash(items)
    write_prefs(ShowTrashOnDesk=0, ShortKey3="\u21e7\u2318T", WindowX=400, WindowY=300)
    prog = Program()
    time.sleep(1)
    t0 = time.monotonic()
    subprocess.run(["xdotool", "key", "shift+super+t"], check=True)
    t_count = prog.wait_for(lambda l: l.startswith("kelvary: can counts"), 60, after=t0)
    while viewable_can(prog.p.pid) is None:
        if time.monotonic() - t0 > 60:
            sys.exit("can_figures: the can did not show")
    t_view = time.monotonic()
    time.sleep(1)
    last = prog.counts(after=t0)[-1]
    print(f"key to the first count: {(t_count - t0) * 1000:.0f} ms; key to the can viewable (polled): "
          f"{(t_view - t0) * 1000:.0f} ms; counts in the toggle: {len(prog.counts(after=t0))}, last \"{last[1]}\" "
          f"at {(last[0] - t0) * 1000:.0f} ms")
    prog.stop()

# ---- 3. A burst from another program ---------------------------------------------------------
if "3" in parts:
    print(f"\n== 3. gio trash of {burst} files while the can is shown")
    empty_trash()
    folder = home + "burst/"
    os.makedirs(folder, exist_ok=True)
    paths = []
    for i in range(burst):
        p = folder + f"file{i}"
        open(p, "w").close()
        paths.append(p)
    write_prefs(ShowTrashOnDesk=1, WindowX=400, WindowY=300)
    prog = Program({"KELVARY_TRACE_LOOP_GAPS": "1"})
    time.sleep(2)
    t0 = time.monotonic()
    subprocess.run(["gio", "trash", *paths], env=env, check=True)
    t_end = time.monotonic()
    t_right = prog.wait_for(lambda l: l == f'kelvary: can counts "{burst}"', 30, after=t0)
    time.sleep(2)
    counts = prog.counts(after=t0)
    gaps = [int(m.group(1)) for t, l in prog.lines if t >= t0
            for m in [re.match(r"kelvary: loop gap (\d+) ms", l)] if m]
    print(f"gio trash took {(t_end - t0) * 1000:.0f} ms; counts during and after it: {len(counts)} "
          f"({', '.join(c for _, c in counts)})")
    print(f"longest time the loop was not free: {max(gaps) if gaps else 0} ms")
    print(f"from the last change to the right badge (\"{burst}\"): {(t_right - t_end) * 1000:.0f} ms")
    prog.stop()

# ---- 4. A long empty ------------------------------------------------------------------------
if "4" in parts:
    print(f"\n== 4. the first hot key empties {items} items while the can is shown")
    fill_trash(items)
    write_prefs(ShowTrashOnDesk=1, ConfirmEmpty=0, ShortKey1="\u21e7\u2318E", WindowX=400, WindowY=300)
    prog = Program({"KELVARY_TRACE_LOOP_GAPS": "1"})
    prog.wait_for(lambda l: l.startswith("kelvary: can counts"), 60)
    time.sleep(2)
    t0 = time.monotonic()
    subprocess.run(["xdotool", "key", "shift+super+e"], check=True)
    while os.listdir(trash + "files") or os.listdir(trash + "info"):
        if time.monotonic() - t0 > 300:
            sys.exit("can_figures: the empty did not end")
        time.sleep(0.05)
    t_gone = time.monotonic()
    time.sleep(2)
    gaps = [(t, int(m.group(1))) for t, l in prog.lines if t >= t0
            for m in [re.match(r"kelvary: loop gap (\d+) ms", l)] if m]
    during = [g for t, g in gaps if t <= t_gone + 0.5]
    print(f"the Trash was empty after {(t_gone - t0) * 1000:.0f} ms (polled); loop gaps of 20 ms or more "
          f"while emptying: {len(during)}; longest time the loop was not free: {max(during) if during else 0} ms "
          f"(the five longest: {sorted(during, reverse=True)[:5]})")
    prog.stop()

PY
