#!/usr/bin/env bash
# Builds the program (release preset), writes the four sample bitmaps into ./run and opens the
# benchmark window there. Installs what is missing first. Usage: bash scripts/run.sh
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset release
cmake --build --preset release --target bitmap-cache-demo make-samples

mkdir -p run
./build/release/tools/make-samples run
cd run
exec ../build/release/app/bitmap-cache-demo
