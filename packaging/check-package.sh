#!/usr/bin/env bash
# Builds the Debian and the RPM package from a finished build folder, checks
# their metadata and file lists, holds each to its ecosystem's checker
# (lintian, rpmlint), installs each into a scratch root and runs the
# self-test from there (no network involved).
#
#   check-package.sh BUILD_DIR [EMULATOR...]
#
# EMULATOR runs the installed program when the build is for another
# architecture (qemu-aarch64-static for the arm64 file).
set -euo pipefail
build=$1
shift
emulator=("$@")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 || {
  cat "$scratch/cpack.log" >&2
  exit 1
}
deb=$(ls "$scratch"/out/*.deb)
rpm=$(ls "$scratch"/out/*.rpm)
echo "built $(basename "$deb") ($(stat -c %s "$deb") bytes)," \
  "$(basename "$rpm") ($(stat -c %s "$rpm") bytes)"

# The architecture both packages are labelled with is the program's.
machine=$(readelf -hW "$build/hopwise-client" | sed -n 's/^ *Machine: *//p')
case $machine in
  *X86-64*) want_deb=amd64 want_rpm=x86_64 ;;
  *AArch64*) want_deb=arm64 want_rpm=aarch64 ;;
  *) fail "unknown machine of the program: $machine" ;;
esac

# The files both packages install.
want_files=$(printf '%s\n' \
  /usr/bin/hopwise-client \
  /usr/share/doc/hopwise-client/changelog.gz \
  /usr/share/doc/hopwise-client/copyright \
  /usr/share/hopwise-client/report.schema.json \
  /usr/share/lintian/overrides/hopwise-client \
  /usr/share/man/man1/hopwise-client.1.gz)

# Runs the self-test of the program installed under ROOT.
selftest() {
  "${emulator[@]}" "$1/usr/bin/hopwise-client" -selftest >"$scratch/selftest.log" || {
    cat "$scratch/selftest.log" >&2
    fail "the self-test of the program in $2 fails"
  }
  echo "$2: $(tail -n 1 "$scratch/selftest.log")"
}

# --- the Debian package ---
[[ $(dpkg-deb -f "$deb" Architecture) == "$want_deb" ]] ||
  fail "the .deb is for $(dpkg-deb -f "$deb" Architecture), not $want_deb"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
grep -q 'iputils-ping | inetutils-ping' <<<"$depends" || fail "the .deb does not depend on ping"
grep -q 'traceroute' <<<"$depends" || fail "the .deb does not depend on traceroute"
got_files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }' | sort)
[[ $got_files == "$want_files" ]] || fail "the .deb installs:
$got_files"

if command -v lintian >/dev/null; then
  # An error or a warning fails; the package's overrides carry their reason.
  lintian --fail-on error,warning --display-level '>=warning' \
    "$deb" >"$scratch/lintian.log" 2>&1 || {
    cat "$scratch/lintian.log" >&2
    fail "lintian finds fault with the .deb"
  }
  echo "lintian: clean"
else
  fail "lintian is not installed (tools/install-deps.sh installs it)"
fi

mkdir "$scratch/deb-root"
dpkg -x "$deb" "$scratch/deb-root"
selftest "$scratch/deb-root" .deb

# --- the RPM package ---
[[ $(rpm -qp --qf '%{ARCH}' "$rpm") == "$want_rpm" ]] ||
  fail "the .rpm is for $(rpm -qp --qf '%{ARCH}' "$rpm"), not $want_rpm"
requires=$(rpm -qp --requires "$rpm" | grep -v '^rpmlib(' | sort | paste -sd, -)
echo "Requires: $requires"
[[ $requires == "iputils,traceroute" ]] || fail "the .rpm requires $requires"
got_files=$(rpm -qp --qf '[%{FILEMODES:perms} %{FILENAMES}\n]' "$rpm" |
  awk '$1 !~ /^d/ { print $2 }' | sort)
[[ $got_files == "$want_files" ]] || fail "the .rpm installs:
$got_files"

if command -v rpmlint >/dev/null; then
  rpmlint -c "$here/rpmlint.toml" -r "$here/rpmlintrc" "$rpm" >"$scratch/rpmlint.log" 2>&1 || {
    cat "$scratch/rpmlint.log" >&2
    fail "rpmlint finds fault with the .rpm"
  }
  if grep -qE '^[^ ]+: [WE]: ' "$scratch/rpmlint.log"; then
    cat "$scratch/rpmlint.log" >&2
    fail "rpmlint warns about the .rpm"
  fi
  echo "rpmlint: $(tail -n 1 "$scratch/rpmlint.log")"
else
  fail "rpmlint is not installed (tools/install-deps.sh installs it)"
fi

# Installed as a customer would, into a root of its own: rpm's database
# there knows nothing of ping or traceroute, so their requirement is set
# aside for this one install.
mkdir "$scratch/rpm-root"
rpm --root "$scratch/rpm-root" --dbpath /var/lib/rpm --initdb
rpm --root "$scratch/rpm-root" --dbpath /var/lib/rpm --nodeps --ignorearch \
  -i "$rpm" >"$scratch/rpm.log" 2>&1 || {
  cat "$scratch/rpm.log" >&2
  fail "the .rpm does not install"
}
rpm --root "$scratch/rpm-root" --dbpath /var/lib/rpm -q hopwise-client
selftest "$scratch/rpm-root" .rpm
