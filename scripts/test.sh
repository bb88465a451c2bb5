#!/usr/bin/env bash
# Builds the default and the sanitizer builds and runs every test in both, checks the code against
# clang-format and clang-tidy, checks the README's commands and runs the fuzzer briefly, then builds
# both Windows targets and runs their tests under Wine, builds the Windows zips and compares the
# Windows tools with the Linux ones; installs what is missing first.
# Usage: bash scripts/test.sh
set -Eeuo pipefail
# A step that fails names itself, so that no failure ends this without a word.
trap 'echo "test: line $LINENO: \"$BASH_COMMAND\" failed (status $?)" >&2' ERR
cd "$(dirname "$0")/.."
# Each step's start, with the time since this began, so that a slow run shows where its time went.
step() { echo "=== $* (at $(date -u +%H:%M:%S), ${SECONDS} s in) ==="; }

step install-deps
bash scripts/install-deps.sh test windows

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

for preset in default asan; do
  step "$preset build"
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done

# Formatting and clang-tidy's checks, over the default build's sources.
step lint
bash scripts/lint.sh build/default

# The README's commands, in order, in a fresh copy of the checkout (a release build of its own;
# no window opens).
step check-readme
bash scripts/check-readme.sh

# A short run of the BMP reader's fuzzer (clang, sanitizers).
step fuzz smoke
bash scripts/fuzz.sh smoke

# The Windows targets: their libraries cross-built from Debian's source packages (kept in a cache
# folder between runs), then every portable test under Wine. (wine-run.sh makes the Wine prefix
# on first use, under a lock, with its output in no pipe of ours: Wine's services outlive it.)
step build-windows-deps
bash scripts/build-windows-deps.sh
for preset in win32 win64; do
  step "$preset build (tests under Wine)"
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done

# bitmap-cache-bench under Wine against the Linux one: the same sweeps, the same CSV and messages.
step bench-parity
bash scripts/bench-parity.sh win32 win64

# What a Windows user gets: the optimised programs, one zip per target, each checked as a user
# unpacks it (its files, Windows' own DLLs only, the tools run from the unpacked folder).
step build-windows
bash scripts/build-windows.sh
# Those programs against the Linux ones, on the reader's whole corpus: every fixture of its tests
# (the fuzzer's seeds, written by the fuzz build above) and the files the script generates.
step windows-parity
parity_corpus=build/windows-parity-corpus
rm -rf "$parity_corpus" && mkdir -p "$parity_corpus"
build/fuzz/fuzz/make_bmp_corpus "$parity_corpus" > /dev/null
bash scripts/windows-parity.sh "$parity_corpus" win32-release win64-release
step done
