#!/usr/bin/env bash
# Compares the Windows tools, run under Wine, with the Linux ones built from the same sources, and
# fails on any difference:
#   - bmp2pam on every BMP file of FOLDER, on the four samples, on copies of them with Japanese
#     names and names with spaces, and on a header that claims a 1.5 GiB image the file does not
#     hold: the same exit code, the same message, a byte-identical PAM;
#   - make-samples' four samples, byte for byte;
#   - both tools' answers to bad options and unusable files: the same exit code and output;
#   - on a 32-bit build, a 1.5 GiB image (a sparse file): decoded to the same PAM as on Linux, or
#     refused with the out-of-memory message that names the file; never a crash.
# Every run happens in a folder whose path has a space and Japanese letters. Prints one line per
# preset and every difference.
# Usage: bash scripts/windows-parity.sh FOLDER [PRESET...]
# (presets default to win32 win64, the Linux side is the default preset; all must be built).
set -Eeuo pipefail
# A step that fails names itself, so that no failure ends this without a word.
trap 'echo "windows-parity: line $LINENO: \"$BASH_COMMAND\" failed (status $?)" >&2' ERR
root=$(cd "$(dirname "$0")/.." && pwd)
source_corpus=$(cd "$1" && pwd)
shift
presets=("$@")
if [ ${#presets[@]} -eq 0 ]; then presets=(win32 win64); fi
wine_run="$root/cmake/toolchains/wine-run.sh"
linux="$root/build/default/tools"
# Wine turns the command line's bytes into wide characters by the locale: UTF-8, as the names are.
export LC_ALL=C.UTF-8
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
corpus="$work/コーパス with spaces"
mkdir -p "$corpus"
find "$source_corpus" -maxdepth 1 -type f -exec cp -t "$corpus" {} +

# The generated files: the samples, under their own names and under Japanese ones and ones with
# spaces; and a header alone that claims 16384 x 24576 pixels of 32 bits (1.5 GiB).
"$linux/make-samples" "$corpus" > /dev/null
cp "$corpus/sample1.bmp" "$corpus/サンプル.bmp"
cp "$corpus/sample2.bmp" "$corpus/sample 2 copy.bmp"
cp "$corpus/sample3.bmp" "$corpus/画像 3 (コピー).bmp"
# A 14-byte file header and a 40-byte BITMAPINFOHEADER, little-endian; HUGE_SIZE pixel bytes follow.
huge_header() {  # FILE
  local pixels=$((16384 * 24576 * 4)) le
  le() { printf '%08x' "$1" | sed 's/\(..\)\(..\)\(..\)\(..\)/\\x\4\\x\3\\x\2\\x\1/'; }
  printf "BM$(le $((54 + pixels)))\\x00\\x00\\x00\\x00$(le 54)$(le 40)$(le 16384)$(le 24576)\\x01\\x00\\x20\\x00$(le 0)$(le "$pixels")$(le 2835)$(le 2835)$(le 0)$(le 0)" > "$1"
}
huge_header "$corpus/huge header only.bmp"
mapfile -t names < <(cd "$corpus" && ls)

# One run: exit code, standard output and standard error into OUT.rc, .out and .err, as text: CR
# LF read as LF, and a full path in a message ("...", Wine's Z:\tmp\x for /tmp/x) in the Linux
# form, without a separator at its end.
run() {  # OUT COMMAND...
  local out=$1; shift
  (cd "$corpus" && "$@" > "$out.out.raw" 2> "$out.err.raw"; echo $? > "$out.rc") || true
  tr -d '\r' < "$out.out.raw" > "$out.out"
  tr -d '\r' < "$out.err.raw" |
    perl -pe 's{"Z:(\\[^"]*)"}{my $p = $1; $p =~ tr|\\|/|; "\"$p\""}ge; s{(full path "[^"]*?)/"}{$1"}g' > "$out.err"
  rm -f "$out.out.raw" "$out.err.raw"
}

# A Windows run that differs from the Linux one by ending with a failure status and no output at
# all runs once more, and says so. None of the tools ever fails without a line on standard error,
# but Wine now and then ends a 64-bit program so (status 1 once in a run of some 400, with the
# same file converting on every try after it). A second run that still differs is a difference.
wine_again() {  # OUT LINUX_OUT COMMAND...
  local out=$1 linux_out=$2; shift 2
  if ! cmp -s "$linux_out.rc" "$out.rc" && [ "$(cat "$out.rc")" != 0 ] && [ ! -s "$out.out" ] && [ ! -s "$out.err" ]; then
    echo "$preset: ${*:2}: Wine ended it with status $(cat "$out.rc") and no output; running it again"
    run "$out" "$@"
  fi
}

# The tools' bad options and unusable files, one case a line: TOOL ARGUMENTS... (split at spaces;
# "@" stands for the work folder). Standard output, standard error and the exit code must agree.
cases=(
  "bmp2pam"
  "bmp2pam --help"
  "bmp2pam --version"
  "bmp2pam --bogus"
  "bmp2pam sample0.bmp"
  "bmp2pam sample0.bmp a.pam b.pam"
  "bmp2pam --info"
  "bmp2pam --info sample0.bmp sample1.bmp"
  "bmp2pam --info sample0.bmp"
  "bmp2pam --info 存在しない.bmp"
  "bmp2pam 存在しない.bmp @/x.pam"
  "bmp2pam . @/x.pam"
  "bmp2pam sample0.bmp @/no-such-folder/x.pam"
  "make-samples"
  "make-samples --help"
  "make-samples --version"
  "make-samples --bogus"
  "make-samples a b"
  "make-samples sample0.bmp"
)
mkdir -p "$work/linux"
status=0
for preset in "${presets[@]}"; do
  exe="$root/build/$preset/tools"
  out="$work/$preset"
  mkdir -p "$out" "$work/pam"
  start=$SECONDS
  same=0 differ=0 refused=0
  for n in "${names[@]}"; do
    # Both sides write to the same path (the messages name it), one after the other.
    rm -f "$work/pam/$n.pam"
    run "$work/linux/$n" "$linux/bmp2pam" "$n" "$work/pam/$n.pam"
    [ -f "$work/pam/$n.pam" ] && mv "$work/pam/$n.pam" "$work/linux/$n.pam"
    run "$out/$n" "$wine_run" "$exe/bmp2pam.exe" "$n" "$work/pam/$n.pam"
    wine_again "$out/$n" "$work/linux/$n" "$wine_run" "$exe/bmp2pam.exe" "$n" "$work/pam/$n.pam"
    [ -f "$work/pam/$n.pam" ] && mv "$work/pam/$n.pam" "$out/$n.pam"
    if ! cmp -s "$work/linux/$n.rc" "$out/$n.rc" || ! cmp -s "$work/linux/$n.err" "$out/$n.err"; then
      differ=$((differ + 1))
      echo "$preset: $n: exit $(cat "$work/linux/$n.rc") vs $(cat "$out/$n.rc"): $(cat "$work/linux/$n.err") vs $(cat "$out/$n.err")"
      continue
    fi
    if [ -f "$work/linux/$n.pam" ] || [ -f "$out/$n.pam" ]; then
      if cmp -s "$work/linux/$n.pam" "$out/$n.pam"; then same=$((same + 1)); else
        differ=$((differ + 1)); echo "$preset: $n: the PAMs differ"; fi
    else
      refused=$((refused + 1))
    fi
  done
  rm -f "$work"/linux/*.pam "$out"/*.pam

  # make-samples, into a folder of the same relative name on each side.
  rm -rf "$work/samples"
  (cd "$work" && "$linux/make-samples" "samples/linux" > /dev/null)
  (cd "$work" && "$wine_run" "$exe/make-samples.exe" "samples/$preset" > /dev/null)
  samples=0
  for s in sample0 sample1 sample2 sample3; do
    if cmp -s "$work/samples/linux/$s.bmp" "$work/samples/$preset/$s.bmp"; then samples=$((samples + 1)); else
      differ=$((differ + 1)); echo "$preset: make-samples: $s.bmp differs"; fi
  done

  # Bad options and unusable files: both sides write into the same folder, one after the other.
  agreed=0
  rm -rf "$work/cases" && mkdir -p "$work/cases"
  i=0
  for c in "${cases[@]}"; do
    i=$((i + 1))
    read -r -a words <<< "${c//@/$work/cases}"
    run "$work/cases-linux-$i" "$linux/${words[0]}" "${words[@]:1}"
    rm -f "$work/cases/x.pam"
    run "$work/cases-$preset-$i" "$wine_run" "$exe/${words[0]}.exe" "${words[@]:1}"
    wine_again "$work/cases-$preset-$i" "$work/cases-linux-$i" "$wine_run" "$exe/${words[0]}.exe" "${words[@]:1}"
    rm -f "$work/cases/x.pam"
    if cmp -s "$work/cases-linux-$i.rc" "$work/cases-$preset-$i.rc" && cmp -s "$work/cases-linux-$i.out" "$work/cases-$preset-$i.out" &&
      cmp -s "$work/cases-linux-$i.err" "$work/cases-$preset-$i.err"; then
      agreed=$((agreed + 1))
    else
      differ=$((differ + 1))
      echo "$preset: \"$c\": exit $(cat "$work/cases-linux-$i.rc") vs $(cat "$work/cases-$preset-$i.rc"):" \
        "$(head -c 300 "$work/cases-linux-$i.err") vs $(head -c 300 "$work/cases-$preset-$i.err")"
      diff "$work/cases-linux-$i.out" "$work/cases-$preset-$i.out" | head -n 5 || true
    fi
  done

  # An image to standard output: the same bytes, not text with CR LF line breaks.
  if cmp -s <(cd "$corpus" && "$linux/bmp2pam" "サンプル.bmp" -) <(cd "$corpus" && "$wine_run" "$exe/bmp2pam.exe" "サンプル.bmp" -); then
    agreed=$((agreed + 1))
  else
    differ=$((differ + 1)); echo "$preset: \"bmp2pam サンプル.bmp -\": standard output differs"
  fi

  # A 1.5 GiB image on a 32-bit build: its pixels are a sparse file of zeros, its PAM goes
  # through a checksum rather than to the disk.
  huge=""
  if [[ $preset == win32* ]]; then
    huge_header "$corpus/huge.bmp"
    truncate -s $((54 + 16384 * 24576 * 4)) "$corpus/huge.bmp"
    linux_sum=$(cd "$corpus" && "$linux/bmp2pam" huge.bmp - | md5sum)
    windows_sum=$(cd "$corpus" && { "$wine_run" "$exe/bmp2pam.exe" huge.bmp - 2> "$work/huge.err"; echo $? > "$work/huge.rc"; } | md5sum)
    huge_msg=$(tr -d '\r' < "$work/huge.err")
    if [ "$(cat "$work/huge.rc")" = 0 ] && [ "$windows_sum" = "$linux_sum" ] && [ -z "$huge_msg" ]; then
      huge="the 1.5 GiB image decoded alike"
    elif [[ $huge_msg == 'bmp2pam: Cannot load bitmap "huge.bmp": not enough memory for 16384 x 24576 pixels'* ]] &&
      [ "$(cat "$work/huge.rc")" = 1 ] && [ "$(wc -l <<< "$huge_msg")" -eq 1 ]; then
      huge="the 1.5 GiB image refused for want of memory"
    else
      differ=$((differ + 1))
      echo "$preset: huge.bmp (1.5 GiB): exit $(cat "$work/huge.rc"), neither the Linux PAM nor the out-of-memory message: $huge_msg"
    fi
    rm -f "$corpus/huge.bmp"
    huge="; $huge"
  fi

  echo "$preset: ${#names[@]} files: $same byte-identical PAMs, $refused refused alike, $differ different;" \
    "make-samples: $samples of 4 samples identical; bad options, files and standard output: $agreed of $((${#cases[@]} + 1)) alike$huge ($((SECONDS - start)) s)"
  [ "$differ" -eq 0 ] || status=1
done
exit "$status"
