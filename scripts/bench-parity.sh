#!/usr/bin/env bash
# Compares bitmap-cache-bench on Windows, run under Wine, with the Linux one built from the same
# sources: the same sweeps (a generated pattern; traces in text, CSV, oracleGeneral records and
# zstd-compressed, under a Japanese name and a name with spaces) must give the same CSV byte for
# byte but for the seconds column (the replays' own time), and the same exit code and message for
# a bad trace. Prints one line per preset and every difference.
# Usage: bash scripts/bench-parity.sh [PRESET...]  (presets default to win32 win64; the default
# preset is the Linux side; all must be built).
set -Eeuo pipefail
# A step that fails names itself, so that no failure ends this without a word.
trap 'echo "bench-parity: line $LINENO: \"$BASH_COMMAND\" failed (status $?)" >&2' ERR
root=$(cd "$(dirname "$0")/.." && pwd)
presets=("$@")
if [ ${#presets[@]} -eq 0 ]; then presets=(win32 win64); fi
wine_run="$root/cmake/toolchains/wine-run.sh"
linux="$root/build/default/tools/bitmap-cache-bench"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The traces, written here: the same requests in each format.
mkdir -p "$work/in"
python3 - "$work/in" <<'EOF'
import random, struct, sys
out = sys.argv[1]
rng = random.Random(7)
names = ["img %03d.bmp" % i for i in range(40)]
sizes = {n: rng.randint(1, 64) * 1024 for n in names}
reqs = [names[min(int(rng.paretovariate(1.2)) - 1, 39)] for _ in range(5000)]
with open(out + "/サンプル trace.txt", "w", encoding="utf-8") as f:
    f.writelines('"%s" %d\n' % (n, sizes[n]) for n in reqs)
with open(out + "/サンプル.csv", "w", encoding="utf-8") as f:
    f.write("time,key,bytes\n")
    f.writelines("%d,%s,%d\n" % (t, n, sizes[n]) for t, n in enumerate(reqs))
with open(out + "/w.oracleGeneral.bin", "wb") as f:
    for t, n in enumerate(reqs):
        f.write(struct.pack("<IQIq", t, names.index(n) + 1, sizes[n], -1))
with open(out + "/bad.txt", "w") as f:
    f.write("a 100\nb lots\n")
EOF
zstd -q -19 "$work/in/w.oracleGeneral.bin" -o "$work/in/w.oracleGeneral.bin.zst"
zstd -q "$work/in/サンプル trace.txt" -o "$work/in/サンプル trace.txt.zst"

# Each case: its arguments after "sweep", with the trace named relative to the inputs' folder.
cases=(
  "--pattern zipf:0.9 --names 300 --size 4K:2M --requests 20000 --seed 5 --policies all"
  "--pattern scan --names 50 --size 1M --requests 5000 --seed 1 --limits 0,10M:60M:10M"
  "--trace サンプル trace.txt --policies cache,lru,opt,belady"
  "--trace サンプル trace.txt.zst --policies cache,lru,arc,gdsf --thresholds 8,64"
  "--trace サンプル.csv --columns key,bytes --policies lru,s3fifo,wtinylfu"
  "--trace w.oracleGeneral.bin --policies lru,sieve,fifo,opt"
  "--trace w.oracleGeneral.bin.zst --policies cache,lru --lives 16,4096"
  "--trace bad.txt"
)

# One case with one program: exit code, message (CR LF read as LF) and the CSV without seconds.
run_case() {  # OUTDIR INDEX PROGRAM...
  local out=$1 i=$2; shift 2
  local -a args
  read -r -a args <<< "${cases[$i]}"
  # The trace's name may hold a space: the word after --trace up to the next option.
  if [ "${args[0]}" = "--trace" ]; then
    local name=${cases[$i]#--trace }
    name=${name%% --*}
    read -r -a args <<< "${cases[$i]#--trace "$name"}"
    args=(--trace "$name" "${args[@]}")
  fi
  (cd "$work/in" && "$@" sweep "${args[@]}" --threads 2 --csv - > "$out/$i.csv" 2> "$out/$i.err"; echo $? > "$out/$i.rc") || true
  tr -d '\r' < "$out/$i.err" > "$out/$i.msg"
  tr -d '\r' < "$out/$i.csv" | sed 's/,[^,]*$//' > "$out/$i.rows"
}

mkdir -p "$work/linux"
for i in "${!cases[@]}"; do run_case "$work/linux" "$i" "$linux"; done

status=0
for preset in "${presets[@]}"; do
  exe="$root/build/$preset/tools/bitmap-cache-bench.exe"
  out="$work/$preset"
  mkdir -p "$out"
  same=0 differ=0
  for i in "${!cases[@]}"; do
    run_case "$out" "$i" "$wine_run" "$exe"
    if cmp -s "$work/linux/$i.rc" "$out/$i.rc" && cmp -s "$work/linux/$i.msg" "$out/$i.msg" &&
       cmp -s "$work/linux/$i.rows" "$out/$i.rows"; then
      same=$((same + 1))
    else
      differ=$((differ + 1)); status=1
      echo "$preset: sweep ${cases[$i]}: exit $(cat "$work/linux/$i.rc") vs $(cat "$out/$i.rc")"
      diff "$work/linux/$i.msg" "$out/$i.msg" | head -5 || true
      diff "$work/linux/$i.rows" "$out/$i.rows" | head -5 || true
    fi
  done
  echo "$preset: $same of ${#cases[@]} sweeps give the Linux CSV and messages, $differ differ"
done
exit $status
