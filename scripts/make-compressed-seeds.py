#!/usr/bin/env python3
# Writes the compressed test files of tests/fuzz/corpus/mp3 and ogg whose names
# start with "burst-" or "chained-", from a noise burst that the tests make again
# sample for sample (tests/support/NoiseBurst.h), and the Ogg files "tones-<n>ch"
# of 3 to 8 channels, each channel a tone of its own (200 Hz times its place in
# the WAV they were encoded from). Needs Debian's lame, twolame and vorbis-tools;
# neither CI nor the suite runs it: its files are committed.
#
#   python3 scripts/make-compressed-seeds.py
import math
import os
import struct
import subprocess
import sys
import tempfile
import wave

root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fuzz", "corpus")


def burst(frames, channels, seed=1):
    """A decaying noise burst from a tenth of the way in, over six tenths: integer
    arithmetic throughout, so the tests make the same samples."""
    onset, length = frames // 10, frames * 6 // 10
    x = seed
    out = []
    for n in range(frames):
        frame = []
        for c in range(channels):
            x = (1103515245 * x + 12345) % (1 << 31)
            if onset <= n < onset + length:
                noise = ((x >> 8) & 0xFFFF) - 32768
                envelope = 20000 - (n - onset) * 20000 // length
                frame.append((noise * envelope) >> 15)
            else:
                frame.append(0)
        out.append(frame)
    return out


def write_wav(path, rate, channels, frames):
    with wave.open(path, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(b"".join(struct.pack("<" + "h" * channels, *f) for f in burst(frames, channels)))


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


with tempfile.TemporaryDirectory() as tmp:
    def source(rate, channels, seconds=0.3):
        path = os.path.join(tmp, "src-%d-%d-%s.wav" % (rate, channels, seconds))
        write_wav(path, rate, channels, int(round(rate * seconds)))
        return path

    mp3 = os.path.join(root, "mp3")
    # name: (rate, channels, encoder arguments)
    for name, rate, channels, args in [
        ("burst-mpeg1-44k-192-stereo", 44100, 2, ["-b", "192"]),
        ("burst-mpeg1-48k", 48000, 1, ["-b", "96"]),
        ("burst-mpeg1-32k", 32000, 1, ["-b", "64"]),
        ("burst-mpeg2-22k", 22050, 1, ["-b", "64"]),
        ("burst-mpeg2-24k-stereo", 24000, 2, ["-b", "64"]),
        ("burst-mpeg2-16k-vbr", 16000, 1, ["-V", "5"]),
        ("burst-mpeg2-22k-untagged", 22050, 1, ["-b", "48", "-t"]),
        ("burst-mpeg25-11k", 11025, 1, ["-b", "32"]),
        ("burst-mpeg25-12k-stereo", 12000, 2, ["-b", "32", "--resample", "12"]),
        ("burst-mpeg25-8k", 8000, 1, ["-b", "24"]),
    ]:
        mode = ["-m", "m"] if channels == 1 else ["-m", "j"]
        run("lame", "--quiet", "--noreplaygain", *mode, *args, source(rate, channels), os.path.join(mp3, name + ".mp3"))

    for name, rate, channels, kbps in [("burst-layer2-48k", 48000, 1, "64"), ("burst-layer2-24k-stereo", 24000, 2, "48")]:
        run("twolame", "--quiet", "-b", kbps, "-m", "m" if channels == 1 else "s", source(rate, channels),
            os.path.join(mp3, name + ".mp3"))

    ogg = os.path.join(root, "ogg")
    def vorbis(rate, channels, seconds, serial):
        path = os.path.join(tmp, "part-%d-%d-%d.ogg" % (rate, channels, serial))
        run("oggenc", "--quiet", "-q", "0", "-s", str(serial), "-o", path, source(rate, channels, seconds))
        return path

    # name: links as (rate, channels, seconds)
    for name, links in [
        ("chained-2-then-1", [(44100, 2, 0.2), (44100, 1, 0.1)]),
        ("chained-6-then-1", [(44100, 6, 0.1), (44100, 1, 0.1)]),
        ("chained-1-then-2", [(22050, 1, 0.2), (22050, 2, 0.2)]),
        ("refused-chained-rate-change", [(44100, 2, 0.1), (22050, 2, 0.1)]),
    ]:
        with open(os.path.join(ogg, name + ".ogg"), "wb") as out:
            for serial, (rate, channels, seconds) in enumerate(links, start=1):
                with open(vorbis(rate, channels, seconds, serial), "rb") as part:
                    out.write(part.read())

    # oggenc puts a WAV's channels (FL, FR, C, LFE, back, side) in Vorbis's order.
    for channels in range(3, 9):
        rate = 22050
        path = os.path.join(tmp, "tones-%d.wav" % channels)
        with wave.open(path, "wb") as w:
            w.setnchannels(channels)
            w.setsampwidth(2)
            w.setframerate(rate)
            w.writeframes(b"".join(
                struct.pack("<" + "h" * channels,
                            *[int(round(9000 * math.sin(2 * math.pi * 200 * (c + 1) * n / rate))) for c in range(channels)])
                for n in range(rate // 5)))
        run("oggenc", "--quiet", "-s", str(channels), "-o", os.path.join(ogg, "tones-%dch.ogg" % channels), path)
