#!/usr/bin/env bash
# Installs a build into a temporary prefix, one with a space and a '$' in its path (which the
# desktop entry has to quote), and checks what a desktop menu relies on: the entry passes
# desktop-file-validate, it starts the installed program in the program's data folder, and that
# folder holds the four samples, each of which the installed bmp2pam reads.
# Usage: install_test.sh CMAKE BUILD_DIR
set -euo pipefail
cmake=$1
build=$2

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix="$tmp/my programs \$HOME"
fail() {
  echo "install test: $*" >&2
  exit 1
}

"$cmake" --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1 || {
  cat "$tmp/install.log" >&2
  fail "the install failed"
}

entry=$prefix/share/applications/bitmap-cache-demo.desktop
data=$prefix/share/bitmap-cache-demo
program=$prefix/bin/bitmap-cache-demo
[ -f "$entry" ] || fail "no desktop entry at $entry"
report=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $report"
[ -z "$report" ] || fail "desktop-file-validate: $report"

# The program quoted as one word, its '$' escaped inside the quotes and that backslash doubled
# as in every string value; the folder as it stands.
grep -qxF "Exec=\"$tmp/my programs \\\\\$HOME/bin/bitmap-cache-demo\"" "$entry" || fail "Exec= is not $program: $(cat "$entry")"
grep -qxF "Path=$data" "$entry" || fail "Path= is not $data: $(cat "$entry")"
[ -x "$program" ] || fail "$program is not installed"

[ "$(cd "$data" && echo sample*)" = "sample0.bmp sample1.bmp sample2.bmp sample3.bmp" ] ||
  fail "$data holds $(ls -A "$data"), not the four samples"
for n in 0 1 2 3; do
  "$prefix/bin/bmp2pam" "$data/sample$n.bmp" "$tmp/sample$n.pam" || fail "$data/sample$n.bmp does not load"
done

# Started there without a display, the installed program runs and says so in one line.
status=0
(cd "$data" && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program") 2>"$tmp/err" || status=$?
[ "$status" -eq 1 ] && [ "$(wc -l <"$tmp/err")" -eq 1 ] || fail "the installed program exited with $status: $(cat "$tmp/err")"
echo "install test: $prefix passed"
