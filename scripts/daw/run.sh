#!/bin/sh
# The built VST3 in Ardour 7 (Debian's ardour, headless, "None (Dummy)"
# backend, 44.1 kHz, 1024-sample cycles): makes a session with a stereo track
# playing a 120 BPM drum loop through the plug-in (its pads taught that loop's
# sounds, recording), rolls it once in real time and exports it three times.
# Prints the backend's "too late" lines per run and compares the exports.
#
# usage: scripts/daw/run.sh [BUILD_DIR] [WORK_DIR] [VST3_BUNDLE]
# (the bundle defaults to the build's; give another build's to compare)
# needs: apt-get install -y ardour sox; xvfb-run; the KettlerunTests target built.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
work=${2:-/tmp/kettlerun-daw}
bundle=${3:-$build/Kettlerun_artefacts/Release/VST3/TH Kettlerun.vst3}

# Headless: the plug-in opens no display (one that goes away mid-run ends the host).
unset DISPLAY

rm -rf "$work"
mkdir -p "$work/home"

# The drum loop and the plug-in's taught state; the pads' sounds stay in work/home.
# On a display of its own: without one the test's toolkit falls back to ":0",
# whoever's that is.
HOME="$work/home" KETTLERUN_DAW_DIR="$work" xvfb-run -a -s "-noreset" "$build/tests/KettlerunTests" \
    --gtest_filter=Vst3DawFiles.WritesTheDawSessionFilesWhenAsked > "$work/files.log" 2>&1

# The bundle where Ardour looks for it, scanned by Ardour's own scanner.
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/TH Kettlerun.vst3"
cp -r "$bundle" "$HOME/.vst3/TH Kettlerun.vst3"
# Ardour takes the scanner's cache only when it is newer than the module, to
# the second: a copy and a scan within one second would leave the plug-in unfound.
touch -d '1 minute ago' "$HOME/.vst3/TH Kettlerun.vst3/Contents/x86_64-linux/TH Kettlerun.so"
LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -f "$HOME/.vst3/TH Kettlerun.vst3" > "$work/scan.log" 2>&1

export KETTLERUN_DAW_SESSION="$work/session"
ardour7-lua "$here/make-session.lua" > "$work/make.log" 2>&1
python3 "$here/prepare-session.py" "$work/session" "$work/loop.wav" "$work/component.state"

ardour7-lua "$here/roll.lua" > "$work/roll.log" 2>&1

for i in 1 2 3; do
    ardour7-export -b float -o "$work/export$i.wav" "$work/session" kettlerun > "$work/export$i.log" 2>&1
done

for run in roll export1 export2 export3; do
    echo "$run: $(grep -c "too late" "$work/$run.log" || true) \"too late\" line(s)"
done

python3 "$here/compare-exports.py" "$work/export1.wav" "$work/export2.wav" "$work/export3.wav"
