#!/usr/bin/env python3
"""Tallies the exports exports-at-once.sh made: usage tally-exports.py DIR

DIR holds one folder per export (export.wav, export.log, rc). A complete
export is one whose host exited with status 0 and wrote its file. Complete
exports are grouped by their exact samples; the largest group is the
reference. Prints each export's "too late" lines and its group, then, for
each export outside the reference, how it differs (compare-exports.py), and
the counts. Exit status 1 when any complete export differs."""
import hashlib
import subprocess
import sys
from collections import Counter
from pathlib import Path

here = Path(__file__).resolve().parent


def main():
    root = Path(sys.argv[1])
    exports = sorted(p for p in root.iterdir() if p.is_dir())
    groups = {}
    rows = []

    for folder in exports:
        rc = (folder / "rc").read_text().strip() if (folder / "rc").exists() else "?"
        log = (folder / "export.log").read_text(errors="replace") if (folder / "export.log").exists() else ""
        too_late = log.count("too late")
        wav = folder / "export.wav"
        complete = rc == "0" and wav.exists() and wav.stat().st_size > 0 and "Done." in log

        if complete:
            raw = subprocess.run(["sox", str(wav), "-t", "f32", "-"], check=True, capture_output=True).stdout
            digest = hashlib.sha1(raw).hexdigest()[:12]
            groups.setdefault(digest, []).append(folder)
        else:
            digest = None

        rows.append((folder, rc, too_late, digest))

    counts = Counter({d: len(f) for d, f in groups.items()})
    reference = counts.most_common(1)[0][0] if counts else None

    for folder, rc, too_late, digest in rows:
        state = "incomplete (status %s)" % rc if digest is None else ("same" if digest == reference else "DIFFERS")
        print("%-10s %3d \"too late\" line(s)  %s  %s" % (folder.name, too_late, digest or "-", state))

    differing = [f for d, folders in groups.items() if d != reference for f in folders]

    if differing:
        first = groups[reference][0] / "export.wav"
        subprocess.run([sys.executable, str(here / "compare-exports.py"), str(first)]
                       + [str(f / "export.wav") for f in differing])

    complete = sum(counts.values())
    print("%d exports: %d complete, %d identical to the most common, %d differing, %d incomplete"
          % (len(rows), complete, counts[reference] if reference else 0, len(differing), len(rows) - complete))
    return 1 if differing else 0


if __name__ == "__main__":
    sys.exit(main())
