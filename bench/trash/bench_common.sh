# Shared by the Trash benchmarks of this folder: sourced, never run.

# The program to measure, as an absolute path; stops the script when it is not built.
kelvary_program() {  # path
  local program
  program=$(readlink -f "$1")
  [[ -x $program ]] || { echo "no kelvary-trash at $program: build it first" >&2; exit 2; }
  echo "$program"
}

# A private home below `base` for every tool measured (HOME, XDG_DATA_HOME, GIO's own Trash code,
# one locale); sets trash, work and results below it and makes the folders.
use_private_home() {  # base
  export HOME=$1/home XDG_DATA_HOME=$1/home/data GIO_USE_VFS=local LC_ALL=C.UTF-8
  trash=$XDG_DATA_HOME/Trash
  work=$1/work
  results=$1/results
  mkdir -p "$HOME" "$work" "$results"
}

require_tools() {  # tool...
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup.sh installs it)" >&2; exit 2; }
  done
}

# Small files f000000, f000001, ... in a folder; exported for hyperfine's --prepare.
make_files() {  # folder count
  python3 - "$1" "$2" <<'PY'
import os, sys
folder, n = sys.argv[1], int(sys.argv[2])
os.makedirs(folder, exist_ok=True)
for i in range(n):
    fd = os.open(f"{folder}/f{i:06d}", os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    os.write(fd, b"small file\n")
    os.close(fd)
PY
}
export -f make_files
