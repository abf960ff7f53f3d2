#!/usr/bin/env bash
# Builds Kelvary and starts it. Without a display it first starts a private X server (Xvfb) with a
# window manager (openbox), a tray (trayer) and a compositing manager (xcompmgr) on a free display
# number, and prints how to look at it. Ctrl+C stops everything this script started.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc 2>/dev/null || echo 2)"
program=$PWD/build/default/bin/kelvary

if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  exec "$program"
fi

pids=()
cleanup() {
  trap - INT TERM EXIT
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  # Kelvary ignores a quit request while one of its windows or boxes is open; give everything a
  # moment, then stop what is left for good.
  for _ in $(seq 30); do
    alive=0
    for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null && alive=1; done
    ((alive)) || break
    sleep 0.1
  done
  for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

display=""
for n in $(seq 90 250); do
  [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]] && continue
  Xvfb ":$n" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 50); do
    if xdpyinfo -display ":$n" >/dev/null 2>&1; then display=":$n"; break; fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if [[ -n "$display" ]]; then pids+=("$pid"); break; fi
  kill "$pid" 2>/dev/null || true
done
[[ -n "$display" ]] || { echo "start: could not start Xvfb on a free display" >&2; exit 1; }
export DISPLAY=$display

openbox --sm-disable >/dev/null 2>&1 & pids+=($!)
trayer --edge top --align right --widthtype request --height 28 --SetDockType true \
  >/dev/null 2>&1 & pids+=($!)
xcompmgr >/dev/null 2>&1 & pids+=($!)

echo "Kelvary runs on the private display $DISPLAY."
echo "Screenshot: DISPLAY=$DISPLAY import -window root /tmp/kelvary.png"
echo "Ctrl+C stops Kelvary and the display."

set +e
"$program" &
pids+=($!)
wait "${pids[-1]}"
status=$?
set -e
exit "$status"
