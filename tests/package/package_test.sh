#!/usr/bin/env bash
# The libraries as another program sees them. `install` builds the libraries alone (a build that
# needs neither Qt nor GoogleTest) and installs them into WORK/prefix; the other steps use that
# install, except add_subdirectory, which takes in the source tree, and shared, which makes a
# shared build of its own. The outside project is consumer/: a shared library of its own (named
# cache) linking bcd::cache, and a program using TBitmapCache.
# Usage: package_test.sh STEP CMAKE GENERATOR CXX SOURCE_DIR WORK
#   STEP: install | find_package | add_subdirectory | pkg_config (also the README's example) | version
#         | missing | shared | absolute_dirs
set -euo pipefail
step=$1 cmake=$2 generator=$3 cxx=$4 source=$5 work=$6
consumer=$source/tests/package/consumer
prefix=$work/prefix
jobs=${BCD_TEST_JOBS:-3}

fail() {
  echo "package test ($step): $*" >&2
  exit 1
}
# run LOG COMMAND...: runs the command with its output in LOG, shown when it fails.
run() {
  local log=$1
  shift
  "$@" >"$log" 2>&1 || {
    cat "$log" >&2
    fail "failed: $*"
  }
}
# library_build DIR PREFIX [CMAKE ARGS]: configures, builds and installs the libraries alone.
library_build() {
  local dir=$1 to=$2
  shift 2
  rm -rf "$dir" "$to"
  run "$dir.log" "$cmake" -S "$source" -B "$dir" -G "$generator" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_BUILD_TYPE=Debug -DBCD_WARNINGS_AS_ERRORS=ON \
    -DBCD_BUILD_TESTS=OFF -DBCD_BUILD_APP=OFF -DBCD_BUILD_TOOLS=OFF "$@"
  run "$dir.log" "$cmake" --build "$dir" -j "$jobs"
  run "$dir.log" "$cmake" --install "$dir" --prefix "$to"
}
# consumer_build DIR [CMAKE ARGS]: configures and builds the outside project, then runs its program.
consumer_build() {
  local dir=$1
  shift
  rm -rf "$dir"
  run "$dir.log" "$cmake" -S "$consumer" -B "$dir" -G "$generator" -DCMAKE_CXX_COMPILER="$cxx" "$@"
  run "$dir.log" "$cmake" --build "$dir" -j "$jobs"
  mkdir -p "$dir/files"
  run "$dir.log" "$dir/viewer" "$dir/files"
}
# The files under DIR, one relative path a line, sorted.
listing() { (cd "$1" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort); }

mkdir -p "$work"
case $step in
install)
  library_build "$work/build" "$prefix"
  files=$(listing "$prefix")
  # The public headers and nothing else of the sources, each under the project's own folder.
  headers=$(grep '^include/' <<<"$files" || true)
  expected="include/bitmap-cache-demo/app/BitmapCache.h
include/bitmap-cache-demo/cache/EntryIndex.h
include/bitmap-cache-demo/cache/uCache.h
include/bitmap-cache-demo/platform/Exceptions.h
include/bitmap-cache-demo/platform/Export.h
include/bitmap-cache-demo/platform/Object.h
include/bitmap-cache-demo/platform/Stream.h
include/bitmap-cache-demo/platform/graphics/Bitmap.h"
  [ "$headers" = "$expected" ] || fail "the installed headers are not the public ones: $headers"
  for lib in platform graphics cache bitmap_cache; do
    grep -qx "lib/libbcd_$lib.a" <<<"$files" || fail "lib/libbcd_$lib.a is not installed: $files"
    pc=$(grep -x "lib/pkgconfig/bcd-${lib//_/-}.pc" <<<"$files") || fail "no pkg-config file for $lib"
    grep -qx '# SPDX-License-Identifier: MIT' "$prefix/$pc" || fail "$pc does not name its licence"
  done
  for f in BitmapCacheDemoConfig.cmake BitmapCacheDemoConfigVersion.cmake BitmapCacheDemoTargets.cmake; do
    grep -qx "lib/cmake/BitmapCacheDemo/$f" <<<"$files" || fail "lib/cmake/BitmapCacheDemo/$f is not installed"
  done
  # With the program's parts off, nothing of the program.
  ! grep -q '^bin/\|^share/' <<<"$files" || fail "a library build installed parts of the program: $files"
  ;;
find_package)
  consumer_build "$work/consumer" -DCMAKE_PREFIX_PATH="$prefix"
  ;;
add_subdirectory)
  consumer_build "$work/subdirectory" -DBCD_SOURCE_DIR="$source"
  # Taken in, the project builds its libraries and none of its tests, tools or window...
  targets=$("$cmake" --build "$work/subdirectory" --target help)
  for t in bcd_cache bcd_bitmap_cache; do grep -q "^$t:" <<<"$targets" || fail "no $t target"; done
  for t in bitmap-cache-demo make-samples cache_test bcd_benchmark_commands; do
    ! grep -q "^$t:" <<<"$targets" || fail "the consumer's build has the project's $t"
  done
  # ... and the consumer's install holds the consumer's files only.
  run "$work/subdirectory.log" "$cmake" --install "$work/subdirectory" --prefix "$work/subdirectory-prefix"
  files=$(listing "$work/subdirectory-prefix")
  [ "$files" = "$(printf 'bin/viewer\nlib/libcache.so')" ] || fail "the consumer's install holds more than its own files: $files"
  ;;
pkg_config)
  pc_dir=$(dirname "$(find "$prefix" -name bcd-bitmap-cache.pc)")
  flags=$(PKG_CONFIG_PATH=$pc_dir pkg-config --static --cflags --libs bcd-bitmap-cache) || fail "pkg-config failed"
  version=$(PKG_CONFIG_PATH=$pc_dir pkg-config --modversion bcd-cache)
  [ "$version" = "$PROJECT_VERSION" ] || fail "bcd-cache is version $version, not $PROJECT_VERSION"
  # shellcheck disable=SC2086 # the flags are words
  run "$work/pkg-config.log" "$cxx" -std=c++20 -Wall -Wextra -Werror -o "$work/pkg-config-viewer" \
    "$consumer/Viewer.cpp" "$consumer/NoteCache.cpp" $flags
  mkdir -p "$work/pkg-config-files"
  run "$work/pkg-config.log" "$work/pkg-config-viewer" "$work/pkg-config-files"
  # The README's example, as a reader would build it.
  awk '/^```cpp$/ { block = 1; next } /^```/ { block = 0 } block' "$source/README.md" >"$work/example.cpp"
  [ -s "$work/example.cpp" ] || fail "README.md has no C++ example"
  # shellcheck disable=SC2086
  run "$work/pkg-config.log" "$cxx" -std=c++20 -Wall -Wextra -Werror -o "$work/example" "$work/example.cpp" $flags
  [ "$(cd "$work" && ./example)" = "note a" ] || fail "the README's example printed $(cd "$work" && ./example)"
  ;;
version)
  # Another major version is refused with CMake's own message, which names the version found.
  dir=$work/version
  rm -rf "$dir"
  if "$cmake" -S "$consumer" -B "$dir" -G "$generator" -DCMAKE_PREFIX_PATH="$prefix" -DBCD_VERSION=1.0 >"$dir.log" 2>&1; then
    fail "a request for version 1.0 found the package"
  fi
  grep -q 'compatible with requested version "1.0"' "$dir.log" || fail "no version message: $(cat "$dir.log")"
  grep -q "version: $PROJECT_VERSION" "$dir.log" || fail "the message does not name $PROJECT_VERSION: $(cat "$dir.log")"
  ;;
missing)
  # Each dependency missing in turn: the package is not found, and the reason names the dependency.
  for dep in ZLIB PNG JPEG TIFF LCMS2; do
    dir=$work/missing-$dep
    rm -rf "$dir"
    if "$cmake" -S "$consumer" -B "$dir" -G "$generator" -DCMAKE_PREFIX_PATH="$prefix" -DBCD_REQUIRED=OFF \
      -DCMAKE_DISABLE_FIND_PACKAGE_$dep=ON >"$dir.log" 2>&1; then
      fail "the package was found without $dep"
    fi
    tr -s ' \n' '  ' <"$dir.log" | grep -q "because dependency $dep could not be found" ||
      fail "without $dep: $(cat "$dir.log")"
  done
  ;;
shared)
  # Optimised with debug information, as distributions build their packages, warnings still errors.
  library_build "$work/shared-build" "$work/shared-prefix" -DBUILD_SHARED_LIBS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
  libdir=$work/shared-prefix/lib
  for lib in platform graphics cache bitmap_cache; do
    [ -f "$libdir/libbcd_$lib.so.$PROJECT_VERSION" ] || fail "no libbcd_$lib.so.$PROJECT_VERSION: $(listing "$libdir")"
    soname=$(readelf -d "$libdir/libbcd_$lib.so" | sed -n 's/.*SONAME.*\[\(.*\)\]/\1/p')
    [ "$soname" = "libbcd_$lib.so.${PROJECT_VERSION%%.*}" ] || fail "libbcd_$lib.so has the soname '$soname'"
  done
  # The public classes are exported, the reader's internals are not.
  symbols=$(nm -DC --defined-only "$libdir/libbcd_graphics.so")
  grep -q 'bcd::TBitmap::LoadFromFile' <<<"$symbols" || fail "libbcd_graphics.so does not export TBitmap"
  ! grep -q 'bcd::ParseBmpHeader' <<<"$symbols" || fail "libbcd_graphics.so exports the reader's internals"
  grep -q 'bcd::TCache::Acquire' <<<"$(nm -DC --defined-only "$libdir/libbcd_cache.so")" ||
    fail "libbcd_cache.so does not export TCache"
  consumer_build "$work/shared-consumer" -DCMAKE_PREFIX_PATH="$work/shared-prefix"
  # A packager's split: what programs run with, and what a developer builds with. Together they
  # are the whole install.
  for part in Runtime Development; do
    rm -rf "$work/shared-$part"
    run "$work/shared-build.log" "$cmake" --install "$work/shared-build" --prefix "$work/shared-$part" \
      --component "BitmapCacheDemo_$part"
  done
  runtime=$(listing "$work/shared-Runtime")
  expected=$(for lib in bitmap_cache cache graphics platform; do
    printf 'lib/libbcd_%s.so.%s\nlib/libbcd_%s.so.%s\n' "$lib" "${PROJECT_VERSION%%.*}" "$lib" "$PROJECT_VERSION"
  done)
  [ "$runtime" = "$expected" ] || fail "the runtime component holds more or less than the libraries: $runtime"
  development=$(listing "$work/shared-Development")
  for f in include/bitmap-cache-demo/cache/uCache.h lib/libbcd_cache.so lib/pkgconfig/bcd-cache.pc \
    lib/cmake/BitmapCacheDemo/BitmapCacheDemoConfig.cmake; do
    grep -qx "$f" <<<"$development" || fail "the development component has no $f: $development"
  done
  [ "$(printf '%s\n%s' "$runtime" "$development" | LC_ALL=C sort)" = "$(listing "$work/shared-prefix")" ] ||
    fail "the two components are not the whole install"
  ;;
absolute_dirs)
  # GNUInstallDirs folders given as absolute paths, as some distributions' builds set them: the
  # pkg-config files and the CMake package still lead to the headers and the libraries.
  to=$work/absolute-prefix
  library_build "$work/absolute-build" "$to" -DCMAKE_INSTALL_PREFIX="$to" \
    -DCMAKE_INSTALL_LIBDIR="$to/lib" -DCMAKE_INSTALL_INCLUDEDIR="$to/headers"
  [ -f "$to/headers/bitmap-cache-demo/cache/uCache.h" ] || fail "no headers under $to/headers: $(listing "$to")"
  flags=$(PKG_CONFIG_PATH=$to/lib/pkgconfig pkg-config --static --cflags --libs bcd-bitmap-cache) ||
    fail "pkg-config failed"
  # shellcheck disable=SC2086 # the flags are words
  run "$work/absolute-dirs.log" "$cxx" -std=c++20 -Wall -Wextra -Werror -o "$work/absolute-dirs-viewer" \
    "$consumer/Viewer.cpp" "$consumer/NoteCache.cpp" $flags
  consumer_build "$work/absolute-dirs-consumer" -DCMAKE_PREFIX_PATH="$to"
  ;;
*)
  fail "no such step"
  ;;
esac
echo "package test ($step): passed"
