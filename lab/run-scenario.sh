#!/usr/bin/env bash
# Runs one lab scenario end to end: builds a lab with the scenario's faults,
# runs the real hopwise-client once in the lab's client namespace (no pause;
# a quick run, or a standard one where "lab.sh run-kind" says so), and checks
# its JSON report with check.py.
#
#   run-scenario.sh SCENARIO BUILD_DIR
#
# Exit status: 0 passed, 1 failed, 77 skipped (no network namespaces here).
# The lab is removed on every way out; a run killed outright leaves it to
# the next run's "lab.sh reap" (or "make lab-clean").
set -euo pipefail

LAB_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
LAB=$LAB_DIR/lab.sh
# shellcheck source=test-common.sh
source "$LAB_DIR/test-common.sh"

(($# == 2)) || { echo "usage: run-scenario.sh SCENARIO BUILD_DIR" >&2; exit 2; }
scenario=$1
build=$(cd "$2" && pwd)
client=$build/hopwise-client
# A cross build's client (the arm64 file) runs through the emulator that
# HWLAB_EMULATOR names, whether or not the kernel would hand it to qemu.
read -r -a emulator <<<"${HWLAB_EMULATOR:-}"

lab_preflight "$client"
"$LAB" faults "$scenario" >/dev/null || { echo "FAIL: unknown scenario $scenario" >&2; exit 1; }

"$LAB" reap
work=$(mktemp -d "${TMPDIR:-/tmp}/hwlab-run.XXXXXX")
keep=no
if [[ -n ${HWLAB_KEEP:-} ]]; then keep=yes; fi
cleanup() {
  if [[ $keep == yes ]]; then
    # With the lab's facts, check.py can read the kept report again.
    cp "${HWLAB_STATE_ROOT:-/tmp/hwlab}/$prefix/facts.json" "$work/" 2>/dev/null || true
  fi
  "$LAB" down "$prefix" || true
  if [[ $keep == yes ]]; then
    echo "the run's console, reports and the lab's facts are kept in $work"
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

export LAB_OWNER=$$
"$LAB" up "$prefix" "$build" "$scenario"

# The scenario without traceroute gets a PATH that holds ping and nothing
# else; every other run sees the machine's usual tools.
path=$PATH
if [[ $scenario == no-traceroute ]]; then
  mkdir "$work/bin"
  ln -s "$(command -v ping)" "$work/bin/ping"
  path=$work/bin
fi
# The busybox scenario: busybox's ping and traceroute are the only ones.
if [[ $scenario == busybox ]]; then
  busybox=$(command -v busybox) || skip "busybox is not installed"
  mkdir "$work/bin"
  ln -s "$busybox" "$work/bin/ping"
  ln -s "$busybox" "$work/bin/traceroute"
  path=$work/bin
fi

# The scenario where ping is refused: the client runs as nobody with a copy
# of ping, which keeps none of the capability the installed one has, so
# the system refuses it the socket it needs (the lab's namespaces allow no
# group ICMP datagram sockets). TCP handshakes need no right at all.
as_user=()
if [[ $scenario == ping-refused ]]; then
  command -v setpriv >/dev/null || skip "setpriv (util-linux) is not installed"
  mkdir "$work/bin"
  cp "$(command -v ping)" "$work/bin/ping"
  ln -s "$(command -v traceroute)" "$work/bin/traceroute"
  path=$work/bin
  as_user=("$(command -v setpriv)" --reuid=65534 --regid=65534 --clear-groups --)
fi

# Most scenarios are quick runs; those whose verdict must hold at a
# customer's counts run as a customer would.
quick=(-quick)
if [[ $("$LAB" run-kind "$scenario") == standard ]]; then quick=(); fi

mkdir "$work/out"
if ((${#as_user[@]} > 0)); then chmod 755 "$work" "$work/bin" && chmod 777 "$work/out"; fi
status=0
# In the background so that a signal reaches the traps at once; the
# teardown then ends the client with everything else in the lab.
timeout 300 ip netns exec "${prefix}cl" env -i "PATH=$path" LC_ALL=C.UTF-8 \
  "${as_user[@]}" "${emulator[@]}" "$client" -no-pause "${quick[@]}" -lang en -client "lab $scenario" -out "$work/out" \
  </dev/null >"$work/console.txt" 2>&1 &
wait $! || status=$?

reports=("$work"/out/*.json)
if ((status != 0)) || [[ ! -f ${reports[0]} ]] || [[ ! -f ${reports[0]%.json}.txt ]]; then
  keep=yes
  cat "$work/console.txt"
  echo "FAIL $scenario: exit status $status; reports: $(ls "$work/out")"
  exit 1
fi

# The report holds to the published schema before its verdicts are read.
if ! "$LAB_DIR/../tools/validate-report.py" "${reports[0]}"; then
  keep=yes
  echo "FAIL $scenario: the JSON report breaks docs/report.schema.json"
  exit 1
fi

# The report reads the same again from its JSON (-show, which measures
# nothing): byte for byte in the run's language, and whole in the other two,
# every item in their words; in all three, no line wider than 80 columns.
for lang in en pt es; do
  if ! ip netns exec "${prefix}cl" env -i "PATH=$path" LC_ALL=C.UTF-8 \
    "${emulator[@]}" "$client" -show "${reports[0]}" -lang "$lang" \
    >"$work/show-$lang.txt" 2>"$work/show-$lang.err"; then
    keep=yes
    cat "$work/show-$lang.err"
    echo "FAIL $scenario: -show -lang $lang"
    exit 1
  fi
done
if ! cmp -s "${reports[0]%.json}.txt" "$work/show-en.txt"; then
  keep=yes
  diff "${reports[0]%.json}.txt" "$work/show-en.txt" | head -n 20
  echo "FAIL $scenario: -show does not give the run's text report"
  exit 1
fi
if ! python3 "$LAB_DIR/check-show.py" "${reports[0]}" "$work/show-en.txt" "$work/show-pt.txt" \
  "$work/show-es.txt"; then
  keep=yes
  exit 1
fi

# How many TCP handshakes the run began: none unless some pings saw nothing.
export HWLAB_SYNS
HWLAB_SYNS=$("$LAB" syns "$prefix")
if ! python3 "$LAB_DIR/check.py" "$scenario" "${reports[0]}" \
  "${HWLAB_STATE_ROOT:-/tmp/hwlab}/$prefix/facts.json"; then
  keep=yes
  cat "$work/console.txt"
  exit 1
fi
