#!/usr/bin/env bash
# Installs every Debian package that the build, the tests, the benchmarks and the program need.
# Idempotent: when everything is already present it only checks and returns (no apt-get update).
# Usage: bash scripts/install-deps.sh [windows]   (windows: also the Windows builds' group)
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config g++ clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libjpeg62-turbo-dev libpng-dev zlib1g-dev libstb-dev
  # Little CMS 2 for the colour profiles of BMP files, libtiff for their OS/2 Huffman 1D data.
  liblcms2-dev libtiff-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev
  # Qt Charts for bitmap-cache-bench's chart; its CMake package needs Qt6OpenGL's, which
  # qt6-charts-dev does not pull in.
  qt6-charts-dev libqt6opengl6-dev
  fonts-ipafont-gothic fontconfig
  xvfb xauth libxcb1-dev desktop-file-utils
  # scripts/lint.sh: the code's layout and clang-tidy's checks (run-clang-tidy comes with clang-tidy).
  clang-format clang-tidy
)

# The windows group: the 32- and 64-bit MinGW-w64 cross compilers (POSIX threads), what
# scripts/build-windows-deps.sh needs to fetch and build Debian's source packages (dpkg-source,
# nasm for libjpeg-turbo's SIMD code), and Wine for both targets (wine32 is an i386 package).
windows_packages=(
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix dpkg-dev nasm
  wine wine64 wine32:i386 xdotool
)
if [ "${1:-}" = windows ]; then
  packages+=("${windows_packages[@]}")
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#packages[@]} packages present"
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
if [[ " ${missing[*]} " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${sudo_cmd[@]}" dpkg --add-architecture i386
fi
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
