#!/usr/bin/env bash
# The habits the sources are held to beside the compiler's -Werror: every
# C++ file laid out as .clang-format says, and every unit of the program
# clean under the checks of .clang-tidy, read with the compile commands of
# the build in BUILD_DIR. Prints each fault; the status is 1 when there is
# one.
#
#   tools/lint.sh BUILD_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: tools/lint.sh BUILD_DIR}" && pwd)
cd "$root"
[[ -f $build/compile_commands.json ]] || {
  echo "lint: $build has no compile_commands.json; configure it first" >&2
  exit 2
}

shopt -s nullglob
sources=(src/main.cc src/diag/*.h src/diag/*.cc tests/*.h tests/*.cc
         bench/*.cc fuzz/*.cc lab/*.cc)
program=()
for f in src/main.cc src/diag/*.cc; do
  [[ $f == *_test.cc ]] || program+=("$f")
done

status=0
echo "lint: layout of ${#sources[@]} files (clang-format)"
if ! clang-format --dry-run --Werror "${sources[@]}"; then
  echo "lint: clang-format -i the files above" >&2
  status=1
fi

echo "lint: checks of ${#program[@]} program units (clang-tidy)"
if ! run-clang-tidy -p "$build" -quiet -j "$(nproc)" "${program[@]}" \
    >"$build/clang-tidy.log" 2>&1; then
  grep -E 'warning:|error:' "$build/clang-tidy.log" >&2 ||
    tail -n 20 "$build/clang-tidy.log" >&2
  status=1
fi
exit $status
