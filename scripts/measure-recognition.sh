#!/usr/bin/env bash
# Builds the recognition meter and plays four kits of Debian's hydrogen drum
# samples through the processor at real-time pace, with default thresholds and
# with both thresholds at their minimum, in silence and over a noise floor.
# One line per kit and setting.
#   apt-get install -y hydrogen-drumkits hydrogen-data   (test data, never committed)
#   bash scripts/measure-recognition.sh [--trace]
set -eu
cd "$(dirname "$0")/.."

kits=/usr/share/hydrogen/data/drumkits
if [ ! -d "$kits" ]; then
    echo "no kits in $kits: apt-get install -y hydrogen-drumkits hydrogen-data" >&2
    exit 1
fi

if [ ! -f build/build.ninja ]; then
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
ninja -C build -l 10 KettlerunRecognition >/dev/null

# kit folder | kick | snare | closed hat
runs=(
    "GMRockKit|Kick-Hard.wav|Snare-Hard.wav|HatClosed-Hard.wav"
    "ColomboAcousticDrumkit|bassdrum-4mics-br-stereo-normal3.flac|snare-opaque-2mics_normal-shot1.flac|hihat-closed-1.flac"
    "TR808EmulationKit|808_Kick_Long.flac|808_Snare_1.flac|808_Hat_Closed.flac"
    "HardElectro1|PowR_BD_1.flac|PowR_SN_1.flac|CHH_1.flac"
)

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
i=0
# Hits in digital silence, then over a -70 dBFS noise floor, one wave each so
# that the runs keep real-time pace on a shared machine; default thresholds,
# then both at their minimum.
for noise in -200 -70; do
    for run in "${runs[@]}"; do
        IFS='|' read -r kit kick snare hat <<<"$run"
        for setting in default --min-thresholds; do
            i=$((i + 1))
            flag=
            if [ "$setting" != default ]; then flag=$setting; fi
            # Each run in its own home, so no user preset or setting is read.
            mkdir -p "$out/home$i"
            HOME="$out/home$i" build/bench/KettlerunRecognition "$kits/$kit" "$kick" "$snare" "$hat" \
                --noise-db "$noise" $flag "$@" >"$out/$i.txt" 2>"$out/$i.err" &
        done
    done
    wait
done

for n in $(seq 1 "$i"); do
    cat "$out/$n.txt"
    if [ ! -s "$out/$n.txt" ]; then cat "$out/$n.err" >&2; fi
done
