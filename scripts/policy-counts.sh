#!/usr/bin/env bash
# Writes the counts of every policy but the cache (hits, misses, bytes loaded, evictions; no
# times) over a table of generated workloads and limits, one CSV per workload, so that two builds
# of bitmap-cache-bench can be compared with `diff -r`: a change meant only to make the replays
# faster must leave every file as it was.
# Usage: bash scripts/policy-counts.sh BITMAP_CACHE_BENCH OUT_DIR
set -euo pipefail
if [ $# -ne 2 ]; then
    echo "usage: bash scripts/policy-counts.sh BITMAP_CACHE_BENCH OUT_DIR" >&2
    exit 2
fi
Bench=$1
Out=$2
mkdir -p "$Out"
for Pattern in uniform zipf:0.9 zipf:1.2 scan; do
    for Names in 1000 100000; do
        for Size in 4K 1K:1M 1:3; do
            File="$Out/$(echo "$Pattern-$Names-$Size" | tr ':' '_').csv"
            Common=(--pattern "$Pattern" --names "$Names" --size "$Size" --requests 300000 --seed 7 --threads 4 --csv -)
            # the default limits (0 to twice the working set), then limits around single sizes
            "$Bench" sweep "${Common[@]}" --policies lru,fifo,sieve,s3fifo,wtinylfu,arc,gdsf,belady,opt |
                cut -d, -f1-14 >"$File"
            "$Bench" sweep "${Common[@]}" --policies lru,fifo,sieve,s3fifo --limits 0,1,4K,5000,100K,1M,10M |
                cut -d, -f1-14 >>"$File"
        done
    done
done
