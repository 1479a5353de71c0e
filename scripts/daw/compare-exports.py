#!/usr/bin/env python3
"""Compares exports sample for sample: usage compare-exports.py A.wav B.wav ...
Each file is read through sox as 32-bit float; prints, against the first,
whether it is bit-identical, else the first differing sample, the largest
difference and the RMS of the difference. Exit status 1 when any differs."""
import array
import math
import subprocess
import sys


def samples(path):
    raw = subprocess.run(["sox", path, "-t", "f32", "-"], check=True, capture_output=True).stdout
    return array.array("f", raw)


def main():
    first = samples(sys.argv[1])
    status = 0
    for path in sys.argv[2:]:
        other = samples(path)
        if other.tobytes() == first.tobytes():
            print("%s: bit-identical to %s (%d samples)" % (path, sys.argv[1], len(first)))
            continue
        status = 1
        n = min(len(first), len(other))
        diffs = [abs(first[i] - other[i]) for i in range(n)]
        where = next((i for i, d in enumerate(diffs) if d != 0.0), n)
        rms = math.sqrt(sum(d * d for d in diffs) / max(1, n))
        print("%s: differs from %s from sample %d (lengths %d, %d), max |difference| %.4g, RMS %.4g"
              % (path, sys.argv[1], where, len(first), len(other), max(diffs) if diffs else 0.0, rms))
    return status


if __name__ == "__main__":
    sys.exit(main())
