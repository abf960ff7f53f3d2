#!/usr/bin/env bash
# Each built manual renders through man without a single warning from groff (-ww).
set -u
status=0
for manual in "$@"; do
  errors=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l "$manual" 2>&1 >/dev/null)
  code=$?
  text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -E UTF-8 -l "$manual" 2>/dev/null)
  if ((code != 0)) || [[ -n $errors ]]; then
    echo "FAIL: $manual: man exited $code and said:" >&2
    echo "$errors" >&2
    status=1
  elif [[ $text != *NAME* || $text != *SYNOPSIS* || $text != *EXIT\ STATUS* ]]; then
    echo "FAIL: $manual: NAME, SYNOPSIS or EXIT STATUS is missing" >&2
    status=1
  else
    echo "ok: $manual"
  fi
done
exit $status
