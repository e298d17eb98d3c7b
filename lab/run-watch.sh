#!/usr/bin/env bash
# Runs one watch (-watch) end to end in a healthy lab and checks what it
# left with check-watch.py:
#
#   run-watch.sh healthy BUILD_DIR    90 s of nothing wrong
#   run-watch.sh loss BUILD_DIR       2 min; from 30 s to 70 s one echo
#                                     request in 3 lost on the link into the
#                                     Orlando site
#   run-watch.sh interrupt BUILD_DIR  SIGINT 40 s into a 5 min watch
#   run-watch.sh background BUILD_DIR 10 min of 0.5 % of the echo requests
#                                     lost at random on the customer's ISP
#                                     link: the noise of a quiet line
#   run-watch.sh outage BUILD_DIR     2 min; from 30 s to 70 s the whole
#                                     network gone (the access router
#                                     forwards nothing)
#
# The full tests the watch takes are quick runs (-quick), as the scenario
# tests' are. Exit status: 0 passed, 1 failed, 77 skipped (no network
# namespaces here). The lab is removed on every way out.
set -euo pipefail

LAB_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
LAB=$LAB_DIR/lab.sh
# shellcheck source=test-common.sh
source "$LAB_DIR/test-common.sh"

(($# == 2)) || { echo "usage: run-watch.sh healthy|loss|interrupt|background|outage BUILD_DIR" >&2; exit 2; }
kind=$1
build=$(cd "$2" && pwd)
client=$build/hopwise-client

# The watch's length, and how long the client may take in all (its full
# tests included) before it is killed.
case $kind in
  healthy) length=90s limit=400 ;;
  loss) length=2m limit=400 ;;
  interrupt) length=5m limit=400 ;;
  background) length=10m limit=840 ;;
  outage) length=2m limit=540 ;;
  *) echo "unknown watch test: $kind" >&2; exit 2 ;;
esac

lab_preflight "$client"

"$LAB" reap
work=$(mktemp -d "${TMPDIR:-/tmp}/hwlab-watch.XXXXXX")
keep=no
if [[ -n ${HWLAB_KEEP:-} ]]; then keep=yes; fi
# The helpers this script starts in the background; each is ended with what
# it is running at that moment (its sleep), so that nothing of the test
# outlives it or holds its output open.
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do
    pkill -P "$p" 2>/dev/null || true
    kill "$p" 2>/dev/null || true
  done
  "$LAB" down "$prefix" || true
  if [[ $keep == yes ]]; then
    echo "the watch's console, record and reports are kept in $work"
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

export LAB_OWNER=$$
scenario=healthy
if [[ $kind == background ]]; then scenario=background-loss; fi
"$LAB" up "$prefix" "$build" "$scenario" >/dev/null

mkdir "$work/out"
# A background job of a script starts with SIGINT ignored, and the program
# keeps an ignored SIGINT ignored: the default is put back for the client,
# which is what a Ctrl-C at a terminal would reach.
# Whatever happens, the client does not outlive the test's time: timeout
# kills it then, and passes a SIGINT it gets on to it, to it alone
# (--foreground): sent to the whole group as well, it would arrive twice,
# and a second interrupt ends the program at once. Whatever the client left
# running goes with the lab.
timeout --foreground -s KILL "$limit" ip netns exec "${prefix}cl" \
  env -i --default-signal=INT PATH="$PATH" LC_ALL=C.UTF-8 \
  "$client" -no-pause -quick -lang en -client "lab watch $kind" \
  -watch "$length" -out "$work/out" </dev/null >"$work/console.txt" 2>&1 &
client_pid=$!
started=$(date +%s.%N)

case $kind in
  loss)
    (
      sleep 30
      date +%s.%N >"$work/loss-on"
      "$LAB" fault "$prefix" "$build" loss to or 3
      sleep 40
      "$LAB" clear-faults "$prefix"
      date +%s.%N >"$work/loss-off"
    ) </dev/null >"$work/helper.log" 2>&1 &
    pids+=($!) ;;
  outage)
    (
      sleep 30
      date +%s.%N >"$work/loss-on"
      "$LAB" fault "$prefix" "$build" down i1
      sleep 40
      "$LAB" clear-faults "$prefix"
      date +%s.%N >"$work/loss-off"
    ) </dev/null >"$work/helper.log" 2>&1 &
    pids+=($!) ;;
  interrupt)
    (sleep 40; kill -INT "$client_pid") </dev/null >"$work/helper.log" 2>&1 &
    pids+=($!) ;;
esac

status=0
wait "$client_pid" || status=$?
ended=$(date +%s.%N)
echo "the watch ran $(python3 -c "print(round($ended - $started, 1))") s, exit status $status"

if ! python3 "$LAB_DIR/check-watch.py" "$kind" "$status" "$work" \
  "${HWLAB_STATE_ROOT:-/tmp/hwlab}/$prefix/facts.json"; then
  keep=yes
  cat "$work/console.txt"
  exit 1
fi

# The record reads the same again from its JSON (-show, which measures
# nothing): the text byte for byte in the run's language, and in the other
# two a whole text and a picture that parses, written beside it with -out.
record=$(find "$work/out" -name '*-watch.json' -print -quit)
if [[ -z $record ]]; then
  keep=yes
  echo "FAIL watch-$kind: no JSON record to show"
  exit 1
fi
mkdir -p "$work/shown"
for lang in en pt es; do
  out=()
  if [[ $lang != en ]]; then out=(-out "$work/shown"); fi
  if ! ip netns exec "${prefix}cl" env -i PATH="$PATH" LC_ALL=C.UTF-8 \
    "$client" -show "$record" -lang "$lang" "${out[@]}" \
    >"$work/show-$lang.txt" 2>"$work/show-$lang.err"; then
    keep=yes
    cat "$work/show-$lang.err"
    echo "FAIL watch-$kind: -show -lang $lang"
    exit 1
  fi
done
if ! cmp -s "${record%.json}.txt" "$work/show-en.txt"; then
  keep=yes
  diff "${record%.json}.txt" "$work/show-en.txt" | head -n 20
  echo "FAIL watch-$kind: -show does not give the watch's text record"
  exit 1
fi
declare -A title=([pt]="REGISTRO DO MONITORAMENTO" [es]="REGISTRO DEL MONITOREO")
for lang in pt es; do
  base="$work/shown/$(basename "${record%.json}")-$lang"
  if ! grep -q "${title[$lang]}" "$base.txt" ||
    ! python3 -c 'import sys, xml.dom.minidom as m; m.parse(sys.argv[1])' "$base.svg"; then
    keep=yes
    echo "FAIL watch-$kind: -show -lang $lang -out did not write a whole text and picture"
    exit 1
  fi
done
# The record in its three languages and the text reports of its full tests:
# no line wider than 80 columns.
if ! python3 "$LAB_DIR/check-show.py" --widths "$work/show-en.txt" "$work"/shown/*.txt \
  "$work"/out/*.txt; then
  keep=yes
  exit 1
fi
