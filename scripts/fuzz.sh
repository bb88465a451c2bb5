#!/usr/bin/env bash
# Builds the fuzz preset, writes the seed corpus from the reader's test fixtures and runs the BMP
# fuzzer.
#   bash scripts/fuzz.sh smoke          30 seconds on one core (part of scripts/test.sh)
#   bash scripts/fuzz.sh long [RUNS]    RUNS executions in all (default 10 million), spread over
#                                       FUZZ_WORKERS processes (default: the number of cores)
# BCD_FUZZ_BUILD_DIR builds somewhere other than the preset's build/fuzz.
# Findings are written to the build directory as crash-*, leak-*, timeout-* or oom-* files.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=${1:-smoke}
if [ -n "${BCD_FUZZ_BUILD_DIR:-}" ]; then
  build=$BCD_FUZZ_BUILD_DIR
  cmake --preset fuzz -B "$build"
  cmake --build "$build"
else
  build=build/fuzz
  cmake --preset fuzz
  cmake --build --preset fuzz
fi
build=$(cd "$build" && pwd)

seeds=$build/bmp-seeds
corpus=$build/bmp-corpus
rm -rf "$seeds"
mkdir -p "$seeds" "$corpus"
"$build/fuzz/make_bmp_corpus" "$seeds"

# 4 KiB inputs reach every header, palette and RLE case; 2 GiB is libFuzzer's usual memory cap.
common=(-max_len=4096 -rss_limit_mb=2048 -timeout=20 -print_final_stats=1 "-artifact_prefix=$build/")
case "$mode" in
  smoke)
    "$build/fuzz/bmp_fuzzer" "${common[@]}" -max_total_time=30 "$corpus" "$seeds"
    ;;
  long)
    runs=${2:-10000000}
    workers=${FUZZ_WORKERS:-$(nproc)}
    # -runs counts per process: give each its share. Logs go to fuzz-N.log in the build directory.
    (cd "$build" && "$build/fuzz/bmp_fuzzer" "${common[@]}" -jobs="$workers" -workers="$workers" \
      -runs=$(( (runs + workers - 1) / workers )) "$corpus" "$seeds")
    ;;
  *)
    echo "Usage: bash scripts/fuzz.sh smoke|long [RUNS]" >&2
    exit 2
    ;;
esac
