#!/usr/bin/env bash
# Whole-program figures of Kelvary on a private X desktop (run by hand; it builds nothing):
#
#   bench/desktop_figures.sh build/default/bin/kelvary [runs]
#
# Starts Xvfb (on a free display, -displayfd), a private D-Bus session bus, openbox and trayer,
# with a private HOME whose preferences hold NoWelcome 1, so no alert waits for a click. Then:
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
echo "program:  $program"
echo "machine:  $(nproc) cores, $(uname -sr)"
echo "desktop:  $DISPLAY"
echo "  ${xvfb_cmd[*]}"
echo "  ${bus_cmd[*]}"
echo "  ${wm_cmd[*]}"
echo "  ${tray_cmd[*]}"
echo "program environment: env -i PATH=... HOME=$home DISPLAY=$DISPLAY XDG_RUNTIME_DIR=$run"
echo "  DBUS_SESSION_BUS_ADDRESS=unix:path=$run/bus QT_QPA_PLATFORM=xcb LANG=C.UTF-8"
echo "  KELVARY_TRACE_STARTUP=1 $program"
echo "preferences: NoWelcome 1 (binary property list)"
echo

python3 - "$program" "$runs" "$home" "$run" <<'PY'
import os, signal, statistics, subprocess, sys, time

program, runs, home, run = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
MARKER = b"kelvary: event loop running"
env = {
    "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
    "HOME": home,
    "DISPLAY": os.environ["DISPLAY"],
    "XDG_RUNTIME_DIR": run,
    "XDG_CONFIG_HOME": home + ".config",
    "XDG_DATA_HOME": home + ".local/share",
    "XDG_CACHE_HOME": home + ".cache",
    "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + run + "/bus",
    "QT_QPA_PLATFORM": "xcb",
    "LANG": "C.UTF-8",
    "KELVARY_TRACE_STARTUP": "1",
}

def start():
    t0 = time.monotonic()
    p = subprocess.Popen([program], env=env, stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    for line in p.stderr:
        if line.startswith(MARKER):
            return p, time.monotonic() - t0
    p.wait()
    sys.exit(f"desktop_figures: the program ended (code {p.returncode}) without reaching its loop")

def stop(p):
    p.send_signal(signal.SIGTERM)
    try:
        code = p.wait(timeout=20)
    except subprocess.TimeoutExpired:
        p.kill()
        sys.exit("desktop_figures: the program did not end on SIGTERM")
    if code != 0:
        sys.exit(f"desktop_figures: the program ended with code {code} on SIGTERM")

def status_field(path, name):
    with open(path) as f:
        for line in f:
            if line.startswith(name + ":"):
                return int(line.split()[1])
    raise KeyError(name)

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
    stop(p)
times.sort()
print(f"start-up to the event loop, {runs} runs (ms): min {times[0]:.1f}, "
      f"median {statistics.median(times):.1f}, mean {statistics.mean(times):.1f}, "
      f"max {times[-1]:.1f}")

p, _ = start()
time.sleep(2)
rss = status_field(f"/proc/{p.pid}/status", "VmRSS")
print(f"resident memory when idle (VmRSS): {rss} kB ({rss / 1024:.1f} MiB)")

window = 30
before = switches(p.pid)
time.sleep(window)
after = switches(p.pid)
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
stop(p)
PY
