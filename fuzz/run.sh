#!/usr/bin/env bash
# Runs every built harness for a bounded time on a copy of its seed corpus.
# A crash, a sanitizer report or a failed invariant fails the run.
# usage: fuzz/run.sh BUILD_DIR SECONDS_EACH
set -euo pipefail
# The harnesses run from a scratch folder, so the build folder is made
# absolute first.
build=$(cd "$1" && pwd)
seconds=${2:-20}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

declare -A corpus=(
  [ping_parse_fuzz]=ping [trace_parse_fuzz]=trace [format_fuzz]=format
  [render_json_fuzz]=json [wrap_fuzz]=wrap [sanitize_fuzz]=sanitize
  [flags_fuzz]=flags [watch_duration_fuzz]=watch [report_read_fuzz]=report
)

status=0
for harness in "${!corpus[@]}"; do
  bin=$build/fuzz/$harness
  [[ -x $bin ]] || { echo "missing harness $bin" >&2; status=1; continue; }
  mkdir -p "$work/$harness"
  echo "== $harness (${seconds}s)"
  if ! (cd "$work" && "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
          -print_final_stats=0 "$work/$harness" "$here/corpus/${corpus[$harness]}" \
          >"$work/$harness.log" 2>&1); then
    tail -n 40 "$work/$harness.log" >&2
    status=1
  else
    grep -E '^(#[0-9]+\s+DONE|Done [0-9]+ runs)' "$work/$harness.log" | tail -n 1 || true
  fi
done
exit $status
