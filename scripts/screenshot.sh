#!/usr/bin/env bash
# Makes docs/screenshot.png, or OUT.png: opens the window under Xvfb in a folder of freshly written
# samples, runs a normal read, two cache reads and a contents report, saves a picture of the window,
# prints the log and exits. Usage: bash scripts/screenshot.sh [OUT.png]  (OUT relative to the
# current folder)
# Builds with the release preset; BCD_BUILD_DIR=DIR uses an already configured build folder instead.
set -euo pipefail
out=${1:-}
case "$out" in
  "") ;;
  /*) ;;
  *) out=$PWD/$out ;;
esac
cd "$(dirname "$0")/.."
root=$(pwd)
out=${out:-$root/docs/screenshot.png}
mkdir -p "$(dirname "$out")"

bash scripts/install-deps.sh run
if [ -n "${BCD_BUILD_DIR:-}" ]; then
  build=$(cd "$BCD_BUILD_DIR" && pwd)
  cmake --build "$build" --target make-samples window-screenshot
else
  build=$root/build/release
  cmake --preset release
  cmake --build --preset release --target make-samples window-screenshot
fi

samples=$(mktemp -d)
trap 'rm -rf "$samples"' EXIT
"$build/tools/make-samples" "$samples"
cd "$samples"
unset QT_QPA_PLATFORM
xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" "$build/tests/app/qt/window-screenshot" "$out"
echo "screenshot: wrote $out"
