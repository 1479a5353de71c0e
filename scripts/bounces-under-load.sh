#!/bin/sh
# Offline bounces through the built VST3 on a saturated machine, as a DAW
# exporting a large session loads it: COPIES processes of the bounce check at
# once (EveryType/Vst3BounceWithEffect: per effect type in the taught pads'
# chains, a plain render against one beside busy loops with the message thread
# slow, one with a block a second late and one after the host ran the instance
# stopped), all pinned to CORES. Prints per type how many render pairs were
# compared and how many differed; exits 1 when any did.
#
# usage: scripts/bounces-under-load.sh [BUILD_DIR] [COPIES] [CORES] [FILTER]
#   defaults: build, 6 copies, cores 0,1, every type
# needs: the KettlerunTests target built, xvfb-run, taskset.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
copies=${2:-6}
cores=${3:-0,1}
filter=${4:-EveryType/Vst3BounceWithEffect.*}
work=$(mktemp -d "${TMPDIR:-/tmp}/kettlerun-bounces.XXXXXX")

i=1
while [ "$i" -le "$copies" ]; do
    taskset -c "$cores" xvfb-run -a -s "-noreset -screen 0 1280x1024x24" \
        "$here/../tests/support/with-private-home.sh" "$build/tests/KettlerunTests" \
        --gtest_filter="$filter" > "$work/copy$i.log" 2>&1 &
    i=$((i + 1))
done

wait

# Each finished case compared three renders with the plain one; a differing
# render is named once for its audio, once for its MIDI.
rc=0
cat "$work"/copy*.log | awk '
    /^\[ RUN      \] .*Vst3BounceWithEffect/ { type = $NF; sub (/.*\//, "", type); delete seen; next }
    /render.s (audio|MIDI) differs/ && type != "" { for (w = 1; w <= NF; ++w) if ($w == "render'"'"'s") seen[$(w - 1)] = 1 }
    /^\[       OK \] .*Vst3BounceWithEffect|^\[  FAILED  \] .*Vst3BounceWithEffect.*\(/ {
        if (type == "") next
        pairs[type] += 3
        for (r in seen) differing[type] += 1
        type = ""
    }
    END {
        status = 0
        for (t in pairs) {
            printf "%-22s %3d pairs, %3d differing\n", t, pairs[t], differing[t] + 0
            total += pairs[t]; bad += differing[t]
            if (differing[t] > 0) status = 1
        }
        printf "%-22s %3d pairs, %3d differing\n", "all", total, bad + 0
        exit status
    }' > "$work/tally.txt" || rc=$?
sort "$work/tally.txt"
echo "logs: $work"
exit $rc
