#!/usr/bin/env bash
# Installs the Debian packages of one or more named groups:
#   bash scripts/install-deps.sh run    what the release build and the program need (scripts/run.sh)
#   bash scripts/install-deps.sh test   run's packages and what the tests, lint and fuzzing add
#                                       (scripts/test.sh; also the default when no group is named)
#   bash scripts/install-deps.sh windows  the Windows builds under Wine (scripts/build-windows-deps.sh,
#                                       the win32 and win64 presets)
# Idempotent: when everything is already present it only checks and returns (no apt-get update).
#
# A group is an array GROUP_packages and, optionally, GROUP_includes: the groups whose packages it
# takes in as well. A new group needs only these two lines and its name in the usage below.
set -euo pipefail

# Building and running the release build: the program, the tools, the benchmarks and the unit
# tests (built with it, run by the test group), and the man pages made from the tools' --help.
run_packages=(
  build-essential cmake ninja-build pkg-config g++
  libgtest-dev libgmock-dev libbenchmark-dev
  libjpeg62-turbo-dev libpng-dev zlib1g-dev libstb-dev
  # Little CMS 2 for the colour profiles of BMP files, libtiff for their OS/2 Huffman 1D data.
  liblcms2-dev libtiff-dev
  # libzstd for bitmap-cache-bench's zstd-compressed traces, nlohmann/json for its JSON reports.
  libzstd-dev nlohmann-json3-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev libxcb1-dev
  # Qt Charts for bitmap-cache-bench's chart; its CMake package needs Qt6OpenGL's, which
  # qt6-charts-dev does not pull in.
  qt6-charts-dev libqt6opengl6-dev
  fonts-ipafont-gothic fontconfig
  # A virtual X server, for running the window where there is no display.
  xvfb xauth
  help2man
)

test_includes=(run)
test_packages=(
  # The install test's checks of the desktop entry and the AppStream metainfo.
  desktop-file-utils appstream
  # scripts/fuzz.sh: clang with libFuzzer and the sanitizers' run-time.
  clang libclang-rt-14-dev
  # scripts/lint.sh: the code's layout and clang-tidy's checks (run-clang-tidy comes with clang-tidy).
  clang-format clang-tidy
)

# The 32- and 64-bit MinGW-w64 cross compilers (POSIX threads), what scripts/build-windows-deps.sh
# needs to fetch and build Debian's source packages (dpkg-source; nasm for libjpeg-turbo's SIMD
# code), and Wine for both targets (wine32 is an i386 package). The Win32 window's test drives the
# window on Xvfb (run's xvfb) with xdotool, in the IPA fonts (run's fonts-ipafont-gothic), from a
# Python script; x11-apps' xwd saves the screen when it fails.
windows_includes=(run)
windows_packages=(
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix dpkg-dev nasm
  wine wine64 wine32:i386 xdotool python3 x11-apps
  # LLD links the Windows programs and LLVM's ar archives their libraries (cmake/toolchains/MinGW.cmake),
  # each in a fraction of GNU binutils' time.
  lld llvm
)

usage() {
  echo "Usage: bash scripts/install-deps.sh [run|test|windows ...]" >&2
  exit 2
}

packages=()
declare -A seen=()
# add GROUP: appends the packages of GROUP and of the groups it includes, each group once.
add() {
  local group=$1
  [ -n "${seen[$group]:-}" ] && return
  seen[$group]=1
  declare -p "${group}_packages" >/dev/null 2>&1 || {
    echo "install-deps: no group \"$group\"" >&2
    usage
  }
  local -n group_packages="${group}_packages"
  if declare -p "${group}_includes" >/dev/null 2>&1; then
    local -n group_includes="${group}_includes"
    local included
    for included in "${group_includes[@]}"; do add "$included"; done
  fi
  packages+=("${group_packages[@]}")
}

[ $# -gt 0 ] || set -- test
for group in "$@"; do
  case "$group" in -*) usage ;; esac
  add "$group"
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#packages[@]} packages of $* present"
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
