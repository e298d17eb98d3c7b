#!/usr/bin/env bash
# Builds what a provider hands out from the commit checked out, each build
# in a new folder, and writes it into dist/ with SHA256SUMS beside it:
#
#   hopwise-client-V-x86_64, -aarch64    the bare program for each processor
#                                        (writes its reports beside itself)
#     and .debug                         its debug information
#   hopwise-client_V_amd64.deb, _arm64   the Debian packages and the RPM ones,
#   hopwise-client-V-1.x86_64.rpm, ...   whose program writes the reports into
#                                        the working directory
#   hopwise-client-V-x86_64-package.debug, -aarch64-package.debug
#                                        the debug information of that program
#   hopwise-client-V.buildinfo           the commit, the settings and the
#                                        toolchain packages that made them
#
# Two runs of the same commit with the same settings give the same bytes,
# whatever folder they run in and whenever they run: the source and build
# folders are mapped away, the build ID is a hash of the file, and the
# packages are dated by the commit (SOURCE_DATE_EPOCH).
#
#   release.sh [CMAKE_ARG...]      (make release CMAKE_ARGS='-D...')
set -euo pipefail
source=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$source"
export LC_ALL=C TZ=UTC
# The folders in the packages take their mode from the umask.
umask 022

fail() { echo "release: $*" >&2; exit 1; }

git rev-parse --git-dir >/dev/null 2>&1 || fail "$source is no git checkout"
if [[ -n $(git status --porcelain --untracked-files=no) ]]; then
  git status --short --untracked-files=no >&2
  fail "the checkout has changes that are not committed: a release is built" \
    "from a commit, so that anyone can build it again"
fi
commit=$(git rev-parse HEAD)
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
export SOURCE_DATE_EPOCH

work=$source/build-release
dist=$source/dist
rm -rf "$work" "$dist"
mkdir -p "$work" "$dist"

# One build of the program: NAME, then whether it writes the reports into
# the working directory, then the processor's own -D settings.
build() {
  local dir=$work/$1 in_working_dir=$2
  shift 2
  echo "== $dir"
  cmake -S "$source" -B "$dir" -G Ninja -DBUILD_TESTING=OFF "${provider[@]}" \
    -DHOPWISE_REPORTS_IN_WORKING_DIR="$in_working_dir" "$@" >"$dir.configure.log" 2>&1 || {
    cat "$dir.configure.log" >&2
    fail "$dir does not configure"
  }
  cmake --build "$dir" --target hopwise-client manpage changelog >"$dir.build.log" 2>&1 || {
    cat "$dir.build.log" >&2
    fail "$dir does not build"
  }
}

# The self-test of a program (through qemu for the arm64 one).
selftest() {
  local log=$work/selftest.log
  "${@}" -selftest >"$log" 2>&1 || {
    cat "$log" >&2
    fail "the self-test of $* fails"
  }
}

build_id() { readelf -nW "$1" | sed -n 's/.*Build ID: //p'; }

provider=("$@")
arm64=(-DCMAKE_TOOLCHAIN_FILE="$source/cmake/aarch64-linux-gnu.cmake")
build x86_64 OFF
build x86_64-package ON
build aarch64 OFF "${arm64[@]}"
build aarch64-package ON "${arm64[@]}"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$work/x86_64/CMakeCache.txt")
[[ -n $version ]] || fail "no project version in $work/x86_64/CMakeCache.txt"

selftest "$work/x86_64/hopwise-client"
selftest qemu-aarch64-static "$work/aarch64/hopwise-client"

for arch in x86_64 aarch64; do
  cp "$work/$arch/hopwise-client" "$dist/hopwise-client-$version-$arch"
  cp "$work/$arch/hopwise-client.debug" "$dist/hopwise-client-$version-$arch.debug"
  pkg=$work/$arch-package
  cpack -G 'DEB;RPM' --config "$pkg/CPackConfig.cmake" -B "$pkg/out" >"$pkg.cpack.log" 2>&1 || {
    cat "$pkg.cpack.log" >&2
    fail "cpack fails in $pkg"
  }
  deb=$(ls "$pkg"/out/*.deb)
  rpm=$(ls "$pkg"/out/*.rpm)
  # Both packages carry the program whose debug file goes beside them.
  dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/bin/hopwise-client >"$pkg/packaged"
  chmod +x "$pkg/packaged"
  packaged=$(sha256sum <"$pkg/packaged" | cut -d' ' -f1)
  in_rpm=$(rpm -qp --dump "$rpm" | awk '$1 == "/usr/bin/hopwise-client" { print $4 }')
  [[ $in_rpm == "$packaged" ]] || fail "the .deb and the .rpm of $arch carry different programs"
  [[ $(build_id "$pkg/packaged") == "$(build_id "$pkg/hopwise-client.debug")" ]] ||
    fail "the debug file of $pkg is not that of its packages' program"
  case $arch in
    x86_64) selftest "$pkg/packaged" ;;
    aarch64) selftest qemu-aarch64-static "$pkg/packaged" ;;
  esac
  cp "$deb" "$rpm" "$dist/"
  cp "$pkg/hopwise-client.debug" "$dist/hopwise-client-$version-$arch-package.debug"
done

# What made the files: a second run with the same commit, settings and
# toolchain packages gives the same bytes; one whose toolchain differs may
# not, and this record shows where.
setting() { sed -n "s/^$2:[A-Z]*=//p" "$work/$1/CMakeCache.txt"; }
# A program's or a file's own path, links followed.
path_of() {
  local p=$1
  [[ $p == /* ]] || p=$(command -v "$p") || fail "$1 is not on PATH"
  readlink -f "$p"
}
# The package that holds a file (Debian's packages name some of the files
# in /usr/bin as in /bin).
owner() {
  dpkg -S "$1" 2>/dev/null || dpkg -S "${1#/usr}" 2>/dev/null || fail "no package holds $1"
}
{
  echo "Source: hopwise-client $version"
  echo "Commit: $commit"
  echo "Source-Date-Epoch: $SOURCE_DATE_EPOCH ($(date -u -d "@$SOURCE_DATE_EPOCH" '+%Y-%m-%d %H:%M:%S UTC'))"
  echo "Settings:"
  for name in CMAKE_BUILD_TYPE CMAKE_CXX_FLAGS HOPWISE_DATACENTER_ADDRESSES \
    HOPWISE_DATACENTER_TCP_PORT HOPWISE_SUPPORT_CONTACT \
    HOPWISE_EXPECTED_SITE_DIFFERENCE_MS; do
    value=$(setting x86_64 "$name")
    [[ -n $value || $name != CMAKE_BUILD_TYPE ]] || value="(the default of CMakeLists.txt)"
    echo " $name=$value"
  done
  echo "Toolchain:"
  # The packages of the compilers, linkers, libraries and packagers that
  # the builds used, for both processors.
  files=("$(command -v cmake)" "$(command -v ninja)" "$(command -v cpack)"
    "$(command -v rpmbuild)" "$(command -v gzip)" "$(command -v objcopy)")
  for arch in x86_64 aarch64; do
    cxx=$(sed -n 's/^set(CMAKE_CXX_COMPILER "\(.*\)")$/\1/p' \
      "$work/$arch"/CMakeFiles/*/CMakeCXXCompiler.cmake)
    files+=("$(path_of "$cxx")"
      "$(path_of "$("$cxx" -print-prog-name=cc1plus)")"
      "$(path_of "$("$cxx" -print-prog-name=ld)")"
      "$(path_of "$("$cxx" -print-file-name=libc.a)")"
      "$(path_of "$("$cxx" -print-file-name=libstdc++.a)")"
      "$(path_of "$(setting $arch CMAKE_OBJCOPY)")"
      "$(setting $arch RE2_STATIC)" "$(setting $arch CARES_STATIC)"
      "$(setting $arch NLOHMANN_JSON_INCLUDE)/nlohmann/json.hpp")
  done
  for f in "${files[@]}"; do
    owner "$f" | sed 's/: .*//; s/, /\n/g'
  done | sort -u | while read -r package; do
    dpkg-query -W -f=' ${Package}:${Architecture} ${Version}\n' "$package"
  done
} >"$dist/hopwise-client-$version.buildinfo"

chmod 644 "$dist"/*
chmod 755 "$dist/hopwise-client-$version-x86_64" "$dist/hopwise-client-$version-aarch64"
(
  cd "$dist"
  files=(*)
  sha256sum -- "${files[@]}" >SHA256SUMS
  sha256sum --quiet -c SHA256SUMS
  echo "== $dist (commit $commit)"
  stat -c '%10s  %n' -- "${files[@]}"
  cat SHA256SUMS
)
