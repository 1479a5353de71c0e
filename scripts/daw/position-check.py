#!/usr/bin/env python3
"""Reads the position logs position-repro.sh's exports wrote (one folder per
export, each with positions.<pid> files) and prints, per export, how the
transport the host handed over runs from the first playing block on: its
sample clock (negative before the song's start), its quarter-note position in
samples and how far that lies from the clock (the host's tick rounding), the
blocks before the song's start, the blocks whose clock did not run on from
the last block's end, and the largest rounding of the run.

usage: position-check.py DIR [--blocks N]   (N: print each export's first N playing blocks)

Then the exports grouped by the first block's clock, its rounding, the
clock's steps and the exported audio's digest (the logger passes its input
through, so exports that differ in audio were placed differently by the host)."""
import argparse
import hashlib
import re
import subprocess
from collections import Counter
from pathlib import Path

BLOCK = re.compile(r"block (\d+) n=(\d+) offline=(\d) playing=(\d) samples=(-?\d+) ppq=(-?[\d.]+) "
                   r"ppqSamples=(-?[\d.]+) bar=(-?[\d.e+]+) bpm=([\d.]+)")


def blocks_of(path):
    rows = []
    for line in path.read_text(errors="replace").splitlines():
        m = BLOCK.match(line)
        if m:
            rows.append(dict(n=int(m[2]), offline=int(m[3]), playing=int(m[4]), samples=int(m[5]),
                             ppq=float(m[6]), at=float(m[7])))
        elif line.startswith("setNonRealtime") or line.startswith("prepare") or line == "release":
            rows.append(dict(event=line))
    return rows


def summarise(rows, show):
    blocks = [r for r in rows if "n" in r]
    start = next((i for i, r in enumerate(blocks) if r["playing"]), None)
    if start is None:
        return None, []
    run = []
    for r in blocks[start:]:
        if not r["playing"]:
            break
        run.append(r)

    # Blocks whose sample clock did not run on from the last block's end.
    clock_steps = sum(1 for a, b in zip(run, run[1:]) if b["samples"] != a["samples"] + a["n"])
    worst = max(abs(r["at"] - r["samples"]) for r in run)
    preroll = sum(1 for r in run if r["samples"] < 0)

    lines = []
    for r in run[:show]:
        lines.append("    n=%4d offline=%d clock=%8d position=%12.3f (%+.3f)" % (
            r["n"], r["offline"], r["samples"], r["at"], r["at"] - r["samples"]))
    return dict(clock=run[0]["samples"], first=run[0]["at"], preroll=preroll, clock_steps=clock_steps,
                worst=worst), lines


def digest(wav):
    """The first 12 hex digits of the export's samples' SHA-1, "-" without a file."""
    if not wav.exists() or wav.stat().st_size == 0:
        return "-"
    raw = subprocess.run(["sox", str(wav), "-t", "f32", "-"], capture_output=True).stdout
    return hashlib.sha1(raw).hexdigest()[:12]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("dir", type=Path)
    parser.add_argument("--blocks", type=int, default=0, help="print the first N playing blocks of each export")
    args = parser.parse_args()

    groups = Counter()
    for folder in sorted((p for p in args.dir.iterdir() if p.is_dir()), key=lambda p: (len(p.name), p.name)):
        logs = sorted(folder.glob("positions.*"), key=lambda p: p.stat().st_size, reverse=True)
        if not logs:
            print("%-6s no log" % folder.name)
            continue
        summary, lines = summarise(blocks_of(logs[0]), args.blocks)
        if summary is None:
            print("%-6s no playing block" % folder.name)
            continue
        rc = folder / "rc"
        complete = rc.exists() and rc.read_text().strip() == "0"
        samples = digest(folder / "export.wav") if complete else "incomplete"
        print("%-6s clock=%d position=%.3f (%+.3f) preroll=%d clock-steps=%d largest-rounding=%.3f audio=%s" % (
            folder.name, summary["clock"], summary["first"], summary["first"] - summary["clock"],
            summary["preroll"], summary["clock_steps"], summary["worst"], samples))
        for line in lines:
            print(line)
        groups[(summary["clock"], round(summary["first"] - summary["clock"], 3), summary["clock_steps"], samples)] += 1

    print("exports by (first playing block's clock, its position minus its clock, clock steps, audio digest):")
    for key, count in sorted(groups.items()):
        print("  %-32s %d" % (str(key), count))


if __name__ == "__main__":
    main()
