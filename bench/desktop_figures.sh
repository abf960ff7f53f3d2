#!/usr/bin/env bash
# Whole-program figures of Kelvary on a private X desktop (run by hand; it builds nothing):
#
#   bench/desktop_figures.sh build/default/bin/kelvary [runs]
#
# Starts Xvfb (on a free display, -displayfd), a private D-Bus session bus, openbox and trayer,
# with a private HOME whose preferences hold NoWelcome 1, so no alert waits for a click, and whose
# mount table is the program's own (the machine's volumes are never looked at). Then:
#
# 1. Start-up time, over `runs` starts (default 10): the wall time from just before the program is
#    started to the moment it writes "kelvary: event loop running" on standard error. The program
#    writes that line only when KELVARY_TRACE_STARTUP is set, from a zero timer that fires on the
#    first pass of its event loop: start-up is over and the program waits for events. Each run
#    ends with SIGTERM.
# 2. Resident memory when idle: VmRSS from /proc/<pid>/status, 2 s after that line.
# 3. Context switches while idle: voluntary + involuntary, from /proc/<pid>/task/*/status, summed
#    over all threads, across 30 s with nothing happening on the desktop. Nothing in the program
#    may poll, so this stays near zero.
#
# It prints the figures and the command lines it used, and stops everything it started.
set -euo pipefail

program=${1:?usage: bench/desktop_figures.sh PROGRAM [runs]}
runs=${2:-10}
program=$(realpath "$program")
[[ -x $program ]] || { echo "desktop_figures: $program is not executable" >&2; exit 1; }
# shellcheck source=bench/private_desktop.sh
source "$(dirname "$0")/private_desktop.sh"

python3 -c 'import plistlib, sys; plistlib.dump({"NoWelcome": 1}, open(sys.argv[1], "wb"), fmt=plistlib.FMT_BINARY)' \
  "$home/Library/Preferences/com.morvane.Kelvary.plist"

echo "== Kelvary desktop figures"
describe_desktop "$program"
echo "preferences: NoWelcome 1 (binary property list)"
echo

PYTHONDONTWRITEBYTECODE=1 PYTHONPATH=$(dirname "$0") python3 - "$program" "$runs" "$home" "$run" <<'PY'
import os, statistics, sys, time
from program_figures import Figures, status_field

program, runs, home, run = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
fig = Figures("desktop_figures", program, home, run)
fig.describe_env()

def start():
    t0 = time.monotonic()
    p = fig.start()
    return p, p.loop_running - t0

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

times = []
for _ in range(runs):
    p, t = start()
    times.append(t * 1000)
    p.stop()
times.sort()
print(f"start-up to the event loop, {runs} runs (ms): min {times[0]:.1f}, "
      f"median {statistics.median(times):.1f}, mean {statistics.mean(times):.1f}, "
      f"max {times[-1]:.1f}")

p, _ = start()
time.sleep(2)
rss = status_field(f"/proc/{p.p.pid}/status", "VmRSS")
print(f"resident memory when idle (VmRSS): {rss} kB ({rss / 1024:.1f} MiB)")

window = 30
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
print(f"context switches while idle over {window} s, all {len(after)} threads: "
      f"voluntary {total_v}, involuntary {total_i}, total {total_v + total_i}")
print("\n".join(lines))
p.stop()
PY
