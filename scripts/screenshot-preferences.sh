#!/usr/bin/env bash
# Writes a picture of the preferences window as a first run shows it: the built program on a
# private X desktop (Xvfb, openbox, trayer; see bench/private_desktop.sh), the window opened from
# the status menu with the keys a user would press, its content captured with ImageMagick's
# import. Look at it after changing the window's layout or the toolkit's controls.
#
#   scripts/screenshot-preferences.sh [BUILD_DIR] [OUT.png]   (defaults: build/default,
#                                                              docs/preferences.png)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/default}
out=${2:-docs/preferences.png}
program=$build/bin/kelvary
[[ -x "$program" ]] || { echo "screenshot: no $program; build the kelvary target first" >&2; exit 1; }
command -v import >/dev/null || { echo "screenshot: ImageMagick's import is needed (scripts/setup.sh)" >&2; exit 1; }
out=$(realpath -m "$out")

source bench/private_desktop.sh

# What a first run stores, with the welcome already answered.
python3 - "$home/Library/Preferences/com.morvane.Kelvary.plist" <<'PY'
import plistlib, sys
first_run = {
    "ShortKey1": "", "ShortKey2": "", "ShortKey3": "", "RefreshInterval": 60,
    "AutoEmptyTrash": 0, "ShowTrashOnDesk": 0, "DeskTrashIconSize": 1, "ConfirmEmpty": 0,
    "RightMenu": 0, "WindowX": 640, "WindowY": 640, "WinScrn": 0, "StickyTrashWin": 0,
    "DeskTrashIconStyle": 0, "CustomSound": 0, "SfxAppName": "", "CountColor": 0, "Login": 0,
    "NoWelcome": 1,
}
with open(sys.argv[1], "wb") as f:
    plistlib.dump(first_run, f, fmt=plistlib.FMT_BINARY)
PY

HOME=$home XDG_RUNTIME_DIR=$run DBUS_SESSION_BUS_ADDRESS=unix:path=$run/bus \
  "$program" >"$work/program.log" 2>&1 &
pid=$!
pids+=("$pid")

tray_icon() {  # the program's viewable window inside the tray: its geometry as shell words
  local w
  for w in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
    local geometry
    geometry=$(xdotool getwindowgeometry --shell "$w")
    local WIDTH HEIGHT X Y
    eval "$geometry"
    if ((WIDTH >= 8 && WIDTH <= 64 && HEIGHT >= 8 && HEIGHT <= 64)); then
      echo "$geometry"
      return 0
    fi
  done
  return 1
}
wait_for 30 "the program's tray icon" tray_icon
eval "$(tray_icon)"
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 1
sleep 1
# Off the menu, so that the keys count from its top: Empty Trash, Inspect Trash, Show Desktop
# Trash, Auto-empty, Preferences.
xdotool mousemove 0 0
for key in Down Down Down Down Down Return; do xdotool key "$key"; sleep 0.1; done

wait_for 20 "the preferences window" xdotool search --onlyvisible --name '^Preferences$'
window=$(xdotool search --onlyvisible --name '^Preferences$' | head -n 1)
# Let it paint before it is read back.
sleep 1
mkdir -p "$(dirname "$out")"
import -window "$window" "$out"
echo "screenshot: $out"
