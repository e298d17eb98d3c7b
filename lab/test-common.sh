# What the lab's test scripts share, sourced by them: the skip status CTest
# knows, and the checks that come before a lab is brought up.
# shellcheck shell=bash

SKIP=77

skip() { echo "SKIP: $*"; exit "$SKIP"; }

# Skips when this machine cannot hold a lab, fails when |client| is not
# built; sets |prefix| to a fresh lab prefix.
lab_preflight() {
  local client=$1
  [[ $(id -u) -eq 0 ]] || skip "the lab needs root to create network namespaces"
  command -v ip >/dev/null || skip "iproute2 (ip) is not installed"
  prefix=$("$LAB" new-prefix)
  # Named outside the labs' pattern, so that another test's reap, running at
  # the same moment, does not take it for an abandoned lab.
  local probe=${prefix%-}probe
  if ! ip netns add "$probe" 2>/dev/null; then
    skip "network namespaces are not available here (ip netns add failed)"
  fi
  ip netns del "$probe"
  [[ -x $client ]] || { echo "FAIL: $client is not built" >&2; exit 1; }
}
