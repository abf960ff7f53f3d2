#!/usr/bin/env bash
# The bash completion of kelvary-trash in a real bash: each case sets COMP_WORDS and COMP_CWORD as
# readline would, calls the completion function and compares COMPREPLY. It runs in a private home
# whose Trash holds items, with a mount table of its own, so restore offers their original paths
# and nothing of the machine's is read or written.
# Usage: completion_test.sh COMPLETION_FILE KELVARY_TRASH
set -u
completion=$1
tool=$2

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
export HOME=$root/home
export XDG_DATA_HOME=$HOME/.local/share
mkdir -p "$HOME/work/sub" "$HOME/other"
printf '100 1 250:1 / %s rw,relatime shared:1 - ext4 /dev/test-home rw\n' "$HOME" >"$root/mountinfo"
export KELVARY_TEST_ONLY_MOUNT_TABLE=$root/mountinfo
export KELVARY_TEST_ONLY_FORBID_SYSTEM_MOUNT_TABLE=1

cd "$HOME/work" || exit 1
for name in 'report one.txt' 'per%cent' notes -dash 'back\slash' $'new\nline' $'tab\there'; do
  printf x >"$name"
done
mkdir 'old dir'
printf x >"$HOME/other/report two.txt"
"$tool" put -- 'report one.txt' 'per%cent' 'back\slash' $'new\nline' $'tab\there' 'old dir' \
  "$HOME/other/report two.txt" || { echo "FAIL: cannot fill the Trash" >&2; exit 1; }

# shellcheck source=/dev/null
source "$completion"
complete -p kelvary-trash >/dev/null || { echo "FAIL: no completion registered" >&2; exit 1; }

failures=0
# expect WORDS... '=>' EXPECTED...: the last word is the one being completed.
expect() {
  local words=() wanted=() got
  while [[ $1 != '=>' ]]; do words+=("$1"); shift; done
  shift
  wanted=("$@")
  COMP_WORDS=("$tool" "${words[@]}")
  COMP_CWORD=${#words[@]}
  COMP_LINE="${COMP_WORDS[*]}"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _kelvary_trash "$tool" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort)
  local want
  want=$(printf '%s\n' "${wanted[@]}" | LC_ALL=C sort)
  ((${#COMPREPLY[@]} == 0)) && got=''
  ((${#wanted[@]} == 0)) && want=''
  if [[ $got != "$want" ]]; then
    printf 'FAIL: kelvary-trash %s\n  expected: %q\n  got:      %q\n' "${words[*]}" "$want" "$got" >&2
    failures=$((failures + 1))
  fi
}

# Commands and the tool's own options.
expect '' '=>' --help --version count empty list open put restore
expect re '=>' restore
expect --v '=>' --version
expect e '=>' empty
# put: files, and -- to end the options; after it a name may start with a dash.
expect put '' '=>' -dash notes sub
expect put no '=>' notes
expect put - '=>' --
expect put -- - '=>' -dash
expect put "$HOME/other/" '=>' # its only file went to the Trash
# restore: its options, nothing after --date (a date holds colons), then original paths of the
# items in the Trash (relative ones from the current folder, whatever their bytes) and folders.
expect restore - '=>' --date --list --
expect restore rep '=>' 'report one.txt'
expect restore 'report\ o' '=>' 'report one.txt'
expect restore "'report o" '=>' 'report one.txt'
expect restore '"report o' '=>' 'report one.txt'
expect restore per '=>' 'per%cent'
expect restore back '=>' 'back\slash'
expect restore tab '=>' $'tab\there'
expect restore new '=>' # a name with a line feed cannot be a word
expect restore old '=>' 'old dir'
expect restore '' '=>' 'report one.txt' 'per%cent' 'back\slash' $'tab\there' 'old dir' sub
expect restore --list su '=>' sub
expect restore "$HOME/other/rep" '=>' "$HOME/other/report two.txt"
# shellcheck disable=SC2088 # a tilde as typed, for the completion to expand
expect restore '~/other/rep' '=>' "$HOME/other/report two.txt"
expect restore -- --date 'rep' '=>' 'report one.txt'
# After --date the dates list prints, each once; past a colon in the word, what follows it (the
# shell splits the word there, and puts back only the part after the colon).
COMP_WORDBREAKS=$' \t\n"\'><=;|&(:'
mapfile -t dates < <("$tool" list | cut -f1 | LC_ALL=C sort -u)
((${#dates[@]} > 0)) || { echo "FAIL: list shows no dates" >&2; exit 1; }
# The dates that begin with $1, each without its first $2 characters.
dates_from() {
  local date
  for date in "${dates[@]}"; do [[ $date == "$1"* ]] && printf '%s\n' "${date:$2}"; done
}
hour=${dates[0]:0:13}
minute=${dates[0]:0:15}
mapfile -t in_hour < <(dates_from "$hour" 0)
mapfile -t past_colon < <(dates_from "$minute" 14)
expect restore --date '' '=>' "${dates[@]}"
expect restore --date "$hour" '=>' "${in_hour[@]}"
expect restore --date "$minute" '=>' "${past_colon[@]}"
expect restore --date 1999 '=>'
expect restore --list "$hour" '=>'
# Commands that take nothing.
expect count '' '=>'
expect list '' '=>'
expect open '' '=>'

if ((failures > 0)); then
  echo "$failures completion case(s) failed" >&2
  exit 1
fi
echo "ok: every completion case"
