#!/usr/bin/env bash
# Remakes the two charts of the README with the release build of bitmap-cache-bench:
#   docs/chart-window.png  the window's workload: its four samples (make-samples), drawn uniformly
#   docs/chart-zipf.png    a Zipf workload over 400 generated names of 64K to 4M, as miss ratio on
#                          log scales
# Usage: bash scripts/make-charts.sh   (BUILD_DIR and JOBS override the build directory and -j)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD_DIR:-build/release}
cmake --preset release -B "$build" >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target bitmap-cache-bench make-samples
bench="$(realpath "$build")/tools/bitmap-cache-bench"
docs="$PWD/docs"

# The samples go into a scratch folder, which is the current directory from here on, so that the
# chart names them "samples" rather than by a temporary path.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/tools/make-samples" "$work/samples" >/dev/null
cd "$work"

# Five presses of the window's cache-read button (1000 draws of the four samples), at limits
# from nothing to past the 30 MB that the samples take at 32 bits per pixel.
"$bench" sweep --dir samples --pattern uniform --requests 1000 --seed 1 \
  --limits 0:40M:1M --plot "$docs/chart-window.png"

# A skewed workload: a few names take most requests, as the pictures of a real program do.
"$bench" sweep --pattern zipf:0.9 --names 400 --size 64K:4M --requests 200000 --seed 1 \
  --plot "$docs/chart-zipf.png" --y logmiss --x log
