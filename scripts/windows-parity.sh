#!/usr/bin/env bash
# Compares the Windows tools, run under Wine, with the Linux ones built from the same sources:
# bmp2pam on every file of a folder of BMP files (the same exit code, the same message, a
# byte-identical PAM) and make-samples' four samples byte for byte. Prints one line per preset and
# every difference. Usage: bash scripts/windows-parity.sh BMP_FOLDER [PRESET...]
# (presets default to win32 win64; the default preset is the Linux side; all must be built).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
corpus=$(cd "$1" && pwd)
shift
presets=("$@")
if [ ${#presets[@]} -eq 0 ]; then presets=(win32 win64); fi
wine_run="$root/cmake/toolchains/wine-run.sh"
linux="$root/build/default/tools"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One file: exit code, message (CR LF read as LF) and output, for one tool.
run_one() {  # TOOL_PREFIX... -- NAME OUTDIR
  local name=$1 out=$2; shift 2
  (cd "$corpus" && "$@" "$name" "$out/$name.pam" > /dev/null 2> "$out/$name.err"; echo $? > "$out/$name.rc") || true
  tr -d '\r' < "$out/$name.err" > "$out/$name.msg"
}

mkdir -p "$work/linux"
mapfile -t names < <(cd "$corpus" && ls)
for n in "${names[@]}"; do run_one "$n" "$work/linux" "$linux/bmp2pam"; done
"$linux/make-samples" "$work/linux/samples" > /dev/null

for preset in "${presets[@]}"; do
  exe="$root/build/$preset/tools"
  out="$work/$preset"
  mkdir -p "$out"
  start=$SECONDS
  for n in "${names[@]}"; do run_one "$n" "$out" "$wine_run" "$exe/bmp2pam.exe"; done
  (cd "$work" && "$wine_run" "$exe/make-samples.exe" "$preset/samples" > /dev/null)
  same=0 differ=0 refused=0
  for n in "${names[@]}"; do
    if ! cmp -s "$work/linux/$n.rc" "$out/$n.rc" || ! cmp -s "$work/linux/$n.msg" "$out/$n.msg"; then
      differ=$((differ + 1)); echo "$preset: $n: exit $(cat "$work/linux/$n.rc") vs $(cat "$out/$n.rc"): $(cat "$out/$n.msg")"
      continue
    fi
    if [ -f "$work/linux/$n.pam" ] || [ -f "$out/$n.pam" ]; then
      if cmp -s "$work/linux/$n.pam" "$out/$n.pam"; then same=$((same + 1)); else
        differ=$((differ + 1)); echo "$preset: $n: the PAMs differ"; fi
    else
      refused=$((refused + 1))
    fi
  done
  samples=0
  for s in sample0 sample1 sample2 sample3; do
    if cmp -s "$work/linux/samples/$s.bmp" "$out/samples/$s.bmp"; then samples=$((samples + 1)); else echo "$preset: $s.bmp differs"; fi
  done
  echo "$preset: ${#names[@]} files: $same byte-identical PAMs, $refused refused alike, $differ different; make-samples: $samples of 4 samples identical ($((SECONDS - start)) s)"
done
