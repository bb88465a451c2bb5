#!/usr/bin/env bash
# Checks a Windows zip of scripts/build-windows.sh as a user gets it: unpacked into a folder whose
# path has a space and Japanese letters, it holds one top folder named as the zip with exactly the
# programs, the samples, LICENSE.txt and README.txt; each program imports Windows' own DLLs only
# (the 32-bit ones are large-address-aware); and, run from the unpacked folder under Wine,
# make-samples.exe writes the samples shipped beside it, bmp2pam.exe converts one of them, the
# tools give their version and the window passes its test (tests/app/win32/window_test.py).
# Usage: bash scripts/check-windows-dist.sh ZIP...
set -Eeuo pipefail
# A step that fails outside the checks below names itself, so that no failure ends this without a word.
trap 'echo "check-windows-dist: line $LINENO: \"$BASH_COMMAND\" failed (status $?)" >&2' ERR
root=$(cd "$(dirname "$0")/.." && pwd)
wine_run=$root/cmake/toolchains/wine-run.sh
[ $# -gt 0 ] || { echo "Usage: bash scripts/check-windows-dist.sh ZIP..." >&2; exit 2; }

programs=(bitmap-cache-demo.exe make-samples.exe bmp2pam.exe bitmap-cache-bench.exe)
expected=$(printf '%s\n' "${programs[@]}" sample0.bmp sample1.bmp sample2.bmp sample3.bmp LICENSE.txt README.txt | sort)
# The DLLs that come with every Windows (lower case): the kernel, the window system, GDI, winmm's
# timer, the C run-time (msvcrt, or the Universal CRT's ucrtbase and its api-ms-win-crt-* sets),
# the registry and shell, the common controls and dialogs, COM.
system_dll='^(kernel32|user32|gdi32|winmm|msvcrt|ucrtbase|api-ms-win-[a-z0-9-]+|advapi32|shell32|comctl32|comdlg32|ole32|oleaut32|uxtheme|imm32|shlwapi|version|bcrypt|ws2_32|dwmapi)\.dll$'

work=$(mktemp -d)
# Wine's services of the window test's prefix may still be writing into it as this ends; a folder
# left behind is said, not turned into a failure of the checks.
trap 'rm -rf "$work" 2> /dev/null || echo "check-windows-dist: could not remove $work" >&2' EXIT
failed=0
fail() { echo "check-windows-dist: $zip_name: $*" >&2; failed=1; }

for zip in "$@"; do
  zip=$(cd "$(dirname "$zip")" && pwd)/$(basename "$zip")
  zip_name=$(basename "$zip")
  top=${zip_name%.zip}
  case $top in *-win32) bits=32 ;; *-win64) bits=64 ;; *) fail "not named ...-win32.zip or ...-win64.zip"; continue ;; esac
  where="$work/展開 先 $bits"
  mkdir -p "$where"
  (cd "$where" && cmake -E tar xf "$zip") || { fail "cannot be unpacked"; continue; }

  tops=$(cd "$where" && ls -A)
  [ "$tops" = "$top" ] || { fail "holds \"$tops\" at the top, not the one folder $top"; continue; }
  dir="$where/$top"
  held=$(cd "$dir" && find . -mindepth 1 | sed 's|^\./||' | sort)
  if [ "$held" != "$expected" ]; then
    fail "holds other files than expected:"
    { diff <(echo "$expected") <(echo "$held") || true; } | sed -n 's/^</  missing:/p; s/^>/  extra:  /p' >&2
  fi

  for program in "${programs[@]}"; do
    [ -f "$dir/$program" ] || continue
    headers=$(x86_64-w64-mingw32-objdump -p "$dir/$program")
    format=$(x86_64-w64-mingw32-objdump -f "$dir/$program" | sed -n 's/.*file format //p')
    case $bits/$format in
      32/pei-i386 | 64/pei-x86-64) ;;
      *) fail "$program is $format, not a $bits-bit Windows program" ;;
    esac
    while read -r dll; do
      grep -Eq "$system_dll" <<< "${dll,,}" || fail "$program needs $dll, which Windows does not have"
    done < <(sed -n 's/^\s*DLL Name: //p' <<< "$headers")
    if [ "$bits" = 32 ] && ! grep -qi 'large address aware' <<< "$headers"; then
      fail "$program is not large-address-aware"
    fi
  done

  # The programs, started from the unpacked folder as a user would start them from a prompt.
  if [ -f "$dir/make-samples.exe" ]; then
    (cd "$dir" && "$wine_run" make-samples.exe "again" > /dev/null) || fail "make-samples.exe again failed"
    for s in sample0 sample1 sample2 sample3; do
      cmp -s "$dir/$s.bmp" "$dir/again/$s.bmp" || fail "$s.bmp is not what make-samples.exe writes"
    done
  fi
  if [ -f "$dir/bmp2pam.exe" ]; then
    (cd "$dir" && "$wine_run" bmp2pam.exe sample3.bmp "サンプル 3.pam") || fail "bmp2pam.exe sample3.bmp failed"
    header=$(head -c 80 "$dir/サンプル 3.pam" 2> /dev/null | tr -d '\0' | head -n 7 | tr '\n' ' ') || true
    case $header in
      "P7 WIDTH "*" HEIGHT "*" DEPTH 4 MAXVAL 255 TUPLTYPE RGB_ALPHA ENDHDR ") ;;
      *) fail "bmp2pam.exe wrote no PAM image (its header: $header)" ;;
    esac
  fi
  # The window, the zip's own, through the window's test (Xvfb, Wine, xdotool). Its output goes
  # to a file: the Wine services it starts outlive it and would hold a pipe open.
  if [ -f "$dir/bitmap-cache-demo.exe" ]; then
    if ! python3 "$root/tests/app/win32/window_test.py" --program "$dir/bitmap-cache-demo.exe" \
      --make-samples "$dir/make-samples.exe" --wine-run "$wine_run" --wine-prefix "$work/wine-$bits" \
      < /dev/null > "$work/window-$bits.log" 2>&1; then
      fail "bitmap-cache-demo.exe fails the window's test:"
      tail -n 20 "$work/window-$bits.log" >&2
    fi
  fi
  for program in "${programs[@]}"; do
    # The window needs a display; its --help is a message box on Windows, so only the tools here.
    [ "$program" = bitmap-cache-demo.exe ] && continue
    [ -f "$dir/$program" ] || continue
    out=$(cd "$dir" && "$wine_run" "$program" --version | tr -d '\r') || fail "$program --version failed"
    case $out in *"$(echo "$top" | sed 's/^bitmap-cache-demo-//; s/-win[0-9]*$//')"*) ;; *) fail "$program --version says \"$out\"" ;; esac
  done
  [ "$failed" -eq 0 ] && echo "check-windows-dist: $zip_name: $(echo "$held" | wc -l) files, Windows' own DLLs only, the programs run from the unpacked folder"
done
exit "$failed"
