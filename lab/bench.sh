#!/usr/bin/env bash
# Benchmark (not a test): how close a run of hopwise-client comes to the
# time its packet counts impose, in the healthy lab where every reply comes
# back in a fraction of a millisecond.
#
#   bench.sh BUILD_DIR [RUNS] [shapes]   (RUNS of each kind, default 3;
#                                         "shapes": only the last part; root)
#   bench.sh BUILD_DIR RUNS vs OTHER_BUILD_DIR
#                                        standard runs of the two builds in
#                                        turn in one healthy lab: medians and
#                                        the ratio (what a change costs)
#
# A run's floor is what the 0.25 s ping interval alone forces: phases and
# paths run one after another, the pings inside one phase or one path run
# side by side, so each phase and each path costs at least (count - 1) x
# 0.25 s for its echoes, plus the time of the path's trace. The ratio is the
# measured wall time over that floor. For comparison, mtr -r pings the same
# six paths with the same counts and interval, one path after another.
#
# Then the shapes that used to cost a run its time: a network that lets only
# TCP out (icmp-blocked: every ping lost, handshakes instead, traces silent
# past hop 1) and a site that drops traceroute's probes (filtered-ratelimit),
# each a standard run timed beside a standard run of the healthy lab.
set -euo pipefail

LAB_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
LAB=$LAB_DIR/lab.sh

(($# >= 1)) || { echo "usage: bench.sh BUILD_DIR [RUNS] [shapes | vs OTHER_BUILD_DIR]" >&2; exit 2; }
build=$(cd "$1" && pwd)
runs=${2:-3}
client=$build/hopwise-client
[[ $(id -u) -eq 0 ]] || { echo "bench: needs root for the lab" >&2; exit 1; }
[[ -x $client ]] || { echo "bench: $client is not built" >&2; exit 1; }
if [[ ${3:-} != vs ]]; then
  command -v mtr >/dev/null || { echo "bench: mtr is not installed" >&2; exit 1; }
fi

"$LAB" reap
prefix=$("$LAB" new-prefix)
work=$(mktemp -d "${TMPDIR:-/tmp}/hwlab-bench.XXXXXX")
export LAB_OWNER=$$
shape_labs=()
trap 'for p in "$prefix" "${shape_labs[@]}"; do "$LAB" down "$p"; done; rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
"$LAB" up "$prefix" "$build" healthy >/dev/null

in_client() { ip netns exec "${prefix}cl" "$@"; }
now() { date +%s.%N; }
calc() { awk "BEGIN { printf \"%.${2:-2}f\", $1 }"; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

mapfile -t dc < <(python3 -c 'import json,sys; f=json.load(open(sys.argv[1]))
print("\n".join(f["sites"]["orlando"] + f["sites"]["miami"]))' \
  "${HWLAB_STATE_ROOT:-/tmp/hwlab}/$prefix/facts.json")

# The six traces with the arguments the client uses (-w 1: a 1.5 s timeout
# rounds down to 1 s), timed on their own.
trace_seconds() {
  local total=0 a t0
  for a in "${dc[@]}"; do
    t0=$(now)
    in_client traceroute -n -q 2 -w 1 -m "$1" "$a" >/dev/null
    total=$(calc "$total + $(now) - $t0" 4)
  done
  echo "$total"
}

# floor CONTROL TARGET HOP TRACES: phase 1, phase 2, then six paths.
floor() { calc "($1 - 1) * 0.25 + ($2 - 1) * 0.25 + 6 * ($3 - 1) * 0.25 + $4" 2; }

bench_client() {
  local name=$1 control=$2 target=$3 hop=$4 maxhops=$5 traces fl walls=() durs=() i t0
  shift 5
  traces=$(trace_seconds "$maxhops")
  fl=$(floor "$control" "$target" "$hop" "$traces")
  for ((i = 1; i <= runs; i++)); do
    rm -rf "$work/out" && mkdir "$work/out"
    t0=$(now)
    in_client "$client" -no-pause -lang en -out "$work/out" "$@" </dev/null >/dev/null
    walls+=("$(calc "$(now) - $t0" 2)")
    durs+=("$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["duration_s"])' \
      "$work"/out/*.json)")
  done
  local w
  w=$(median "${walls[@]}")
  printf '%-28s %5s/%3s/%3s %8s s %9s s  %6s  (%s runs: %s s; duration_s %s)\n' \
    "hopwise-client $name" "$control" "$target" "$hop" "$fl" "$w" \
    "$(calc "$w / $fl" 2)" "$runs" "${walls[*]}" "${durs[*]}"
}

bench_mtr() {
  local name=$1 hop=$2 fl walls=() i t0 a total w
  shift 2
  fl=$(calc "6 * ($hop - 1) * 0.25" 2)
  for ((i = 1; i <= runs; i++)); do
    total=0
    for a in "${dc[@]}"; do
      t0=$(now)
      in_client mtr -r -c "$hop" -i 0.25 "$@" "$a" >/dev/null
      total=$(calc "$total + $(now) - $t0" 4)
    done
    walls+=("$(calc "$total" 2)")
  done
  w=$(median "${walls[@]}")
  printf '%-28s %13s %8s s %9s s  %6s  (%s runs: %s s)\n' \
    "mtr -r $name" "-/-/$hop" "$fl" "$w" "$(calc "$w / $fl" 2)" "$runs" "${walls[*]}"
}

# One standard run in the client namespace of lab |lab_prefix|: its wall
# time.
standard_run() {
  local t0
  rm -rf "$work/out" && mkdir "$work/out"
  t0=$(now)
  ip netns exec "${1}cl" "$client" -no-pause -lang en -out "$work/out" </dev/null >/dev/null
  calc "$(now) - $t0" 2
}

# Standard runs in a healthy lab and in one lab per shape, side by side:
# the runs take turns, so that whatever else the machine does weighs on
# each shape alike. Each shape's median against the healthy median.
bench_shapes() {
  local shapes=(healthy "$@") prefixes=() s i k
  declare -A walls=()
  for s in "${shapes[@]}"; do
    prefixes+=("$("$LAB" new-prefix)")
    "$LAB" up "${prefixes[-1]}" "$build" "$s" >/dev/null
    shape_labs+=("${prefixes[-1]}")
  done
  for ((i = 1; i <= runs; i++)); do
    for k in "${!shapes[@]}"; do
      walls[$k]+=" $(standard_run "${prefixes[$k]}")"
    done
  done
  local base w
  # shellcheck disable=SC2086
  base=$(median ${walls[0]})
  for k in "${!shapes[@]}"; do
    # shellcheck disable=SC2086
    w=$(median ${walls[$k]})
    printf '%-30s %8s s  %5s x healthy  (%s runs:%s s)\n' \
      "standard, ${shapes[$k]}" "$w" "$(calc "$w / $base" 2)" "$runs" "${walls[$k]}"
  done
}

# Standard runs of this build and of |other| in turn in the healthy lab, so
# that whatever else the machine does weighs on both alike; each run's
# ratio is this build's time over the other's run just before it.
bench_vs() {
  local other=$1/hopwise-client a=() b=() ratios=() i ta tb t0
  [[ -x $other ]] || { echo "bench: $other is not built" >&2; exit 1; }
  for ((i = 1; i <= runs; i++)); do
    rm -rf "$work/out" && mkdir "$work/out"
    t0=$(now)
    in_client "$other" -no-pause -lang en -out "$work/out" </dev/null >/dev/null
    tb=$(calc "$(now) - $t0" 2)
    ta=$(standard_run "$prefix")
    a+=("$ta") b+=("$tb") ratios+=("$(calc "$ta / $tb" 3)")
  done
  printf '%-28s %8s s  (%s runs: %s s)\n' "standard, $other" "$(median "${b[@]}")" "$runs" "${b[*]}"
  printf '%-28s %8s s  (%s runs: %s s)\n' "standard, $client" "$(median "${a[@]}")" "$runs" "${a[*]}"
  printf '%-28s %8s    (pair by pair: %s; ratio of the medians %s)\n' "ratio" \
    "$(median "${ratios[@]}")" "${ratios[*]}" "$(calc "$(median "${a[@]}") / $(median "${b[@]}")" 3)"
}

echo "hwlab benchmark: $(nproc) cores, kernel $(uname -r), $(date -u '+%Y-%m-%d %H:%M UTC')"
if [[ ${3:-all} == vs ]]; then
  (($# == 4)) || { echo "usage: bench.sh BUILD_DIR RUNS vs OTHER_BUILD_DIR" >&2; exit 2; }
  bench_vs "$(cd "$4" && pwd)"
  exit 0
fi
if [[ ${3:-all} != shapes ]]; then
echo "traces: standard (-m 24) $(trace_seconds 24) s, quick (-m 18) $(trace_seconds 18) s for six paths"
printf '%-28s %13s %10s %11s  %6s\n' "what" "counts c/t/h" "floor" "wall" "ratio"
bench_client standard 10 20 10 24
bench_client quick 5 10 5 18 -quick
bench_mtr "standard paths" 10
bench_mtr "quick paths" 5
bench_mtr "standard, 1 s grace" 10 --gracetime 1
bench_mtr "quick, 1 s grace" 5 --gracetime 1
fi

bench_shapes icmp-blocked filtered-ratelimit
