#!/usr/bin/env bash
# Checks the project's C++ against .clang-format and .clang-tidy and fails on any difference or
# finding. clang-tidy reads the default build's compile_commands.json, so build that first (as
# scripts/test.sh does). Usage: bash scripts/lint.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}

mapfile -t sources < <(git ls-files '*.cpp' '*.h')
echo "lint: clang-format over ${#sources[@]} files"
clang-format --dry-run --Werror "${sources[@]}"

if [ ! -f "$build/compile_commands.json" ]; then
  echo "lint: $build/compile_commands.json is missing: build $build first" >&2
  exit 1
fi
# Every file of the build that is ours (not the generated ones in the build folder). The build
# is made with g++, whose warning options clang does not all know.
root=$(pwd)
echo "lint: clang-tidy over the sources of $build"
run-clang-tidy -quiet -j "$(nproc)" -p "$build" -extra-arg=-Wno-unknown-warning-option \
  -header-filter="^$root/(app|cache|platform|tools|bench|fuzz|tests)/" \
  "^$root/(app|cache|platform|tools|tests)/" >"$build/clang-tidy.log" 2>&1 || {
  grep -E '(warning|error):' "$build/clang-tidy.log" | sort -u >&2 || tail -n 30 "$build/clang-tidy.log" >&2
  echo "lint: clang-tidy found the above (full output in $build/clang-tidy.log)" >&2
  exit 1
}
echo "lint: clean"
