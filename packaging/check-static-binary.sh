#!/usr/bin/env bash
# The file support hands out needs nothing of the customer's machine but the
# kernel: no program interpreter, no shared library, and no glibc function
# that would load one at run time. It is stripped, and its debug information
# sits beside it, tied to it by build ID and debug link. It is hardened: a
# static position-independent executable with full RELRO and a stack that
# cannot run code, whose own code checks its stack frames and calls glibc's
# fortified functions.
set -euo pipefail
bin=$1
warnings=$2   # what tools/static-link-guard.sh kept of the link
guard=$3      # tools/static-link-guard.sh itself
objdump=$4    # the binutils objdump of the program's architecture

fail() { echo "$bin: $*" >&2; exit 1; }
# Each grep reads readelf's whole output (no -q): one that stopped at its
# first match would leave readelf writing into a closed pipe, and with
# pipefail its SIGPIPE would read as no match.

readelf -lW "$bin" | grep INTERP >/dev/null && fail "has a program interpreter"
readelf -dW "$bin" | grep NEEDED >/dev/null && fail "needs shared libraries"

# Position-independent, so the kernel places its code and data at another
# address on every start; a PIE flag tells it from a shared library.
readelf -hW "$bin" | grep -E '^ *Type: *DYN ' >/dev/null || fail "is a fixed-address executable"
readelf -dW "$bin" | grep -E '\(FLAGS_1\).* PIE' >/dev/null || fail "is not marked as a position-independent executable"
# Full RELRO: glibc's start code applies every relocation at once (BIND_NOW),
# then makes what it relocated read-only (GNU_RELRO).
readelf -lW "$bin" | grep GNU_RELRO >/dev/null || fail "has no read-only segment after relocation (RELRO)"
readelf -dW "$bin" | grep -E '\(FLAGS\).*BIND_NOW' >/dev/null || fail "binds lazily (no BIND_NOW): its RELRO is partial"
# Without a GNU_STACK header the kernel would make the stack executable.
stack=$(readelf -lW "$bin" | awk '$1 == "GNU_STACK" { print $7 }')
[[ -n $stack ]] || fail "does not say whether its stack may run code"
[[ $stack != *E* ]] || fail "has an executable stack ($stack)"
readelf -SW "$bin" | grep -E '\] \.symtab ' >/dev/null && fail "is not stripped"
readelf -SW "$bin" | grep '\.gnu_debuglink' >/dev/null || fail "has no debug link"

debug=$bin.debug
[[ -f $debug ]] || fail "has no debug file beside it"
readelf -SW "$debug" | grep '\.debug_info' >/dev/null || fail "debug file holds no debug information"
id() { readelf -nW "$1" | sed -n 's/.*Build ID: //p'; }
[[ -n $(id "$bin") && $(id "$bin") == $(id "$debug") ]] || fail "debug file is from another build"

# The stack protector and the fortified calls are in the program's own code:
# glibc and Debian's static libraries bring __stack_chk_fail and a few __*_chk
# functions with them whatever the program is compiled with, so the test is
# that functions of the program (namespace diag, and main) call them. The
# symbols come from the debug file; the calls from the program's code.
calls=$(readelf -sW "$bin.debug" | awk '$4 == "FUNC" && $3 > 0 { print $2, $3, $8 }' |
  awk '
    function num(hex,    i, v) {
      v = 0
      for (i = 1; i <= length(hex); i++) v = v * 16 + index("0123456789abcdef", substr(hex, i, 1)) - 1
      return v
    }
    FNR == NR {
      if ($3 ~ /^__(stack_chk_fail|[a-z0-9_]+_chk)$/) { at = $1; sub(/^0+/, "", at); checked[at] = $3 }
      if ($3 ~ /^_Z[^ ]*4diag/ || $3 == "main") { n++; from[n] = num($1); to[n] = from[n] + $2 }
      next
    }
    $2 ~ /^(call|jmp|bl|b)$/ {
      target = $3; sub(/^0x/, "", target)
      if (!(target in checked)) next
      at = $1; sub(/:$/, "", at); at = num(at)
      for (i = 1; i <= n; i++) if (at >= from[i] && at < to[i]) { seen[checked[target]]++; break }
    }
    END { for (f in seen) print f, seen[f] }
  ' - <("$objdump" -d --no-show-raw-insn "$bin"))
grep -q '^__stack_chk_fail ' <<<"$calls" ||
  fail "no function of the program checks its stack frame (-fstack-protector-strong)"
grep -qv '^__stack_chk_fail ' <<<"$calls" ||
  fail "no function of the program calls a fortified function (_FORTIFY_SOURCE)"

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
echo "static PIE, full RELRO, stack not executable;" \
  "checked by the program's own code: $(paste -sd, <<<"$calls");" \
  "stripped, debug information in $(basename "$debug")"
