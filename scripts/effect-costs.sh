#!/usr/bin/env bash
# Measures what each internal effect costs alone in a chain's slot, and all of
# them in three chains against the sum of their costs alone
# (bench/effects/host/EffectCostBench.cpp), pinned to one core, and prints the
# README's table in Markdown with the machine and its load: per effect the
# median and the 99th percentile of single blocks, in percent of the block's
# budget at 64 and 512 samples (each the median of three runs). A few minutes.
#   bash scripts/effect-costs.sh [core]      (default: the last core)
set -eu
cd "$(dirname "$0")/.."

core=${1:-$(($(nproc) - 1))}

if [ ! -f build/build.ninja ]; then
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
ninja -C build -l 10 KettlerunBench >/dev/null

out=$(mktemp)
trap 'rm -f "$out"' EXIT

load_before=$(uptime)
# Under a display of its own: the benchmarks start the framework's GUI side.
xvfb-run -a taskset -c "$core" build/bench/KettlerunBench --benchmark_filter='^BM_EffectCost' \
    --benchmark_out="$out" --benchmark_out_format=json >&2
load_after=$(uptime)

# The library writes one key per line; only the medians of the repetitions count.
awk '
    function value(line) { sub(/^[^:]*: */, "", line); sub(/,$/, "", line); gsub(/"/, "", line); return line }
    /"name":/           { name = value($0); median = ""; p99 = ""; parts_median = ""; parts_p99 = ""; label = ""; agg = "" }
    /"aggregate_name":/ { agg = value($0) }
    /"median_pct":/     { median = value($0) }
    /"p99_pct":/        { p99 = value($0) }
    /"parts_median_pct":/ { parts_median = value($0) }
    /"parts_p99_pct":/  { parts_p99 = value($0) }
    /"label":/          { label = value($0) }
    /^ *}/ {
        if (agg != "median" || name == "") next
        match(name, /block[0-9]+/); block = substr(name, RSTART + 5, RLENGTH - 5)
        if (name ~ /Chains/) {
            chain[block] = sprintf("%.2f|%.2f", median, p99)
            parts[block] = parts_median == "" ? "-|-" : sprintf("%.2f|%.2f", parts_median, parts_p99)
            chainLabel = label
            next
        }
        match(name, /code:[0-9]+/); code = substr(name, RSTART + 5, RLENGTH - 5)
        if (!(code in effect)) { order[++count] = code; effect[code] = label }
        cost[code, block] = sprintf("%.2f|%.2f", median, p99)
        name = ""
    }
    function cells(pair,    a) { if (pair == "") pair = "-|-"; split(pair, a, "|"); return a[1] " | " a[2] }
    END {
        print "| Effect (swept parameters) | Code | 64: median % | 64: p99 % | 512: median % | 512: p99 % |"
        print "|---|---:|---:|---:|---:|---:|"
        for (i = 1; i <= count; ++i) {
            c = order[i]
            print "| " effect[c] " | " c " | " cells(cost[c, 64]) " | " cells(cost[c, 512]) " |"
        }
        if (chainLabel != "") {
            print "| All " chainLabel " | | " cells(chain[64]) " | " cells(chain[512]) " |"
            print "| Sum of the same effects alone | | " cells(parts[64]) " | " cells(parts[512]) " |"
        }
    }' "$out"

echo
echo "Core $core of $(nproc) ($(lscpu | sed -n 's/^Model name: *//p')), shared with other work."
echo "Load before: ${load_before#*load average: }; after: ${load_after#*load average: }"
