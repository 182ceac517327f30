#!/usr/bin/env bash
# Runs the README's run command in a fresh clone of HEAD, as on a machine that has only a
# compiler, CMake and Ninja: the test and benchmark frameworks' headers and CMake packages are
# hidden from it (in a private mount namespace, so nothing outside this command sees a change).
# Usage: tools/check_run_command.sh   (as root, or where unshare -m is allowed)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
git clone -q "$root" "$work/clone"

hidden=(/usr/include/gtest /usr/include/gmock /usr/include/benchmark
        /usr/lib/x86_64-linux-gnu/cmake/GTest /usr/lib/x86_64-linux-gnu/cmake/benchmark)
hide=""
for path in "${hidden[@]}"; do
  if [[ -d $path ]]; then hide+="mount -t tmpfs none '$path' && "; fi
done
actual=$(cd "$work/clone" && unshare -m sh -c \
  "${hide}cmake --workflow --preset run >'$work/build.log' 2>&1 && ./build/run/app/selection-demo") || {
  cat "$work/build.log" >&2
  echo "run command: failed without the test frameworks" >&2
  exit 1
}
expected=$'SelectedRows Count: 2\nRow 0 ID: 2 Nombre: Belen\nRow 1 ID: 4 Nombre: David'
if [[ "$actual" != "$expected" ]]; then
  printf 'run command: printed\n%s\n' "$actual" >&2
  exit 1
fi
echo "run command: built and ran with only a compiler, CMake and Ninja"
