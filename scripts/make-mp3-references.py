#!/usr/bin/env python3
# Writes the MPEG audio files of tests/fuzz/corpus/mp3 whose names start with
# "drums-" or "clicks-", and beside the tests (tests/core/mp3-references) the
# decode of each by the reference decoder, `mpg123 --gapless`, as 24-bit FLAC.
# Sources are made here: a drum pattern (kick, snare, hat) and a click track with
# silence between the clicks, whose small frames make the encoder's bit reservoir
# reach back several frames. Layer III comes from lame, Layer II from twolame and
# Layer I (which no Debian encoder writes) from the small encoder below.
#
# The test (tests/core/Mp3DecodeTest.cpp) also reads files it joins from these:
# layers III, II, I and III one after the other, and two encodes with a cover
# tag between them. They are joined here the same way, for their references.
#
# Needs Debian's lame, twolame, mpg123 and flac; neither CI nor the suite runs it:
# its files are committed.
#
#   python3 scripts/make-mp3-references.py
import math
import os
import struct
import subprocess
import tempfile
import wave

here = os.path.dirname(os.path.abspath(__file__))
corpus = os.path.join(here, "..", "tests", "fuzz", "corpus", "mp3")
references = os.path.join(here, "..", "tests", "core", "mp3-references")


class Noise:
    """The tests' linear congruential generator, as uniform noise in -1 .. 1."""

    def __init__(self, seed):
        self.x = seed

    def next(self):
        self.x = (1103515245 * self.x + 12345) % (1 << 31)
        return ((self.x >> 8) & 0xFFFF) / 32768.0 - 1.0


def drums(rate, seconds, channels):
    """Kick on the beats, snare between, a closed hat on every eighth, at 120 bpm."""
    frames = int(round(rate * seconds))
    out = [[0.0] * channels for _ in range(frames)]
    noise = Noise(7)
    eighth = rate // 4
    for step, start in enumerate(range(0, frames, eighth)):
        hits = ["hat"] + (["kick"] if step % 4 == 0 else ["snare"] if step % 4 == 2 else [])
        for hit in hits:
            for i in range(min(int(rate * (0.2 if hit != "hat" else 0.04)), frames - start)):
                t = i / rate
                n = noise.next()
                if hit == "kick":
                    v = 0.5 * math.exp(-t * 14) * math.sin(2 * math.pi * (55 * t + 2.5 * (1 - math.exp(-t * 35))))
                elif hit == "snare":
                    v = 0.3 * math.exp(-t * 22) * n + 0.15 * math.exp(-t * 18) * math.sin(2 * math.pi * 185 * t)
                else:
                    v = 0.08 * math.exp(-t * 90) * n
                for c in range(channels):
                    # The hat and the snare's noise a little to the right.
                    out[start + i][c] += v * (1.0 if c == 0 or hit == "kick" else 0.7)
    return out


def clicks(rate, seconds):
    frames = int(round(rate * seconds))
    out = [[0.0] for _ in range(frames)]
    for start in range(0, frames, rate // 4):
        for i in range(min(48, frames - start)):
            out[start + i][0] = 0.6 * math.exp(-i / 8.0) * (1 if i % 2 == 0 else -1)
    return out


def write_wav(path, rate, frames):
    channels = len(frames[0])
    with wave.open(path, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(b"".join(struct.pack("<" + "h" * channels, *(max(-32767, min(32767, round(v * 32767))) for v in f))
                               for f in frames))


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


# Layer I: MPEG-1, mono, 48 kHz, 192 kbit/s (192-byte frames, no padding). A
# cosine-modulated filter bank of 32 bands from a windowed-sinc prototype, as the
# standard's analysis is built; one scale factor per band and frame, and bits
# given where the bands are loudest.
def layer_one(samples):
    taps = 512
    prototype = []
    for n in range(taps):
        x = (n - 256) / 64.0
        sinc = 1.0 if x == 0 else math.sin(math.pi * x) / (math.pi * x)
        prototype.append(sinc * (0.5 - 0.5 * math.cos(2 * math.pi * n / taps)) / 32.0 * (-1) ** (n // 64))
    matrix = [[math.cos((2 * i + 1) * (k - 16) * math.pi / 64) for k in range(64)] for i in range(32)]
    scales = [2.0 ** (1 - i / 3.0) for i in range(63)]

    history = [0.0] * taps
    padded = samples + [0.0] * (-len(samples) % 384)
    out = bytearray()

    for frame_start in range(0, len(padded), 384):
        bands = [[0.0] * 12 for _ in range(32)]
        for s in range(12):
            block = padded[frame_start + 32 * s:frame_start + 32 * s + 32]
            history = list(reversed(block)) + history[:taps - 32]
            z = [prototype[n] * history[n] for n in range(taps)]
            y = [sum(z[k + 64 * j] for j in range(8)) for k in range(64)]
            for i in range(32):
                bands[i][s] = sum(matrix[i][k] * y[k] for k in range(64))

        peaks = [max(abs(v) for v in band) for band in bands]
        scale_index = [max([0] + [i for i in range(63) if scales[i] >= peak]) if peak > 0 else 62 for peak in peaks]
        bits = [0] * 32
        budget = 192 * 8 - 32 - 4 * 32
        while True:
            best, best_gain = None, None
            for i in range(32):
                if peaks[i] < 1e-5 or bits[i] >= 15:
                    continue
                cost = 30 if bits[i] == 0 else 12
                gain = 20 * math.log10(peaks[i]) - 6.02 * bits[i]
                if cost <= budget and (best_gain is None or gain > best_gain):
                    best, best_gain = i, gain
            if best is None:
                break
            budget -= 30 if bits[best] == 0 else 12
            bits[best] = 2 if bits[best] == 0 else bits[best] + 1

        writer = BitWriter()
        writer.put(0xFFF, 12); writer.put(1, 1); writer.put(3, 2); writer.put(1, 1)  # MPEG-1, Layer I, no CRC
        writer.put(6, 4); writer.put(1, 2); writer.put(0, 1); writer.put(0, 1)      # 192 kbit/s, 48 kHz
        writer.put(3, 2); writer.put(0, 2); writer.put(0, 4)                        # mono
        for i in range(32):
            writer.put(bits[i] - 1 if bits[i] else 0, 4)
        for i in range(32):
            if bits[i]:
                writer.put(scale_index[i], 6)
        for s in range(12):
            for i in range(32):
                if bits[i]:
                    steps = (1 << (bits[i] - 1)) - 1
                    q = max(-steps, min(steps, round(bands[i][s] / scales[scale_index[i]] * steps)))
                    writer.put(q + steps, bits[i])
        out += writer.bytes(192)
    return bytes(out)


class BitWriter:
    def __init__(self):
        self.value, self.count = 0, 0

    def put(self, value, bits):
        self.value = (self.value << bits) | (value & ((1 << bits) - 1))
        self.count += bits

    def bytes(self, size):
        return (self.value << (size * 8 - self.count)).to_bytes(size, "big")


# The tags the test puts around and between frames.
def synchsafe(n):
    return bytes([(n >> 21) & 127, (n >> 14) & 127, (n >> 7) & 127, n & 127])


def id3_tag(size):
    """An ID3v2.3 tag of size bytes after its header: a title, then padding."""
    title = b"TIT2" + struct.pack(">I", 6) + b"\0\0" + b"\0drums"
    return b"ID3\3\0\0" + synchsafe(size) + title + bytes(size - len(title))


def cover_tag(size):
    """An ID3v2.3 tag holding a picture frame of size bytes."""
    head = b"\0image/jpeg\0\3\0"
    picture = b"APIC" + struct.pack(">I", size) + b"\0\0" + head + bytes((i * 7 + 3) & 255 for i in range(size - len(head)))
    return b"ID3\3\0\0" + synchsafe(len(picture)) + picture


def read(name):
    with open(os.path.join(corpus, name), "rb") as f:
        return f.read()


with tempfile.TemporaryDirectory() as tmp:
    def source(name, rate, frames):
        path = os.path.join(tmp, name + ".wav")
        write_wav(path, rate, frames)
        return path

    # name: (rate, channels, seconds, source, encoder arguments)
    for name, rate, channels, seconds, make, args in [
        ("drums-mpeg1-44k-stereo", 44100, 2, 0.5, drums, ["-b", "128", "-m", "j"]),
        ("drums-mpeg2-22k", 22050, 1, 0.5, drums, ["-b", "64", "-m", "m"]),
        ("drums-mpeg25-8k", 8000, 1, 0.5, drums, ["-b", "32", "-m", "m"]),
        # Frames too small for a LAME tag: 144 bytes, and 24.
        ("drums-mpeg25-8k-16kbps", 8000, 1, 1.0, drums, ["-b", "16", "-m", "m"]),
        ("drums-mpeg2-24k-8kbps", 24000, 1, 0.5, drums, ["-b", "8", "-m", "m", "--resample", "24"]),
        ("clicks-mpeg1-44k-vbr", 44100, 1, 2.0, lambda r, s, c: clicks(r, s), ["-V", "2", "-m", "m"]),
        ("drums-layer3-48k-untagged", 48000, 1, 0.3, drums, ["-b", "64", "-m", "m", "-t"]),
    ]:
        wav = source(name, rate, make(rate, seconds, channels))
        run("lame", "--quiet", "--noreplaygain", *args, wav, os.path.join(corpus, name + ".mp3"))

    wav = source("layer2", 48000, drums(48000, 0.3, 1))
    run("twolame", "--quiet", "-b", "64", "-m", "m", wav, os.path.join(corpus, "drums-layer2-48k.mp3"))

    with open(os.path.join(corpus, "drums-layer1-48k.mp3"), "wb") as f:
        f.write(layer_one([frame[0] for frame in drums(48000, 0.3, 1)]))

    joined = {
        "layers-3-2-1-3": read("drums-layer3-48k-untagged.mp3") + read("drums-layer2-48k.mp3") + read("drums-layer1-48k.mp3")
                          + read("drums-layer3-48k-untagged.mp3"),
        "joined-with-cover": id3_tag(100) + read("drums-mpeg1-44k-stereo.mp3") + cover_tag(60000) + read("drums-mpeg1-44k-stereo.mp3"),
    }

    os.makedirs(references, exist_ok=True)
    names = [n[:-4] for n in sorted(os.listdir(corpus)) if n.startswith(("drums-", "clicks-"))] + list(joined)
    for name in names:
        mp3 = os.path.join(tmp, name + ".mp3")
        with open(mp3, "wb") as f:
            f.write(joined[name] if name in joined else read(name + ".mp3"))
        decoded = os.path.join(tmp, name + "-decoded.wav")
        run("mpg123", "--quiet", "--gapless", "--encoding", "s24", "--wav", decoded, mp3)
        run("flac", "--silent", "--force", "-8", "-o", os.path.join(references, name + ".flac"), decoded)
