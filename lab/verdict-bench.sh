#!/usr/bin/env bash
# Benchmark (not a test): does the same network, measured again, get the
# same verdict? Builds each scenario's lab once, runs hopwise-client in it
# RUNS times as a customer would (a standard run, no -quick) and counts the
# overall states, the runs that name the Orlando site, and each run's time.
#
#   verdict-bench.sh BUILD_DIR [RUNS] [SCENARIO...]
#
# RUNS defaults to 20, the scenarios to background-loss and random-orlando.
# Needs root. A run "names ORLANDO" when an item above OK names the site as
# lossy, alone or with the other site; "isolated" counts the site item "The
# loss is isolated to ORLANDO" alone. Every run's report is kept in
# $VERDICT_BENCH_KEEP/SCENARIO-N.json when that variable names a folder.
set -euo pipefail

LAB_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
LAB=$LAB_DIR/lab.sh

(($# >= 1)) || { echo "usage: verdict-bench.sh BUILD_DIR [RUNS] [SCENARIO...]" >&2; exit 2; }
build=$(cd "$1" && pwd)
runs=${2:-20}
shift $(($# >= 2 ? 2 : 1))
scenarios=("$@")
((${#scenarios[@]} > 0)) || scenarios=(background-loss random-orlando)
client=$build/hopwise-client
[[ $(id -u) -eq 0 ]] || { echo "verdict-bench: needs root for the lab" >&2; exit 1; }
[[ -x $client ]] || { echo "verdict-bench: $client is not built" >&2; exit 1; }
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "verdict-bench: RUNS must be a positive number" >&2; exit 2; }
for s in "${scenarios[@]}"; do
  "$LAB" faults "$s" >/dev/null || { echo "verdict-bench: unknown scenario $s" >&2; exit 2; }
done
keep=${VERDICT_BENCH_KEEP:-}
if [[ -n $keep ]]; then mkdir -p "$keep"; fi

"$LAB" reap
prefix=$("$LAB" new-prefix)
work=$(mktemp -d "${TMPDIR:-/tmp}/hwlab-verdict.XXXXXX")
export LAB_OWNER=$$
trap '"$LAB" down "$prefix"; rm -rf "$work"' EXIT
trap 'exit 130' INT TERM

now() { date +%s.%N; }

# Prints "STATE NAMED ISOLATED DURATION ITEMS" for one JSON report: the
# overall state, yes/no twice, the client's own duration_s, and the titles
# of the items above OK.
read_verdict() {
  python3 - "$1" <<'EOF'
import json, sys
r = json.load(open(sys.argv[1], encoding="utf-8"))
alarms = [c for c in r.get("conclusions") or [] if c["level"] in ("WARNING", "CRITICAL")]
# The site items name their lossy sites in the title, or in the measurement
# ("Sites with loss: MIAMI, ORLANDO.") when both are lossy.
named = any("ORLANDO" in c["title"] or
            "ORLANDO" in c["what_was_measured"].partition("Sites with loss:")[2]
            for c in alarms)
isolated = any(c["title"] == "The loss is isolated to ORLANDO" for c in alarms)
titles = "; ".join("%s %s" % (c["level"], c["title"]) for c in alarms)
print(r["overall_state"], "yes" if named else "no", "yes" if isolated else "no",
      r["duration_s"], titles or "-")
EOF
}

echo "verdict benchmark: $client, $runs standard runs per scenario, $(nproc) cores," \
  "$(date -u '+%Y-%m-%d %H:%M UTC')"
summary=()
for scenario in "${scenarios[@]}"; do
  "$LAB" up "$prefix" "$build" "$scenario" >/dev/null
  declare -A states=([OK]=0 [DEGRADED]=0 [CRITICAL]=0)
  named=0 isolated=0 walls=()
  echo "== $scenario"
  for ((i = 1; i <= runs; i++)); do
    rm -rf "$work/out" && mkdir "$work/out"
    t0=$(now)
    ip netns exec "${prefix}cl" env -i "PATH=$PATH" LC_ALL=C.UTF-8 \
      "$client" -no-pause -lang en -client "verdict $scenario" -out "$work/out" \
      </dev/null >"$work/console.txt" 2>&1 || true
    wall=$(awk -v a="$t0" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }')
    walls+=("$wall")
    report=$(find "$work/out" -name '*.json' | head -1)
    if [[ -z $report ]]; then
      echo "run $i: no report (wall $wall s)"
      tail -5 "$work/console.txt"
      continue
    fi
    if [[ -n $keep ]]; then cp "$report" "$keep/$scenario-$i.json"; fi
    read -r state nm iso dur items < <(read_verdict "$report")
    states[$state]=$((${states[$state]:-0} + 1))
    [[ $nm == yes ]] && named=$((named + 1))
    [[ $iso == yes ]] && isolated=$((isolated + 1))
    printf 'run %2d: %-8s ORLANDO named %-3s isolated %-3s wall %6s s  duration_s %6s  %s\n' \
      "$i" "$state" "$nm" "$iso" "$wall" "$dur" "$items"
  done
  median=$(printf '%s\n' "${walls[@]}" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
  line=$(printf '%-18s %2d runs: OK %2d, DEGRADED %2d, CRITICAL %2d; ORLANDO named %2d, isolated %2d; wall median %s s (%s .. %s)' \
    "$scenario" "$runs" "${states[OK]}" "${states[DEGRADED]}" "${states[CRITICAL]}" \
    "$named" "$isolated" "$median" \
    "$(printf '%s\n' "${walls[@]}" | sort -g | head -1)" \
    "$(printf '%s\n' "${walls[@]}" | sort -g | tail -1)")
  echo "$line"
  summary+=("$line")
  unset states
  "$LAB" down "$prefix"
done
echo "== summary"
printf '%s\n' "${summary[@]}"
