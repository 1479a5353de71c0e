#!/bin/sh
# Many exports of the session run.sh made, COPIES at once pinned to CORES,
# ROUNDS times, then SEQUENTIAL more one after another: a busy machine's
# exports. Each export runs on its own copy of the session. Prints per export
# its "too late" lines and whether it matches the most common result, then the
# counts; exits 1 when any complete export differs.
#
# usage: scripts/daw/exports-at-once.sh [WORK_DIR] [ROUNDS] [COPIES] [CORES] [SEQUENTIAL]
#   defaults: /tmp/kettlerun-daw (run.sh's), 10 rounds, 4 at once, cores 0,1, 0 sequential
# An export that has not finished after KETTLERUN_EXPORT_TIMEOUT seconds
# (default 300) is ended and counted as hung: Ardour 7.3 now and then hangs at
# an export's start, with or without the plug-in (its main thread waits in
# Session::start_audio_export for the butler, which waits in its transport
# work; nothing of the plug-in's is on any stack but its idle message thread).
# An export takes some seconds, a minute with eight at once on two cores.
# needs: run.sh run first with the same WORK_DIR; ardour, sox, taskset, timeout.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=${1:-/tmp/kettlerun-daw}
rounds=${2:-10}
copies=${3:-4}
cores=${4:-0,1}
sequential=${5:-0}
unset DISPLAY

[ -f "$work/session/kettlerun.ardour" ] || { echo "no session in $work: run scripts/daw/run.sh first" >&2; exit 2; }

out="$work/at-once"
rm -rf "$out"
mkdir -p "$out"

export_one() {
    dir="$out/$1"
    mkdir -p "$dir"
    cp -r "$work/session" "$dir/session"
    rc=0
    taskset -c "$cores" timeout -k 10 "${KETTLERUN_EXPORT_TIMEOUT:-300}" ardour7-export -b float -o "$dir/export.wav" "$dir/session" kettlerun \
        > "$dir/export.log" 2>&1 || rc=$?
    echo "$rc" > "$dir/rc"
    # Only the result and the log are kept.
    rm -rf "$dir/session"
}

round=1
while [ "$round" -le "$rounds" ]; do
    i=1
    while [ "$i" -le "$copies" ]; do
        export_one "r${round}c${i}" &
        i=$((i + 1))
    done
    wait
    round=$((round + 1))
done

i=1
while [ "$i" -le "$sequential" ]; do
    export_one "s$i"
    i=$((i + 1))
done

python3 "$here/tally-exports.py" "$out"
