#!/usr/bin/env bash
# Two builds of the same commit give the same bytes, wherever their folders
# are and whenever they run (reproducible builds): builds the handed-out
# program once more with the same settings, from a copy of the source whose
# files are all dated 1970 (as a checkout older than its last commit may
# have them), in folders of another path, makes the Debian and the RPM
# package of both builds at two different times, and holds the program, its
# debug file and both packages of the second build byte for byte to those
# of the first.
# The first difference of each pair that differs is named; both files are
# kept in BUILD_DIR/not-reproducible/ for diffoscope.
#
#   check-reproducible.sh SOURCE_DIR BUILD_DIR SETTINGS
#
# SETTINGS is the initial cache (cmake -C) that repeats the first build's
# settings (packaging/CMakeLists.txt writes it).
set -euo pipefail
source_dir=$1
build=$2
settings=$3
export LC_ALL=C
scratch=$(mktemp -d /tmp/hopwise-reproducible.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
kept=$build/not-reproducible
# The folders in the packages take their mode from the umask.
umask 022
rm -rf "$kept"

fail() { echo "FAIL: $*" >&2; exit 1; }

# The packages' time stamps are the last commit's, as cpack-checks.cmake
# takes them: one value for both builds.
if [[ -z ${SOURCE_DATE_EPOCH:-} ]]; then
  SOURCE_DATE_EPOCH=$(git -C "$source_dir" log -1 --format=%ct 2>/dev/null) ||
    fail "$source_dir is no git checkout: set SOURCE_DATE_EPOCH"
fi
export SOURCE_DATE_EPOCH

packages() {
  cpack -G 'DEB;RPM' --config "$1/CPackConfig.cmake" -B "$2" >"$2.log" 2>&1 || {
    cat "$2.log" >&2
    fail "cpack fails in $1"
  }
}

# The first build's packages now, the second build's a build later.
packages "$build" "$scratch/first"
start=$SECONDS
again=$scratch/again
copy=$scratch/source
mkdir "$copy"
# The files of the checkout as they are now, committed or not, less those
# that git ignores (the build folders).
git -C "$source_dir" ls-files -z --cached --others --exclude-standard |
  (cd "$source_dir" && tar --null -T - -cf -) | tar -xf - -C "$copy"
find "$copy" -exec touch -h -d @1 {} +
cmake -S "$copy" -B "$again" -G Ninja -C "$settings" >"$scratch/configure.log" 2>&1 || {
  cat "$scratch/configure.log" >&2
  fail "the second build does not configure"
}
cmake --build "$again" -j "$(nproc)" --target hopwise-client manpage changelog \
  >"$scratch/build.log" 2>&1 || {
  cat "$scratch/build.log" >&2
  fail "the second build fails"
}
packages "$again" "$scratch/second"
echo "second build of $copy in $again: $((SECONDS - start)) s"

# The first line that diff gives of either side.
first_pair() { awk '/^</ && !a { print; a = 1 } /^>/ && !b { print; b = 1 }'; }

# Where in an ELF file the differing bytes lie: the first sections that
# hold some of them.
elf_difference() {
  cmp -l "$1" "$2" 2>/dev/null | head -n 4000 | awk '{ print $1 - 1 }' >"$scratch/offsets" || true
  readelf -SW "$1" | sed -n 's/^ *\[ *[0-9]*\] //p' |
    awk '$3 ~ /^[0-9a-f]+$/ && $4 ~ /^[0-9a-f]+$/ && $2 != "NOBITS" { print $1, $4, $5 }' |
    awk -v offsets="$scratch/offsets" '
      function num(hex,    i, v) {
        v = 0
        for (i = 1; i <= length(hex); i++) v = v * 16 + index("0123456789abcdef", substr(hex, i, 1)) - 1
        return v
      }
      { name[NR] = $1; from[NR] = num($2); to[NR] = from[NR] + num($3); n = NR }
      END {
        while ((getline at <offsets) > 0) {
          where = "outside every section (the ELF and section headers)"
          for (i = 1; i <= n; i++) if (at >= from[i] && at < to[i]) { where = name[i]; break }
          if (where in seen) continue
          seen[where] = 1
          shown++
          if (where == ".note.gnu.build-id") where = where " (a hash of the linked file: follows any other difference)"
          if (where == ".gnu_debuglink") where = where " (the debug file'"'"'s CRC: follows a difference there)"
          printf "  offset %d: %s\n", at, where
          if (shown == 4) break
        }
      }'
}

# The first member of a Debian package that differs, and in its tar the
# first entry whose name, mode, owner, time or content differs.
deb_difference() {
  local a=$scratch/deb-a b=$scratch/deb-b member
  mkdir -p "$a" "$b"
  (cd "$a" && ar x "$1") && (cd "$b" && ar x "$2")
  if [[ $(ar tv "$1") != "$(ar tv "$2")" ]]; then
    diff <(ar tv "$1") <(ar tv "$2") | first_pair | sed 's/^/  ar: /'
  fi
  for member in $(ar t "$1"); do
    cmp -s "$a/$member" "$b/$member" && continue
    echo "  member $member differs"
    [[ $member == *.tar* ]] || return 0
    diff <(tar -tvf "$a/$member" --full-time) <(tar -tvf "$b/$member" --full-time) |
      first_pair | sed 's/^/    /'
    mkdir "$a/$member.x" "$b/$member.x"
    tar -xf "$a/$member" -C "$a/$member.x" && tar -xf "$b/$member" -C "$b/$member.x"
    (cd "$a/$member.x" && find . -type f | sort) | while read -r f; do
      cmp -s "$a/$member.x/$f" "$b/$member.x/$f" && continue
      echo "    content of $f differs"
      if grep -Iq . "$a/$member.x/$f"; then
        diff "$a/$member.x/$f" "$b/$member.x/$f" | first_pair | sed 's/^/      /'
      fi
      break
    done
    return 0
  done
}

# The first header field or file of an RPM package that differs.
rpm_difference() {
  diff <(rpm -qpi "$1" 2>&1) <(rpm -qpi "$2" 2>&1) | first_pair | sed 's/^/  /'
  diff <(rpm -qp --dump "$1" 2>&1) <(rpm -qp --dump "$2" 2>&1) | first_pair |
    sed 's/^/  file: /'
}

differing=0
compare() {
  local name=$1 first=$2 second=$3
  [[ -f $first && -f $second ]] || fail "$name is missing: $first, $second"
  if cmp -s "$first" "$second"; then
    echo "same bytes: $name ($(stat -c %s "$first") bytes, sha256 $(sha256sum <"$first" | cut -c1-16)...)"
    return 0
  fi
  differing=$((differing + 1))
  local at
  at=$(cmp "$first" "$second" 2>&1 | sed -n 's/.* differ: [a-z]* \([0-9]*\),.*/\1/p' || true)
  if [[ -n $at ]]; then
    at="the first difference at offset $((at - 1))"
  else
    at="one is a prefix of the other"
  fi
  echo "DIFFERENT: $name ($(stat -c %s "$first") and $(stat -c %s "$second") bytes):" \
    "$at" >&2
  # The search for where they differ must not end the check: diff and cmp
  # say "different" with a failing status.
  (
    set +e +o pipefail
    case $name in
      *.deb) deb_difference "$first" "$second" ;;
      *.rpm) rpm_difference "$first" "$second" ;;
      *) elf_difference "$first" "$second" ;;
    esac
  ) >&2
  mkdir -p "$kept/first" "$kept/second"
  cp "$first" "$kept/first/$name"
  cp "$second" "$kept/second/$name"
}

compare hopwise-client "$build/hopwise-client" "$again/hopwise-client"
compare hopwise-client.debug "$build/hopwise-client.debug" "$again/hopwise-client.debug"
for package in "$scratch"/first/*.deb "$scratch"/first/*.rpm; do
  name=$(basename "$package")
  compare "$name" "$package" "$scratch/second/$name"
done
if ((differing > 0)); then
  fail "$differing file(s) differ between two builds of the same source;" \
    "both copies are in $kept (diffoscope $kept/first/NAME $kept/second/NAME)"
fi
