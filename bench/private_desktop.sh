# shellcheck shell=bash
# Sourced by the whole-program figures: a private X desktop for one run of them. Xvfb on a free
# display (-displayfd), a private D-Bus session bus, openbox and trayer, and a private HOME and
# runtime folder, all under $work, stopped and removed when the script exits. After it:
# $work, $home (ending with "/"), $run, DISPLAY exported, and xvfb_cmd, bus_cmd, wm_cmd, tray_cmd
# for the report (describe_desktop PROGRAM prints them). The caller has set `set -euo pipefail`.
for tool in Xvfb dbus-daemon openbox trayer xdpyinfo xprop xdotool python3; do
  command -v "$tool" >/dev/null || { echo "figures: $tool is missing (scripts/setup.sh)" >&2; exit 1; }
done

work=$(mktemp -d /tmp/kelvary-figures-XXXXXX)
pids=()
cleanup() {
  trap - EXIT INT TERM
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do wait "${pids[i]}" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

home=$work/home/
run=$work/run
mkdir -p "$home/Library/Preferences" "$run"
chmod 700 "$run"

wait_for() {  # wait_for SECONDS DESCRIPTION COMMAND...
  local seconds=$1 what=$2
  shift 2
  for ((i = 0; i < seconds * 20; i++)); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.05
  done
  echo "figures: $what did not come up" >&2
  exit 1
}

screen=1280x800x24
xvfb_cmd=(Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset)
"${xvfb_cmd[@]}" 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
wait_for 20 "Xvfb" test -s "$work/display"
DISPLAY=":$(head -n 1 "$work/display")"
export DISPLAY
wait_for 20 "the X server" xdpyinfo

cat >"$work/bus.conf" <<EOF
<busconfig>
  <type>session</type>
  <listen>unix:path=$run/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
bus_cmd=(dbus-daemon "--config-file=$work/bus.conf" --nofork)
"${bus_cmd[@]}" >/dev/null 2>"$work/bus.log" &
pids+=($!)
wait_for 20 "the session bus" test -S "$run/bus"

wm_cmd=(openbox --sm-disable)
HOME=$home "${wm_cmd[@]}" >/dev/null 2>&1 &
pids+=($!)
wait_for 20 "openbox" sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"'

tray_cmd=(trayer --edge top --align right --widthtype request --height 32 --SetDockType true)
HOME=$home "${tray_cmd[@]}" >/dev/null 2>&1 &
pids+=($!)
wait_for 20 "trayer" xdotool search --onlyvisible --class trayer

describe_desktop() {  # describe_desktop PROGRAM: what ran where, for the head of a report
  echo "program:  $1"
  echo "machine:  $(nproc) cores, $(uname -sr)"
  echo "desktop:  $DISPLAY"
  echo "  ${xvfb_cmd[*]}"
  echo "  ${bus_cmd[*]}"
  echo "  ${wm_cmd[*]}"
  echo "  ${tray_cmd[*]}"
}
