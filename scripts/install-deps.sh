#!/usr/bin/env bash
# Installs every Debian package that the build, the tests, the benchmarks and the program need.
# Idempotent: when everything is already present it only checks and returns (no apt-get update).
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config g++ clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libjpeg62-turbo-dev libpng-dev zlib1g-dev libstb-dev
  # Little CMS 2 for the colour profiles of BMP files, libtiff for their OS/2 Huffman 1D data.
  liblcms2-dev libtiff-dev
  # libzstd for bitmap-cache-bench's zstd-compressed traces.
  libzstd-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev
  # Qt Charts for bitmap-cache-bench's chart; its CMake package needs Qt6OpenGL's, which
  # qt6-charts-dev does not pull in.
  qt6-charts-dev libqt6opengl6-dev
  fonts-ipafont-gothic fontconfig
  xvfb xauth libxcb1-dev desktop-file-utils
  # scripts/lint.sh: the code's layout and clang-tidy's checks (run-clang-tidy comes with clang-tidy).
  clang-format clang-tidy
)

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
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
