#!/bin/sh
# Ardour 7 alone, no plug-in of ours: a stereo track whose only processor is
# two-notes.lua (a note-on at the first sample and its note-off at sample 599
# of every cycle, in order). Exports the session once and rolls it 5 s in
# real time, and counts the Dummy backend's "too late" lines of each.
#
# usage: scripts/daw/host-repro.sh [WORK_DIR]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=${1:-/tmp/kettlerun-daw-repro}
unset DISPLAY

rm -rf "$work"
mkdir -p "$work" "$HOME/.config/ardour7/scripts"
cp "$here/two-notes.lua" "$HOME/.config/ardour7/scripts/"

export KETTLERUN_DAW_SESSION="$work/session"
ardour7-lua "$here/host-repro.lua" > "$work/make.log" 2>&1
# The session range: ten seconds.
python3 - "$work/session/kettlerun.ardour" <<'PY'
import sys
import xml.etree.ElementTree as ET
tree = ET.parse(sys.argv[1])
root = tree.getroot()
next_id = int(root.get("id-counter"))
ET.SubElement(root.find("Locations"), "Location",
              {"id": str(next_id), "name": "session", "start": "a0", "end": "a%d" % (10 * 282240000),
               "flags": "IsSessionRange", "locked": "0", "timestamp": "0", "cue": "0"})
root.set("id-counter", str(next_id + 1))
tree.write(sys.argv[1], encoding="UTF-8", xml_declaration=True)
PY

ardour7-export -b float -o "$work/export.wav" "$work/session" kettlerun > "$work/export.log" 2>&1
KETTLERUN_DAW_ROLL_SECONDS=5 ardour7-lua "$here/roll.lua" > "$work/roll.log" 2>&1

for run in export roll; do
    echo "$run: $(grep -c "too late" "$work/$run.log" || true) \"too late\" line(s)"
done
grep -o "too late for this event.*" "$work/export.log" | sort | uniq -c || true
