#!/bin/sh
# Runs the link of the handed-out binary (the command line follows the log
# path) and fails it when glibc warns that a function the program can reach
# needs glibc's shared libraries at run time: a static binary would then
# break on a machine whose glibc differs. The warnings seen are kept in LOG
# for the package checks.
#
# One warning is known and allowed: Debian's libcares.a links its
# ares_getnameinfo object for a helper that ares_create_query needs, and that
# object refers to getservbyport_r, which only service-name lookups reach.
# The program asks for none (it looks up host names of addresses only).
#
# usage: static-link-guard.sh LOG LINK-COMMAND...
set -u
log=$1
shift
out=$(mktemp)
"$@" 2>"$out"
status=$?
cat "$out" >&2
grep -o "Using '[^']*' in statically linked applications requires at runtime" "$out" |
  sed "s/^Using '\([^']*\)'.*/\1/" | sort -u >"$log"
rm -f "$out"
[ "$status" -eq 0 ] || exit "$status"
unexpected=$(grep -vx 'getservbyport_r' "$log")
if [ -n "$unexpected" ]; then
  echo "static-link-guard: these functions need glibc's shared libraries at run time:" >&2
  echo "$unexpected" >&2
  # The output must not pass for a good binary on the next build.
  while [ $# -gt 1 ]; do
    if [ "$1" = "-o" ]; then rm -f "$2"; fi
    shift
  done
  exit 1
fi
exit 0
