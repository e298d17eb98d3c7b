#!/usr/bin/env bash
# The man page renders without a single groff warning, and its examples
# render as a reader would type them.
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
# Quotes that group a macro's arguments are not printed: an example that
# shows them to the reader writes them as \(dq.
if ! grep -qF 'hopwise-client -client "ACME Ltd"' <<<"$out"; then
  echo 'the -client example does not render as: hopwise-client -client "ACME Ltd"' >&2
  exit 1
fi
echo "man page lints clean"
