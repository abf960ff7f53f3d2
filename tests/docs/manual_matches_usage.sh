#!/usr/bin/env bash
# Every command and option a program's usage text (--help) names has its place in its manual, so
# the two stay in step: a command as an entry of its own (an indented line that starts with it),
# an option as a word of the page.
# Usage: manual_matches_usage.sh PROGRAM MANUAL
set -u
tool=$1
manual=$2
usage=$("$tool" --help) || { echo "FAIL: $tool --help failed" >&2; exit 1; }
page=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -E UTF-8 -l "$manual" 2>/dev/null)
[[ -n $page ]] || { echo "FAIL: $manual does not render" >&2; exit 1; }

commands=$(sed -n 's/^  \([a-z][a-z-]*\)\( .*\)\{0,1\}$/\1/p' <<<"$usage" | sort -u)
options=$(grep -oE '(^|[ [])(--?[A-Za-z][-A-Za-z]*|--)' <<<"$usage" | sed 's/^[ [] *//' | sort -u)
[[ -n $options ]] || { echo "FAIL: no options found in the usage" >&2; exit 1; }

status=0
for command in $commands; do
  if ! grep -qE "^ +${command}( |\$)" <<<"$page"; then
    echo "FAIL: the command '$command' has no entry in $manual" >&2
    status=1
  fi
done
for option in $options; do
  if ! grep -qE -- "(^|[^-[:alnum:]])${option}([^-[:alnum:]]|\$)" <<<"$page"; then
    echo "FAIL: the option '$option' is not in $manual" >&2
    status=1
  fi
done
((status == 0)) && echo "ok: commands ${commands//$'\n'/ } and options ${options//$'\n'/ } are in $manual"
exit $status
