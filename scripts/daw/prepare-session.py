#!/usr/bin/env python3
"""Puts the drum loop on the "Drums" track of the session make-session.lua made,
sets the session range to it, and gives the plug-in the taught state.

usage: prepare-session.py SESSION_DIR LOOP_WAV [COMPONENT_STATE] [--user-latency N]

Without COMPONENT_STATE the track's first processor is left as it is (a
session whose processor is a Lua script, to see the host alone). With
--user-latency, the host takes N samples as that processor's latency,
whatever it reports itself.

The plug-in's state goes in as the host keeps it: a preset stream ("VST3",
version, class id, the component's bytes, a chunk list naming them "Comp").
"""
import argparse
import base64
import shutil
import struct
import sys
import wave
import xml.etree.ElementTree as ET
from pathlib import Path

SUPERCLOCK = 282240000  # Ardour 7's time unit per second


def preset_stream(class_id, component):
    header = 4 + 4 + 32 + 8
    list_offset = header + len(component)
    out = b"VST3" + struct.pack("<i", 1) + class_id.encode("ascii") + struct.pack("<q", list_offset)
    out += component
    out += b"List" + struct.pack("<i", 1) + b"Comp" + struct.pack("<qq", header, len(component))
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("session_dir", type=Path)
    parser.add_argument("loop", type=Path)
    parser.add_argument("component_file", type=Path, nargs="?")
    parser.add_argument("--user-latency", type=int)
    args = parser.parse_args()
    session_dir, loop, component_file = args.session_dir, args.loop, args.component_file
    session_file = next(session_dir.glob("*.ardour"))
    # Ardour names the session's one interchange folder itself.
    audio_dir = next((session_dir / "interchange").iterdir()) / "audiofiles"
    audio_dir.mkdir(parents=True, exist_ok=True)
    shutil.copy(loop, audio_dir / "loop.wav")

    with wave.open(str(loop)) as w:
        frames, rate, channels = w.getnframes(), w.getframerate(), w.getnchannels()

    length = "a%d" % (frames * SUPERCLOCK // rate)
    tree = ET.parse(session_file)
    root = tree.getroot()
    next_id = int(root.get("id-counter")) + 10

    def new_id():
        nonlocal next_id
        next_id += 1
        return str(next_id)

    sources = root.find("Sources")
    source_ids = []
    for c in range(channels):
        sid = new_id()
        source_ids.append(sid)
        ET.SubElement(sources, "Source", {"name": "loop.wav", "type": "audio", "flags": "", "id": sid,
                                          "natural-position": "a0", "channel": str(c), "origin": ""})

    def region(region_name, whole):
        attributes = {"name": region_name, "muted": "0", "opaque": "1", "locked": "0", "video-locked": "0",
                      "automatic": "0", "whole-file": "1" if whole else "0", "import": "0", "external": "0",
                      "sync-marked": "0", "left-of-split": "0", "right-of-split": "0", "hidden": "0",
                      "position-locked": "0", "valid-transients": "0", "start": "a0",
                      "length": length + "@a0", "sync-position": "a0",
                      "ancestral-start": "a0", "ancestral-length": "a0@a0", "stretch": "1", "shift": "1",
                      "layering-index": "0", "envelope-active": "0", "default-fade-in": "0",
                      "default-fade-out": "0", "fade-in-active": "0", "fade-out-active": "0",
                      "scale-amplitude": "1", "id": new_id(), "type": "audio"}
        for i, sid in enumerate(source_ids):
            attributes["source-%d" % i] = sid
            attributes["master-source-%d" % i] = sid
        return attributes

    ET.SubElement(root.find("Regions"), "Region", region("loop", True))
    track = next(r for r in root.find("Routes") if r.get("name") == "Drums")
    playlist = next(p for p in root.find("Playlists") if p.get("orig-track-id") == track.get("id"))
    ET.SubElement(playlist, "Region", region("loop.1", False))

    ET.SubElement(root.find("Locations"), "Location",
                  {"id": new_id(), "name": "session", "start": "a0", "end": length, "flags": "IsSessionRange",
                   "locked": "0", "timestamp": "0", "cue": "0"})

    # The track's own processor: the one after the track's built-in ones.
    own = ("vst3", "luaproc")
    processor = next(p for p in track.iter("Processor") if p.get("type") in own)

    if component_file is not None:
        chunk = next(processor.iter("chunk"))
        chunk.text = base64.b64encode(preset_stream(processor.get("unique-id"), component_file.read_bytes())).decode("ascii")

    if args.user_latency is not None:
        processor.set("user-latency", str(args.user_latency))
        processor.set("use-user-latency", "1")

    root.set("id-counter", str(next_id + 1))
    tree.write(session_file, encoding="UTF-8", xml_declaration=True)


if __name__ == "__main__":
    main()
