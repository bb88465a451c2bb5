#!/usr/bin/env bash
# Builds what a Windows user gets: the optimised 32- and 64-bit programs (the win32-release and
# win64-release presets), statically linked, each target in one zip with the four samples beside
# the program, the licence and a short README:
#   dist/bitmap-cache-demo-VERSION-win32.zip   dist/bitmap-cache-demo-VERSION-win64.zip
# VERSION is the CMake project's. Installs what is missing first (install-deps.sh windows, the
# cross-built libraries of build-windows-deps.sh), then checks each zip as a user would unpack it
# (scripts/check-windows-dist.sh). Usage: bash scripts/build-windows.sh [win32|win64 ...]
set -Eeuo pipefail
# A step that fails names itself, so that no failure ends this without a word.
trap 'echo "build-windows: line $LINENO: \"$BASH_COMMAND\" failed (status $?)" >&2' ERR
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

if [ $# -gt 0 ]; then targets=("$@"); else targets=(win32 win64); fi
for target in "${targets[@]}"; do
  case $target in
    win32 | win64) ;;
    *) echo "build-windows: unknown target \"$target\" (win32 or win64)" >&2; exit 2 ;;
  esac
done

bash scripts/install-deps.sh windows
bash scripts/build-windows-deps.sh
jobs=${BCD_JOBS:-$(nproc)}
# make-samples.exe runs under Wine to write the samples; Wine makes its prefix once, here. The
# services wineboot starts outlive it and keep its output open: not this script's, so that a
# pipe reading this script's output sees its end.
cmake/toolchains/wine-run.sh wineboot --init < /dev/null > /dev/null 2>&1

# What each zip holds beside the samples, README.txt and LICENSE.
programs=(bitmap-cache-demo.exe make-samples.exe bmp2pam.exe bitmap-cache-bench.exe)

mkdir -p dist
for target in "${targets[@]}"; do
  preset=$target-release
  build=build/$preset
  echo "=== $preset: the programs ==="
  cmake --preset "$preset"
  # The zip's programs alone, not the benchmarks the preset also has.
  cmake --build --preset "$preset" -j "$jobs" --target "${programs[@]%.exe}"

  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
  name=bitmap-cache-demo-$version-$target
  stage=$build/dist/$name
  rm -rf "$build/dist"
  mkdir -p "$stage"
  for program in "${programs[@]}"; do
    found=$(find "$build" -name "$program" -type f -not -path '*/CMakeFiles/*' | head -n 1)
    if [ -z "$found" ]; then
      echo "build-windows: $preset built no $program" >&2
      exit 1
    fi
    cp "$found" "$stage/"
  done
  (cd "$stage" && "$root/cmake/toolchains/wine-run.sh" ./make-samples.exe . > /dev/null)
  cp LICENSE "$stage/LICENSE.txt"
  # Notepad's line ends, with the version and the target filled in.
  sed -e "s/@VERSION@/$version/g" -e "s/@TARGET@/$target/g" -e 's/$/\r/' docs/windows-zip-readme.txt > "$stage/README.txt"

  zip=dist/$name.zip
  rm -f "$zip"
  # Every entry dated like the build's sources, so that the same sources give the same zip.
  stamp=$(TZ=UTC git log -1 --date=format-local:"%Y-%m-%d %H:%M:%S UTC" --format=%cd 2> /dev/null || date -u "+%Y-%m-%d %H:%M:%S UTC")
  (cd "$build/dist" && cmake -E tar cf "$root/$zip" --format=zip --mtime="$stamp" "$name")
  rm -rf "$build/dist"
  echo "build-windows: wrote $zip ($(du -k "$zip" | cut -f1) KiB)"
done

for target in "${targets[@]}"; do
  bash scripts/check-windows-dist.sh "dist/bitmap-cache-demo-$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "build/$target-release/CMakeCache.txt")-$target.zip"
done
