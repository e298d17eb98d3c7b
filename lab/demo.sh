#!/usr/bin/env bash
# make demo: builds a lab with one scenario, runs a full diagnostic of
# hopwise-client in the lab's client namespace with its normal console, and
# says where the reports are. The lab is removed afterwards.
#
#   demo.sh BUILD_DIR [SCENARIO]      (default: incident; see lab.sh scenarios)
#
# From a terminal the client waits for ENTER at the end, as it does for a
# customer; otherwise it runs with -no-pause. Extra options for the client
# can be given in HOPWISE_ARGS (for example HOPWISE_ARGS="-quick -lang pt").
set -euo pipefail

LAB_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
LAB=$LAB_DIR/lab.sh

(($# >= 1)) || { echo "usage: demo.sh BUILD_DIR [SCENARIO]" >&2; exit 2; }
build=$(cd "$1" && pwd)
scenario=${2:-incident}
client=$build/hopwise-client

if [[ $(id -u) -ne 0 ]]; then
  echo "demo: the lab builds network namespaces and needs root (sudo make demo)" >&2
  exit 1
fi
if ! "$LAB" faults "$scenario" >/dev/null; then
  echo "demo: unknown scenario '$scenario'; the scenarios are:" >&2
  "$LAB" scenarios >&2
  exit 2
fi
[[ -x $client ]] || { echo "demo: $client is not built" >&2; exit 1; }

"$LAB" reap
prefix=$("$LAB" new-prefix)
export LAB_OWNER=$$
trap '"$LAB" down "$prefix"' EXIT
trap 'exit 130' INT TERM

what=$("$LAB" scenarios | awk -v s="$scenario" '$1 == s { $1 = ""; sub(/^ +/, ""); print }')
echo "demo: scenario $scenario: $what"
"$LAB" up "$prefix" "$build" "$scenario"

out=$(cd "$LAB_DIR/.." && pwd)/out/lab-$scenario-$(date +%Y%m%d-%H%M%S)
mkdir -p "$out"

path=$PATH
if [[ $scenario == no-traceroute ]]; then
  mkdir -p "$out/bin"
  ln -sf "$(command -v ping)" "$out/bin/ping"
  path=$out/bin
fi

args=(-out "$out" -client "lab demo ($scenario)")
[[ -t 0 ]] || args+=(-no-pause)
# shellcheck disable=SC2206
args+=(${HOPWISE_ARGS:-})

echo "demo: running hopwise-client in the lab (namespace ${prefix}cl); every address it talks to is inside the lab"
status=0
ip netns exec "${prefix}cl" env "PATH=$path" "$client" "${args[@]}" || status=$?
rm -rf "${out:?}/bin"

echo
echo "demo: hopwise-client ended with status $status; the reports of this run are in"
for f in "$out"/*.txt "$out"/*.json; do
  if [[ -e $f ]]; then echo "  $f"; fi
done
exit "$status"
