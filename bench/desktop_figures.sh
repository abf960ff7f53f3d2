#!/usr/bin/env bash
# Whole-program figures of Kelvary on a private X desktop, side by side in one run with a bare
# tray program (run by hand; it builds nothing):
#
#   bench/desktop_figures.sh build/default/bin/kelvary [runs] [bare program]
#
# The bare program (default: bare_tray beside Kelvary, built from bench/bare_tray.cpp) is a Qt 6
# program of about forty lines that shows one tray icon with a menu: what any tray program costs,
# measured in the same desktop and environment, so the ratios leave that out.
#
# Starts Xvfb (on a free display, -displayfd), a private D-Bus session bus, openbox and trayer,
# with a private HOME whose preferences hold NoWelcome 1, so no alert waits for a click, and whose
# mount table is the program's own (the machine's volumes are never looked at). Then:
#
# 1. Start-up time, over `runs` starts of each (default 10, the two programs taking turns): the
#    wall time from just before the program is started to the moment it writes "kelvary: event
#    loop running" on standard error. Both write that line only when KELVARY_TRACE_STARTUP is set,
#    from a zero timer that fires on the first pass of their event loop: start-up is over and the
#    program waits for events. Each run ends with SIGTERM.
# 2. Resident memory when idle: VmRSS from /proc/<pid>/status, 2 s after that line, for each with
#    the tray only, and for Kelvary again with its can shown; and the shared libraries each has
#    mapped then (/proc/<pid>/maps), with those only Kelvary maps named.
# 3. Context switches while idle: voluntary + involuntary, from /proc/<pid>/task/*/status, summed
#    over all threads, across 30 s with nothing happening on the desktop, for both. Nothing in the
#    program may poll, so this stays near zero.
#
# It prints the figures, the ratios to the bare program and the command lines it used, and stops
# everything it started.
set -euo pipefail

program=${1:?usage: bench/desktop_figures.sh PROGRAM [runs] [bare program]}
runs=${2:-10}
program=$(realpath "$program")
bare=$(realpath "${3:-$(dirname "$program")/bare_tray}")
for p in "$program" "$bare"; do
  [[ -x $p ]] || { echo "desktop_figures: $p is not executable" >&2; exit 1; }
done
# shellcheck source=bench/private_desktop.sh
source "$(dirname "$0")/private_desktop.sh"

python3 -c 'import plistlib, sys; plistlib.dump({"NoWelcome": 1}, open(sys.argv[1], "wb"), fmt=plistlib.FMT_BINARY)' \
  "$home/Library/Preferences/com.morvane.Kelvary.plist"

echo "== Kelvary desktop figures"
describe_desktop "$program"
echo "bare:     $bare"
echo "preferences: NoWelcome 1 (binary property list)"
echo

PYTHONDONTWRITEBYTECODE=1 PYTHONPATH=$(dirname "$0") python3 - "$program" "$runs" "$home" "$run" "$bare" <<'PY'
import os, signal, statistics, sys, time
from program_figures import Figures, status_field, viewable_can

program, runs, home, run, bare = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]
kelvary = Figures("desktop_figures", program, home, run)
yardstick = Figures("desktop_figures", bare, home, run)
kelvary.describe_env()
print("the bare program runs with the same environment")

def start(fig):
    t0 = time.monotonic()
    p = fig.start()
    return p, p.loop_running - t0

def stop(p):
    # The bare program has no handler of its own: SIGTERM ends it as the signal does.
    if p.figures is yardstick:
        p.p.send_signal(signal.SIGTERM)
        p.p.wait(timeout=20)
    else:
        p.stop()

def switches(pid):
    per_thread = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        path = f"/proc/{pid}/task/{tid}/status"
        try:
            with open(path) as f:
                comm = [l for l in f if l.startswith("Name:")][0].split(None, 1)[1].strip()
            per_thread[(int(tid), comm)] = (status_field(path, "voluntary_ctxt_switches"),
                                            status_field(path, "nonvoluntary_ctxt_switches"))
        except (FileNotFoundError, IndexError):
            pass
    return per_thread

def libraries(pid):
    with open(f"/proc/{pid}/maps") as f:
        return {os.path.basename(l.split()[5]) for l in f
                if len(l.split()) >= 6 and ".so" in l.split()[5]}

kelvary.write_prefs()
times = {kelvary: [], yardstick: []}
for _ in range(runs):
    for fig in (yardstick, kelvary):
        p, t = start(fig)
        times[fig].append(t * 1000)
        stop(p)
medians = {}
for fig, name in ((kelvary, "Kelvary"), (yardstick, "bare tray")):
    ms = sorted(times[fig])
    medians[fig] = statistics.median(ms)
    print(f"start-up to the event loop, {name}, {runs} runs (ms): min {ms[0]:.1f}, "
          f"median {medians[fig]:.1f}, mean {statistics.mean(ms):.1f}, max {ms[-1]:.1f}")
print(f"start-up ratio (medians): {medians[kelvary] / medians[yardstick]:.2f}x")

def idle(fig, name, show_can=False):
    """Resident memory and libraries 2 s after the loop runs; the program is left running."""
    fig.write_prefs(ShowTrashOnDesk=1 if show_can else 0)
    p, _ = start(fig)
    if show_can:
        deadline = time.monotonic() + 10
        while viewable_can(p.p.pid) is None:
            if time.monotonic() > deadline:
                fig.fail("the can did not show")
            time.sleep(0.05)
    time.sleep(2)
    rss = status_field(f"/proc/{p.p.pid}/status", "VmRSS")
    libs = libraries(p.p.pid)
    print(f"resident memory when idle (VmRSS), {name}: {rss} kB ({rss / 1024:.1f} MiB), "
          f"{len(libs)} shared libraries mapped")
    return p, rss, libs

def idle_switches(p, name, window=30):
    before = switches(p.p.pid)
    time.sleep(window)
    after = switches(p.p.pid)
    total_v = total_i = 0
    lines = []
    for key in sorted(after):
        v0, i0 = before.get(key, (0, 0))
        v1, i1 = after[key]
        total_v += v1 - v0
        total_i += i1 - i0
        lines.append(f"  thread {key[0]} ({key[1]}): voluntary {v1 - v0}, involuntary {i1 - i0}")
    print(f"context switches while idle over {window} s, {name}, all {len(after)} threads: "
          f"voluntary {total_v}, involuntary {total_i}, total {total_v + total_i}")
    print("\n".join(lines))

p, bare_rss, bare_libs = idle(yardstick, "bare tray")
idle_switches(p, "bare tray")
stop(p)
p, tray_rss, tray_libs = idle(kelvary, "Kelvary, tray only")
idle_switches(p, "Kelvary, tray only")
stop(p)
p, can_rss, can_libs = idle(kelvary, "Kelvary, can shown", show_can=True)
idle_switches(p, "Kelvary, can shown")
stop(p)
print(f"resident memory over the bare tray: tray only +{(tray_rss - bare_rss) / 1024:.1f} MiB, "
      f"can shown +{(can_rss - bare_rss) / 1024:.1f} MiB")
print("libraries only Kelvary maps, tray only: " + (" ".join(sorted(tray_libs - bare_libs)) or "none"))
print("libraries only Kelvary maps, can shown: " + (" ".join(sorted(can_libs - bare_libs)) or "none"))
PY
