#!/usr/bin/env bash
# Makes docs/screenshot.png: opens the window under Xvfb in a folder of freshly written samples,
# runs a normal read, a cache read and a contents report, and saves a picture of the window.
# Usage: bash scripts/screenshot.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/install-deps.sh
cmake --preset release
cmake --build --preset release --target make-samples window-screenshot

samples=$(mktemp -d)
trap 'rm -rf "$samples"' EXIT
./build/release/tools/make-samples "$samples"
cd "$samples"
unset QT_QPA_PLATFORM
xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" "$root/build/release/tests/app/window-screenshot" "$root/docs/screenshot.png"
echo "screenshot: wrote docs/screenshot.png"
