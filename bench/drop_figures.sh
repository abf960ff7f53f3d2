#!/usr/bin/env bash
# Whole-program figures of a file drop on the desktop can, on a private X desktop (run by hand;
# it builds nothing), side by side in one run:
#
#   bench/drop_figures.sh build/default/bin/kelvary [files]
#
# 1. A real XDND drop of `files` small files (default 1 000) on the program's can: the drag
#    source helper (target drag_source, next to the program) offers them as file URLs, xdotool
#    presses on it, moves in 12 steps of 60 ms onto the can's centre and releases. Timed from the
#    release to every file being gone from its folder and files/ and info/ of the home Trash each
#    holding `files` entries (polled every 5 ms), and to the can writing the count of them.
# 2. `gio trash` of as many other files in the same home, all in one command, on an empty Trash
#    with the program stopped: the command's start to its end, then the Trash checked the same way.
# 3. The audio streams the drop opened: a private pulseaudio with a null sink serves the program
#    (PULSE_SERVER), and `pactl subscribe` reports each sink input made and removed during the
#    drop, which gives both the number opened and the most open at once.
#
# The program writes "kelvary: can counts "N"" for each count when KELVARY_TRACE_STARTUP is set.
# Everything runs in a private HOME whose mount table is the program's own (the machine's volumes
# are never looked at); every process started is stopped at the end.
set -euo pipefail

program=${1:?usage: bench/drop_figures.sh PROGRAM [files]}
files=${2:-1000}
program=$(realpath "$program")
[[ -x $program ]] || { echo "drop_figures: $program is not executable" >&2; exit 1; }
source_tool=$(dirname "$program")/drag_source
[[ -x $source_tool ]] || { echo "drop_figures: $source_tool is missing (target drag_source)" >&2; exit 1; }
for tool in gio pulseaudio pactl; do
  command -v "$tool" >/dev/null || { echo "drop_figures: $tool is missing (scripts/setup.sh)" >&2; exit 1; }
done
# shellcheck source=bench/private_desktop.sh
source "$(dirname "$0")/private_desktop.sh"

# The sound server sees only the private folders and answers only on its private socket.
pulse_socket=$run/pulse.sock
export PULSE_RUNTIME_PATH=$run/pulse PULSE_STATE_PATH=$work/pulse-state
pulse_cmd=(pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --log-target=stderr
  --log-level=error -L "module-null-sink sink_name=kelvary_null"
  -L "module-native-protocol-unix auth-anonymous=1 socket=$pulse_socket")
HOME=$home XDG_RUNTIME_DIR=$run "${pulse_cmd[@]}" >/dev/null 2>"$work/pulse.log" &
pids+=($!)
wait_for 20 "pulseaudio" test -S "$pulse_socket"
export PULSE_SERVER=unix:$pulse_socket

echo "== Kelvary drop figures"
describe_desktop "$program"
echo "source:   $source_tool X Y PATH... (driven with xdotool)"
echo "sound:    PULSE_SERVER=$PULSE_SERVER PULSE_RUNTIME_PATH=$PULSE_RUNTIME_PATH PULSE_STATE_PATH=$PULSE_STATE_PATH"
echo "  ${pulse_cmd[*]}"
echo

PYTHONDONTWRITEBYTECODE=1 PYTHONPATH=$(dirname "$0") python3 - "$program" "$home" "$run" "$files" "$source_tool" <<'PY'
import os, re, subprocess, sys, threading, time
from program_figures import Figures, viewable_can, viewable_window

program, home, run, n, source_tool = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5]
fig = Figures("drop_figures", program, home, run)
fig.describe_env()
sound_env = {k: os.environ[k] for k in ("PULSE_SERVER", "PULSE_RUNTIME_PATH", "PULSE_STATE_PATH")}
print(f"  and PULSE_SERVER={sound_env['PULSE_SERVER']}")
print("preferences: ShowTrashOnDesk 1, NoWelcome 1, WindowX 700, WindowY 300, DeskTrashIconSize 0 (96 px), "
      "DeskTrashIconStyle 1")
POLL = 0.005

def make_files(folder):
    os.makedirs(folder)
    paths = [f"{folder}file{i:05}.txt" for i in range(n)]
    for p in paths:
        with open(p, "w") as f:
            f.write("a small file\n")
    return paths

def wait_all_trashed(folder, t0, what):
    """Polls until the folder is empty and the Trash holds every file: the times the first file
    was seen gone and the time all that was so."""
    first = None
    while True:
        now = time.monotonic()
        left = len(os.listdir(folder))
        if left < n and first is None:
            first = now
        if left == 0 and fig.trash_holds() == (n, n):
            return first, now
        if now - t0 > 120:
            fig.fail(f"{what}: after 120 s the folder holds {len(os.listdir(folder))} files and "
                     f"the Trash {fig.trash_holds()} (files/, info/)")
        time.sleep(POLL)

def xdotool(*args):
    subprocess.run(["xdotool", *map(str, args)], check=True)

def wait_window(find, what):
    end = time.monotonic() + 30
    while (found := find()) is None:
        if time.monotonic() > end:
            fig.fail(f"{what} did not show")
        time.sleep(0.05)
    return found[1]

def centre(g):
    return g[0] + g[2] // 2, g[1] + g[3] // 2

class SinkInputs:
    """`pactl subscribe` on a thread: the sink inputs made and removed, each with its time."""
    def __init__(self):
        self.events = []
        self.p = subprocess.Popen(["pactl", "subscribe"], env={**fig.env, **sound_env},
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.p.stdout:
            m = re.match(r"Event '(new|remove)' on sink-input #(\d+)", line)
            if m:
                self.events.append((time.monotonic(), m.group(1), int(m.group(2))))

    def stop(self):
        self.p.terminate()
        self.p.wait()

    def figures(self):
        opened, live, most = 0, set(), 0
        for _, kind, index in self.events:
            if kind == "new":
                opened += 1
                live.add(index)
                most = max(most, len(live))
            else:
                live.discard(index)
        return opened, most, len(live)

def pactl_sink_inputs():
    out = subprocess.run(["pactl", "list", "short", "sink-inputs"], env={**fig.env, **sound_env},
                         capture_output=True, text=True, check=True).stdout
    return len(out.splitlines())

# ---- 1. and 3. The drop, with the streams it opens -------------------------------------------
print(f"\n== 1. a real drop of {n} files on the can, and the audio streams it opens")
fig.empty_trash()
drop_folder = home + "dropped/"
drop_paths = make_files(drop_folder)
fig.write_prefs(ShowTrashOnDesk=1, WindowX=700, WindowY=300, DeskTrashIconSize=0, DeskTrashIconStyle=1)
prog = fig.start(sound_env)
can = wait_window(lambda: viewable_can(prog.p.pid), "the can")
# The can counts the empty Trash once it is up; the drop's count comes after that.
time.sleep(2)
source = subprocess.Popen([source_tool, "100", "300", *drop_paths], env=fig.env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
if source.stdout.readline().strip() != "ready":
    fig.fail("the drag source did not start")
src = wait_window(lambda: viewable_window(["--name", "kelvary-drag-source"], 120, 120), "the drag source")
finished = []
threading.Thread(target=lambda: finished.extend((time.monotonic(), l.strip()) for l in source.stdout),
                 daemon=True).start()
print(f"can at {can[0]},{can[1]} ({can[2]}x{can[3]}); drag source at {src[0]},{src[1]} ({src[2]}x{src[3]})")
sinks = SinkInputs()
time.sleep(0.5)
(x0, y0), (x1, y1) = centre(src), centre(can)
xdotool("mousemove", x0, y0)
time.sleep(0.1)
xdotool("mousedown", 1)
steps = 12
for i in range(1, steps + 1):
    time.sleep(0.06)
    xdotool("mousemove", x0 + (x1 - x0) * i // steps, y0 + (y1 - y0) * i // steps)
time.sleep(0.2)
t0 = time.monotonic()
xdotool("mouseup", 1)
t_first, t_done = wait_all_trashed(drop_folder, t0, "the drop")
t_count = prog.wait_for(lambda l: l == f'kelvary: can counts "{n}"', 30, after=t0)
# Each sound is under half a second: by now every stream the drop opened has ended.
time.sleep(2)
sinks.stop()
left = pactl_sink_inputs()
opened, most, still = sinks.figures()
source.terminate()
source.wait()
drag_end = [f"{l} at {(t - t0) * 1000:.0f} ms" for t, l in finished if l.startswith("drag-finished")]
prog.stop()
drop_ms = (t_done - t0) * 1000
print(f"release to every file in the Trash ({n} gone from the folder, files/ and info/ {n} each): {drop_ms:.0f} ms")
print(f"release to the first file seen gone from the folder: {(t_first - t0) * 1000:.0f} ms "
      f"(the drag's data fetched and the first put done)")
print(f"release to the can's count \"{n}\": {(t_count - t0) * 1000:.0f} ms")
print(f"drag source: {', '.join(drag_end) or 'no drag-finished line'}")
print(f"audio streams (sink inputs) opened during the drop: {opened}; most at once: {most}; "
      f"still open 2 s after the count: {still} (pactl list short sink-inputs: {left})")

# ---- 2. gio trash of as many files -----------------------------------------------------------
print(f"\n== 2. gio trash of {n} other files in one command (empty Trash, program stopped)")
fig.empty_trash()
gio_folder = home + "gio/"
gio_paths = make_files(gio_folder)
print(f"command: gio trash {gio_folder}file00000.txt ... {gio_folder}file{n - 1:05}.txt")
t0 = time.monotonic()
subprocess.run(["gio", "trash", *gio_paths], env=fig.env, check=True)
t_end = time.monotonic()
wait_all_trashed(gio_folder, t0, "gio trash")
gio_ms = (t_end - t0) * 1000
print(f"gio trash, start to end: {gio_ms:.0f} ms (then {n} gone from the folder, files/ and info/ {n} each)")

print(f"\n== {n} files: drop on the can {drop_ms:.0f} ms, gio trash {gio_ms:.0f} ms "
      f"(drop / gio = {drop_ms / gio_ms:.2f}); audio streams opened {opened}, most at once {most}")
PY
