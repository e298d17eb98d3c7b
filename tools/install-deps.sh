#!/usr/bin/env bash
# Installs what building, testing and the lab need on a Debian machine, and
# nothing that is already there. Run as root (CI and the README's commands do).
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libre2-dev libc-ares-dev libgtest-dev googletest libbenchmark-dev
  # the JSON reader of -show: header-only, so the arm64 build needs no
  # package of its own
  nlohmann-json3-dev
  iputils-ping traceroute
  iproute2 nftables dnsmasq-base util-linux procps psmisc mtr-tiny
  python3 python3-jsonschema
  # the watch picture's test draws it with a real SVG renderer
  librsvg2-bin
  clang libclang-rt-14-dev
  # the sources' layout and checks (make lint)
  clang-format clang-tidy
  groff-base man-db file dpkg-dev busybox-static binutils tmux
  # the arm64 file: Debian's cross compiler, the arm64 libraries it links,
  # and qemu to run its tests
  g++-aarch64-linux-gnu libre2-dev:arm64 libc-ares-dev:arm64
  libgtest-dev:arm64 qemu-user-static
  # the RPM package and both packages' checkers
  rpm lintian rpmlint
  # the packages are dated by the last commit (make release, and the test
  # that two builds are the same bytes)
  git
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

if [[ $(id -u) -ne 0 ]]; then
  echo "missing packages: ${missing[*]}; run this as root to install them" >&2
  exit 1
fi

echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
if [[ " ${missing[*]}" == *:arm64* ]] &&
  ! dpkg --print-foreign-architectures | grep -qx arm64; then
  dpkg --add-architecture arm64
fi
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
