#!/usr/bin/env bash
# Builds the default and the sanitizer builds and runs every test in both, checks the code against
# clang-format and clang-tidy, checks the README's commands and runs the fuzzer briefly; installs
# what is missing first. Usage: bash scripts/test.sh
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh test

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

for preset in default asan; do
  echo "=== $preset build ==="
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done

# Formatting and clang-tidy's checks, over the default build's sources.
bash scripts/lint.sh build/default

# The README's commands, in order, in a fresh copy of the checkout (a release build of its own;
# no window opens).
bash scripts/check-readme.sh

# A short run of the BMP reader's fuzzer (clang, sanitizers).
bash scripts/fuzz.sh smoke
