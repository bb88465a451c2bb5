#!/usr/bin/env bash
# Cross-builds the libraries that the Windows builds link (zlib, libpng, libjpeg-turbo, Little CMS 2,
# libtiff, zstd, nlohmann/json, GoogleTest, Google Benchmark) as static MinGW-w64 libraries, for 32- and 64-bit Windows,
# from Debian's own source packages. Usage: bash scripts/build-windows-deps.sh [TRIPLET...]
#
# Each library is built from the version of its source package that the archive serves; when that
# one cannot be fetched, from the next version the archive lists. Results go to the cache folder
# BCD_WINDOWS_DEPS (default ~/.cache/bitmap-cache-demo/windows-deps), one prefix per triplet, and
# are reused for as long as the archive serves the same version.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

deps=${BCD_WINDOWS_DEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/bitmap-cache-demo/windows-deps}
if [ $# -gt 0 ]; then triplets=("$@"); else triplets=(i686-w64-mingw32 x86_64-w64-mingw32); fi
jobs=${BCD_JOBS:-$(nproc)}
# In build order: libpng needs zlib.
packages=(zlib libpng1.6 libjpeg-turbo lcms2 tiff libzstd nlohmann-json3 googletest benchmark)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

# apt-get source needs deb-src entries; Debian's images carry only binary ones.
if [ -z "$(apt-cache showsrc zlib 2>/dev/null | awk '/^Version:/ {print $2}')" ]; then
  . /etc/os-release
  echo "build-windows-deps: adding deb-src entries for $VERSION_CODENAME"
  printf '%s\n' "Types: deb-src" "URIs: http://deb.debian.org/debian" \
    "Suites: $VERSION_CODENAME $VERSION_CODENAME-updates" "Components: main" \
    "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" "" \
    "Types: deb-src" "URIs: http://deb.debian.org/debian-security" \
    "Suites: $VERSION_CODENAME-security" "Components: main" \
    "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" |
    "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/bitmap-cache-demo-src.sources > /dev/null
  "${sudo_cmd[@]}" apt-get update -q
fi

mkdir -p "$deps/sources"

# Prints the source folder of a package, fetching it first: the newest version listed, then the
# next ones listed when one cannot be fetched.
fetch() {
  local pkg=$1 version dir
  for version in $(apt-cache showsrc "$pkg" | awk '/^Version:/ {print $2}' | sort -u -V -r); do
    dir="$deps/sources/$pkg=${version//:/_}"
    if [ -f "$dir/.fetched" ]; then echo "$dir"; return 0; fi
    rm -rf "$dir" && mkdir -p "$dir"
    if (cd "$dir" && apt-get source -q "$pkg=$version" > fetch.log 2>&1); then
      echo "$version" > "$dir/.fetched"
      echo "$dir"
      return 0
    fi
    echo "build-windows-deps: $pkg $version cannot be fetched; trying the next listed version" >&2
    rm -rf "$dir"
  done
  echo "build-windows-deps: no listed version of $pkg can be fetched" >&2
  return 1
}

toolchain_of() {
  case $1 in
    i686-w64-mingw32) echo "$root/cmake/toolchains/mingw-w64-i686.cmake" ;;
    x86_64-w64-mingw32) echo "$root/cmake/toolchains/mingw-w64-x86_64.cmake" ;;
    *) echo "build-windows-deps: unknown triplet $1" >&2; return 2 ;;
  esac
}

cmake_build() {  # SOURCE TRIPLET NAME [CMAKE ARGS...]
  local src=$1 triplet=$2 name=$3; shift 3
  local build="$deps/build/$triplet/$name"
  rm -rf "$build"
  cmake -S "$src" -B "$build" -G Ninja --toolchain "$(toolchain_of "$triplet")" \
    -DBCD_WINDOWS_DEPS="$deps" -DCMAKE_INSTALL_PREFIX="$deps/$triplet" -DCMAKE_BUILD_TYPE=Release \
    -DBUILD_SHARED_LIBS=OFF -Wno-dev "$@" > "$build.log" 2>&1 &&
    cmake --build "$build" -j "$jobs" >> "$build.log" 2>&1 &&
    cmake --install "$build" >> "$build.log" 2>&1
}

build() {  # PACKAGE VERSION SOURCE TRIPLET
  local pkg=$1 version=$2 src=$3 triplet=$4 prefix="$deps/$4"
  case $pkg in
    zlib)
      # Debian's zlib source lacks the Windows resource file of the shared library: only the static
      # library is built, and installed under the name CMake's FindZLIB knows (libzlibstatic.a).
      local build="$deps/build/$triplet/zlib"
      rm -rf "$build" && mkdir -p "$build"
      cmake -S "$src" -B "$build" -G Ninja --toolchain "$(toolchain_of "$triplet")" -DBCD_WINDOWS_DEPS="$deps" \
        -DCMAKE_BUILD_TYPE=Release -Wno-dev > "$build.log" 2>&1 &&
        cmake --build "$build" -j "$jobs" --target zlibstatic >> "$build.log" 2>&1 &&
        mkdir -p "$prefix/include" "$prefix/lib" &&
        cp "$src/zlib.h" "$build/zconf.h" "$prefix/include/" &&
        cp "$build/libzlibstatic.a" "$prefix/lib/"
      ;;
    libpng1.6)
      cmake_build "$src" "$triplet" "$pkg" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
      ;;
    libjpeg-turbo)
      cmake_build "$src" "$triplet" "$pkg" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF \
        -DCMAKE_ASM_NASM_COMPILER=nasm
      ;;
    lcms2)
      local work="$deps/build/$triplet/lcms2"
      rm -rf "$work" && mkdir -p "$work"
      (cd "$work" && "$src/configure" --host="$triplet" --prefix="$prefix" --disable-shared --enable-static \
        --without-jpeg --without-tiff --without-zlib && make -j "$jobs" && make install) > "$work.log" 2>&1
      ;;
    tiff)
      # Only what the reader uses (the CCITT codecs); no other codec libraries to link.
      cmake_build "$src" "$triplet" "$pkg" -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF \
        -Dcxx=OFF -Djpeg=OFF -Dold-jpeg=OFF -Dzlib=OFF -Dpixarlog=OFF -Dlzma=OFF -Dzstd=OFF -Dwebp=OFF \
        -Djbig=OFF -Dlerc=OFF -Dlibdeflate=OFF
      ;;
    libzstd)
      # zstd keeps its CMake build in a subfolder; the library only.
      cmake_build "$src/build/cmake" "$triplet" "$pkg" -DZSTD_BUILD_SHARED=OFF -DZSTD_BUILD_STATIC=ON \
        -DZSTD_BUILD_PROGRAMS=OFF -DZSTD_BUILD_TESTS=OFF -DZSTD_MULTITHREAD_SUPPORT=OFF
      ;;
    nlohmann-json3)
      # Headers only: installed with the CMake package that find_package(nlohmann_json) reads.
      cmake_build "$src" "$triplet" "$pkg" -DJSON_BuildTests=OFF -DJSON_Install=ON
      ;;
    googletest)
      cmake_build "$src" "$triplet" "$pkg" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
      ;;
    benchmark)
      # Debian's patches take the version from GIT_VERSION, as its own rules pass it: the
      # package's upstream version (no epoch, no Debian revision).
      local upstream=${version#*:}
      upstream=${upstream%-*}
      cmake_build "$src" "$triplet" "$pkg" -DGIT_VERSION="$upstream" -DBENCHMARK_ENABLE_TESTING=OFF -DBENCHMARK_ENABLE_GTEST_TESTS=OFF \
        -DBENCHMARK_ENABLE_WERROR=OFF -DBENCHMARK_ENABLE_INSTALL=ON -DBENCHMARK_INSTALL_DOCS=OFF
      ;;
  esac
}

for pkg in "${packages[@]}"; do
  src_root=$(fetch "$pkg")
  version=$(cat "$src_root/.fetched")
  src=$(find "$src_root" -mindepth 1 -maxdepth 1 -type d | head -n 1)
  for triplet in "${triplets[@]}"; do
    stamp="$deps/$triplet/.built/$pkg"
    if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$version" ]; then continue; fi
    echo "build-windows-deps: $pkg $version for $triplet"
    start=$SECONDS
    if ! build "$pkg" "$version" "$src" "$triplet"; then
      echo "build-windows-deps: building $pkg for $triplet failed; see the logs in $deps/build/$triplet" >&2
      exit 1
    fi
    mkdir -p "$(dirname "$stamp")" && echo "$version" > "$stamp"
    echo "build-windows-deps: $pkg for $triplet took $((SECONDS - start)) s"
  done
done
echo "build-windows-deps: all libraries in $deps"
