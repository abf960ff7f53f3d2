#!/usr/bin/env bash
# Runs the interoperability tests (label "interop") once more while another volume holding a
# filled trash of this user is mounted, as a plugged-in disk would be, and checks both that they
# pass and that they leave that trash exactly as it was. The volume is a tmpfs mounted in a mount
# namespace of this script's own with private propagation: the machine never sees it.
# Argument: the CMake preset whose build is tested (default: "default").
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ ${KELVARY_VOLUME_NAMESPACE-} != 1 ]]; then
  export KELVARY_VOLUME_NAMESPACE=1
  # Root unshares the mount namespace alone; a user maps itself to root in a user namespace.
  if ((EUID == 0)); then
    exec unshare --mount --propagation private bash "$0" "$@"
  fi
  exec unshare --map-root-user --mount --propagation private bash "$0" "$@"
fi

preset=${1:-default}
volume=$(mktemp -d "${TMPDIR:-/tmp}/kelvary-volume.XXXXXX")
trap 'umount --lazy "$volume" 2>/dev/null || true; rmdir "$volume"' EXIT
mount -t tmpfs -o mode=0755 kelvary-volume "$volume"

trash="$volume/.Trash-$(id -u)"
mkdir -m 0700 "$trash" "$trash/files" "$trash/info"
printf 'canary\n' >"$trash/files/canary"
printf '[Trash Info]\nPath=%s\nDeletionDate=2020-01-01T00:00:00\n' "$volume/canary" \
  >"$trash/info/canary.trashinfo"
# Every name below the trash with its type, mode, size, times and content.
state() {
  (cd "$trash" && find . -printf '%p %y %m %s %T@ %C@\n' | sort &&
    cat files/canary info/canary.trashinfo 2>&1) || true
}
before=$(state)

echo "== interop tests with a trash on another volume ($volume)"
passed=1
ctest --preset "$preset" -L interop --no-tests=error --output-on-failure || passed=0

after=$(state)
if [[ $after != "$before" ]]; then
  echo "the other volume's trash changed:" >&2
  diff <(echo "$before") <(echo "$after") >&2 || true
  exit 1
fi
echo "== the other volume's trash is untouched"
((passed)) || { echo "the interop tests failed with another volume's trash mounted" >&2; exit 1; }
