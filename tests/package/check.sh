#!/usr/bin/env bash
# Checks the Debian packages the `package` workflow preset built: the program's package holds
# the binary and the manual page, the binary prints the three lines, the manual page renders
# without a warning, and the only dependency left is the C library.
# Usage: tests/package/check.sh BUILD_DIR
set -euo pipefail
build=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "package: $*" >&2; exit 1; }

deb=$(ls "$build"/selection-demo_*.deb)
dpkg-deb -x "$deb" "$work/root"
[[ -x "$work/root/usr/bin/selection-demo" ]] || fail "no usr/bin/selection-demo in $deb"
page="$work/root/usr/share/man/man1/selection-demo.1.gz"
[[ -f "$page" ]] || fail "no usr/share/man/man1/selection-demo.1.gz in $deb"

expected=$'SelectedRows Count: 2\nRow 0 ID: 2 Nombre: Belen\nRow 1 ID: 4 Nombre: David'
[[ "$("$work/root/usr/bin/selection-demo" </dev/null)" == "$expected" ]] ||
  fail "the packaged program does not print the three lines"

warnings=$(zcat "$page" | groff -man -ww -Tutf8 2>&1 >/dev/null)
[[ -z "$warnings" ]] || fail "the manual page renders with warnings: $warnings"

depends=$(dpkg-deb -f "$deb" Depends)
[[ "$depends" =~ ^libc6\ \(\>=\ [0-9.]+\)$ ]] || fail "unexpected dependencies: $depends"
echo "package: $(basename "$deb") holds the program and its manual page; depends on $depends"

# The terminal program's package, where it is built: the binary, its manual page, and the
# libraries it stands on.
browse_deb=$(ls "$build"/selection-browse_*.deb 2>/dev/null || true)
if [[ -n "$browse_deb" ]]; then
  dpkg-deb -x "$browse_deb" "$work/browse"
  [[ -x "$work/browse/usr/bin/selection-browse" ]] || fail "no usr/bin/selection-browse in $browse_deb"
  browse_page="$work/browse/usr/share/man/man1/selection-browse.1.gz"
  [[ -f "$browse_page" ]] || fail "no usr/share/man/man1/selection-browse.1.gz in $browse_deb"
  warnings=$(zcat "$browse_page" | groff -man -ww -Tutf8 2>&1 >/dev/null)
  [[ -z "$warnings" ]] || fail "selection-browse's manual page renders with warnings: $warnings"
  [[ "$("$work/browse/usr/bin/selection-browse" --version)" == "selection-browse 1.0.0" ]] ||
    fail "the packaged selection-browse does not run"
  depends=$(dpkg-deb -f "$browse_deb" Depends)
  for library in libc6 libncursesw6 libsqlite3-0 libstdc++6; do
    [[ "$depends" == *"$library"* ]] || fail "selection-browse does not depend on $library: $depends"
  done
  echo "package: $(basename "$browse_deb") holds the terminal program and its manual page; depends on $depends"
fi
