#!/usr/bin/env bash
# The cost of a build of the handed-out file to whoever starts it: the file's
# size and the wall time of `-selftest` (the kernel loads it, the start code
# relocates it, the catalogue and the expressions are built, the fixtures
# are checked, it exits), which touches no network.
#
#   bench/startup.sh [-n RUNS] FILE...
#
# The files run in turn (A B A B ...) after one warm-up each, RUNS times each
# (default 30), so a drift of the machine's speed falls on all of them; each
# gets its size and the minimum, median and maximum in milliseconds. A file
# for another architecture runs through its qemu user emulator
# (qemu-aarch64-static for arm64): its times are mostly the emulator's, so
# compare them only with those of another file of the same architecture.
set -euo pipefail
runs=30
if [[ ${1:-} == -n ]]; then
  runs=$2
  shift 2
fi
(($# > 0)) || { echo "usage: $0 [-n RUNS] FILE..." >&2; exit 2; }

# The command that starts FILE on this machine.
launcher() {
  local machine
  machine=$(readelf -hW "$1" | sed -n 's/^ *Machine: *//p')
  case $machine:$(uname -m) in
    *X86-64*:x86_64 | *AArch64*:aarch64) ;;
    *AArch64*:*) echo qemu-aarch64-static ;;
    *X86-64*:*) echo qemu-x86_64-static ;;
    *) echo "$1: unknown machine $machine" >&2; return 1 ;;
  esac
}

# Milliseconds of one -selftest run of FILE (through LAUNCHER, if any).
once() {
  local start end
  start=$EPOCHREALTIME
  $2 "$1" -selftest >/dev/null || { echo "$1: the self-test fails" >&2; exit 1; }
  end=$EPOCHREALTIME
  echo "$(((${end/./} - ${start/./}) / 1000)).$(((${end/./} - ${start/./}) % 1000 / 100))"
}

declare -A launch times
for file in "$@"; do
  launch[$file]=$(launcher "$file")
  once "$file" "${launch[$file]}" >/dev/null
  times[$file]=""
done
for ((i = 0; i < runs; i++)); do
  for file in "$@"; do
    times[$file]+="$(once "$file" "${launch[$file]}") "
  done
done

printf '%-40s %10s %9s %9s %9s\n' file bytes min_ms median_ms max_ms
for file in "$@"; do
  read -r -a sorted <<<"$(tr ' ' '\n' <<<"${times[$file]}" | sed '/^$/d' | sort -n | paste -sd' ')"
  n=${#sorted[@]}
  if ((n % 2)); then
    median=${sorted[n / 2]}
  else
    median=$(awk -v a="${sorted[n / 2 - 1]}" -v b="${sorted[n / 2]}" 'BEGIN { printf "%.1f", (a + b) / 2 }')
  fi
  printf '%-40s %10d %9s %9s %9s\n' "$file" "$(stat -c %s "$file")" \
    "${sorted[0]}" "$median" "${sorted[n - 1]}"
done
