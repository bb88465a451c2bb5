#!/usr/bin/env bash
# Installs a build into a temporary prefix and checks what the installed tree gives a desktop and
# a shell beyond the programs: the hicolor icon that the desktop entry names, a man page for each
# program (made from its --help, so naming its options, and those of each command of
# bitmap-cache-bench), and an AppStream entry that appstreamcli
# accepts and that names the desktop entry and the programs. The installed programs answer
# --help and --version from another folder, without a display.
# Usage: install_tree_test.sh CMAKE BUILD_DIR VERSION
set -euo pipefail
cmake=$1
build=$2
version=$3

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix
fail() {
  echo "install tree test: $*" >&2
  exit 1
}

"$cmake" --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1 || {
  cat "$tmp/install.log" >&2
  fail "the install failed"
}
share=$prefix/share

icon=$share/icons/hicolor/scalable/apps/bitmap-cache-demo.svg
[ -s "$icon" ] || fail "no icon at $icon"
grep -q '<svg' "$icon" || fail "$icon is not an SVG image"
grep -qx 'Icon=bitmap-cache-demo' "$share/applications/bitmap-cache-demo.desktop" ||
  fail "the desktop entry does not name the icon bitmap-cache-demo"

metainfo=$(find "$share/metainfo" -name '*.metainfo.xml' 2>/dev/null)
[ "$(printf '%s\n' "$metainfo" | grep -c .)" -eq 1 ] || fail "not one metainfo file in $share/metainfo: $metainfo"
report=$(appstreamcli validate --no-net --pedantic "$metainfo" 2>&1) || fail "appstreamcli: $report"
# The tree as a whole: the entry together with the desktop entry it launches.
report=$(appstreamcli validate-tree --no-net --pedantic "$prefix" 2>&1) || fail "appstreamcli: $report"
id=$(basename "$metainfo" .metainfo.xml)
grep -qF "<id>$id</id>" "$metainfo" || fail "$metainfo is not named after its id"
grep -qF '<launchable type="desktop-id">bitmap-cache-demo.desktop</launchable>' "$metainfo" ||
  fail "$metainfo does not launch bitmap-cache-demo.desktop"
grep -qF "<release version=\"$version\"" "$metainfo" || fail "$metainfo does not give the release $version"

cd "$tmp"  # a folder of no program's own
for program in bitmap-cache-demo make-samples bmp2pam bitmap-cache-bench; do
  page=$share/man/man1/$program.1
  [ -s "$page" ] || fail "no man page at $page"
  grep -q '^\.SH NAME' "$page" && grep -q "^$program \\\\- " "$page" || fail "$page has no NAME line for $program"
  grep -qF -- '\-\-version' "$page" || fail "$page does not describe --version"
  man -l "$page" >/dev/null 2>"$tmp/man.err" || fail "man cannot read $page: $(cat "$tmp/man.err")"

  out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/$program" --help) ||
    fail "$program --help failed"
  case "$out" in "Usage: $program "*) ;; *) fail "$program --help begins with: ${out%%$'\n'*}" ;; esac
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/$program" --version) ||
    fail "$program --version failed"
  [ "$out" = "$program $version" ] || fail "$program --version says \"$out\""
done
# The page of the tool with commands describes each command's options as well.
bench_page=$share/man/man1/bitmap-cache-bench.1
for command in time sweep; do
  grep -qxF ".SS \"bitmap-cache-bench $command\"" "$bench_page" || fail "$bench_page has no section on $command"
done
grep -qF -- '--plot <FILE.png>' "$bench_page" || fail "$bench_page does not give sweep's options"
echo "install tree test: $prefix passed"
