#!/usr/bin/env bash
# Builds the release build, writes the four sample bitmaps into ./run and opens the benchmark
# window there. Installs what running needs first (install-deps.sh run; the test set is
# scripts/test.sh's). Usage: bash scripts/run.sh
# The whole build, not only the program: what the README shows next (the install, the
# benchmarks) then works on it as it stands.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh run
cmake --preset release
cmake --build --preset release

mkdir -p run
./build/release/tools/make-samples run
cd run
exec ../build/release/app/bitmap-cache-demo
