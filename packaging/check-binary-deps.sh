#!/usr/bin/env bash
# The binary handed to customers must run on any current Linux: libstdc++,
# libgcc and RE2 are linked in, and only glibc's own libraries may be needed.
set -euo pipefail
bin=$1
allowed='^(libc\.so\.6|libm\.so\.6|ld-linux-x86-64\.so\.2|ld-linux-aarch64\.so\.1|libmvec\.so\.1)$'
needed=$(readelf -d "$bin" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
[[ -n $needed ]] || { echo "no NEEDED entries read from $bin" >&2; exit 1; }
bad=$(grep -Ev "$allowed" <<<"$needed" || true)
if [[ -n $bad ]]; then
  echo "$bin needs libraries beyond glibc:" >&2
  echo "$bad" >&2
  exit 1
fi
echo "needs only: $(tr '\n' ' ' <<<"$needed")"
