#!/usr/bin/env bash
# The file support hands out needs nothing of the customer's machine but the
# kernel: no program interpreter, no shared library, and no glibc function
# that would load one at run time. It is stripped, and its debug information
# sits beside it, tied to it by build ID and debug link.
set -euo pipefail
bin=$1
warnings=$2   # what tools/static-link-guard.sh kept of the link
guard=$3      # tools/static-link-guard.sh itself

fail() { echo "$bin: $*" >&2; exit 1; }

readelf -lW "$bin" | grep -q INTERP && fail "has a program interpreter"
readelf -dW "$bin" | grep -q NEEDED && fail "needs shared libraries"
readelf -SW "$bin" | grep -qE '\] \.symtab ' && fail "is not stripped"
readelf -SW "$bin" | grep -q '\.gnu_debuglink' || fail "has no debug link"

debug=$bin.debug
[[ -f $debug ]] || fail "has no debug file beside it"
readelf -SW "$debug" | grep -q '\.debug_info' || fail "debug file holds no debug information"
id() { readelf -nW "$1" | sed -n 's/.*Build ID: //p'; }
[[ -n $(id "$bin") && $(id "$bin") == $(id "$debug") ]] || fail "debug file is from another build"

# The one warning the link may give (see the guard for why).
unexpected=$(grep -vx 'getservbyport_r' "$warnings" || true)
[[ -z $unexpected ]] || fail "links functions that need glibc's shared libraries: $unexpected"

# The guard itself fails a link that warns of anything else.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# A stand-in linker that gives the warning glibc gives for its argument.
cat >"$scratch/ld" <<'LD'
#!/bin/sh
echo "(.text+0x320): warning: Using '$1' in statically linked applications requires at runtime the shared libraries from the glibc version used for linking" >&2
LD
chmod +x "$scratch/ld"
"$guard" "$scratch/allowed" "$scratch/ld" getservbyport_r 2>/dev/null ||
  fail "the link guard refuses the allowed warning"
if "$guard" "$scratch/refused" "$scratch/ld" getpwnam 2>/dev/null; then
  fail "the link guard lets a getpwnam warning pass"
fi
echo "static, stripped, debug information in $(basename "$debug")"
