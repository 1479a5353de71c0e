#!/bin/sh
# Ardour 7 with a plain VST3 effect (position-logger/: passes its input
# through, reports a latency of 2048 samples as the product does at 120 BPM and
# 44.1 kHz, and logs the transport it gets each block) in place of the
# product, on run.sh's session layout: a stereo track playing a 32 s loop from
# the session's start. Exports the session EXPORTS times, COPIES at once pinned
# to CORES, and prints how the positions each export handed over run across
# the pre-roll and the song's start (position-check.py).
#
# usage: scripts/daw/position-repro.sh [WORK_DIR] [EXPORTS] [COPIES] [CORES] [LOOP_WAV]
#   defaults: /tmp/kettlerun-daw-positions, 20 exports, 4 at once, cores 0,1,
#   a 32 s tone made with sox
# needs: apt-get install -y ardour sox; cmake, ninja, Debian's JUCE; taskset.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=${1:-/tmp/kettlerun-daw-positions}
exports=${2:-20}
copies=${3:-4}
cores=${4:-0,1}
loop=${5:-}
unset DISPLAY

rm -rf "$work/session" "$work/exports"
mkdir -p "$work/exports"

cmake -S "$here/position-logger" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release > "$work/cmake.log" 2>&1
cmake --build "$work/build" -j4 > "$work/build.log" 2>&1
bundle="$work/build/PositionLogger_artefacts/Release/VST3/Position Logger.vst3"

mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Position Logger.vst3"
cp -r "$bundle" "$HOME/.vst3/"
# Ardour takes the scanner's cache only when it is newer than the module.
touch -d '1 minute ago' "$HOME/.vst3/Position Logger.vst3/Contents/x86_64-linux/Position Logger.so"
LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -f "$HOME/.vst3/Position Logger.vst3" > "$work/scan.log" 2>&1

if [ -z "$loop" ]; then
    loop="$work/loop.wav"
    sox -n -r 44100 -c 2 -b 16 "$loop" synth 32 sine 440 vol 0.1
fi

export KETTLERUN_DAW_SESSION="$work/session"
KETTLERUN_DAW_PLUGIN="Position Logger" ardour7-lua "$here/make-session.lua" > "$work/make.log" 2>&1
python3 "$here/prepare-session.py" "$work/session" "$loop"

export_one() {
    dir="$work/exports/$1"
    mkdir -p "$dir"
    cp -r "$work/session" "$dir/session"
    rc=0
    KETTLERUN_POSITION_LOG="$dir/positions" taskset -c "$cores" timeout -k 10 300 \
        ardour7-export -b float -o "$dir/export.wav" "$dir/session" kettlerun > "$dir/export.log" 2>&1 || rc=$?
    echo "$rc" > "$dir/rc"
    rm -rf "$dir/session"
}

done_count=0
while [ "$done_count" -lt "$exports" ]; do
    i=0
    while [ "$i" -lt "$copies" ] && [ "$done_count" -lt "$exports" ]; do
        done_count=$((done_count + 1))
        export_one "e$done_count" &
        i=$((i + 1))
    done
    wait
done

python3 "$here/position-check.py" "$work/exports"
