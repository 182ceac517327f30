#!/usr/bin/env bash
# Installs the layer from a configured build tree into a temporary prefix, builds the consumer
# program against that installed copy alone, and checks what it prints.
# Usage: tests/consumer/check.sh BUILD_DIR
set -euo pipefail
build=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
# Nothing of the layer lands at the top of the prefix's include and library folders.
if find "$work/prefix/include" "$work/prefix"/lib* -maxdepth 1 -mindepth 1 |
   grep -v -e '/selection_platform$' -e '/cmake$'; then
  echo "consumer: the install put the files above outside the project's folders" >&2
  exit 1
fi
cmake -S "$here" -B "$work/build" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/build" >/dev/null
actual=$("$work/build/consumer")
expected=$'1\n3\n1 2\n1 selected, 1 in all\n2\n1 selected, 1 in all\n0 selected, 0 in all\n1'
expected+=$'\n2 shown, 2 hidden\nana\nDavid\n2 shown, 0 hidden'
expected+=$'\n            id nombre\n *           2 ana\n *           3 Belen\n>*           1 Carlos'
expected+=$'\n             4 David'
if [[ "$actual" != "$expected" ]]; then
  printf 'consumer: printed\n%s\ninstead of\n%s\n' "$actual" "$expected" >&2
  exit 1
fi
if [[ -x "$work/build/sqlite_consumer" ]]; then
  mkdir "$work/files"
  actual=$("$work/build/sqlite_consumer" "$work/files")
  expected=$'4 records, 2 selected\n5 Eva\nCannot append to table records of '"$work/files/people.db"
  expected+=$': CHECK constraint failed: typeof("nombre") IN (\'text\', \'null\') AND '
  expected+=$'length("nombre") <= 20\n5'
  if [[ "$actual" != "$expected" ]]; then
    printf 'consumer: the SQLite example printed\n%s\ninstead of\n%s\n' "$actual" "$expected" >&2
    exit 1
  fi
fi
echo "consumer: built against the installed layer and printed the selection, in record order, under a view and in a grid's window"
