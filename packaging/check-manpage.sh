#!/usr/bin/env bash
# The man page renders without a single groff warning.
set -euo pipefail
page=$1
warnings=$(LC_ALL=C.UTF-8 groff -w all -man -Tutf8 -z "$page" 2>&1)
if [[ -n $warnings ]]; then
  echo "$warnings" >&2
  exit 1
fi
# man itself must find a NAME section and render something.
out=$(MANWIDTH=80 man -l "$page" 2>&1)
grep -q 'hopwise-client' <<<"$out"
echo "man page lints clean"
