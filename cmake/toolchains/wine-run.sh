#!/bin/sh
# Runs a Windows program under Wine for CTest and the build (CMAKE_CROSSCOMPILING_EMULATOR): quiet,
# without a window for Wine's own dialogs, in the Wine prefix WINEPREFIX names or a private one.
: "${WINEPREFIX:=${HOME}/.cache/bitmap-cache-demo/wine}"
export WINEPREFIX
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko installer prompts when Wine makes a fresh prefix.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
exec wine "$@"
