#!/usr/bin/env bash
# Builds the Debian package from a finished build folder, unpacks it into a
# scratch root and runs the self-test from there (no network involved).
set -euo pipefail
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cpack --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 || {
  cat "$scratch/cpack.log" >&2
  exit 1
}
deb=$(ls "$scratch"/out/*.deb)
echo "built $(basename "$deb")"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
grep -q 'iputils-ping | inetutils-ping' <<<"$depends"
grep -q 'traceroute' <<<"$depends"

mkdir "$scratch/root"
dpkg -x "$deb" "$scratch/root"
test -x "$scratch/root/usr/bin/hopwise-client"
test -f "$scratch/root/usr/share/man/man1/hopwise-client.1.gz"
"$scratch/root/usr/bin/hopwise-client" -selftest >"$scratch/selftest.log" || {
  cat "$scratch/selftest.log" >&2
  exit 1
}
tail -n 1 "$scratch/selftest.log"
