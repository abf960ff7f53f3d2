#!/usr/bin/env python3
"""Writes Kelvary's own drop sound: a short, soft sound of paper landing in a bin.

A crumple of short filtered-noise bursts, thinning out as the paper settles, then a soft low
thump as it reaches the bottom. Everything is synthesised here with a fixed seed, so each build
writes the same samples. The build runs it into the resource folder:

    python3 assets/sounds/drop_sound.py OUT.wav
"""

import math
import random
import struct
import sys
import wave

RATE = 44100
SECONDS = 0.42
# Half of full scale at the loudest sample: a drop is heard often, it should never startle.
PEAK = 0.5


def _band_noise(rng, count, low_alpha, high_alpha):
    """White noise through a one-pole low-pass and a one-pole high-pass: the papery middle band."""
    out = []
    low = 0.0
    high_in = 0.0
    high_out = 0.0
    for _ in range(count):
        x = rng.uniform(-1.0, 1.0)
        low += low_alpha * (x - low)
        high_out = high_alpha * (high_out + low - high_in)
        high_in = low
        out.append(high_out)
    return out


def _crumple(rng, samples):
    """Short bursts, each with a quick but not instant attack, denser and louder at first."""
    t = 0.004
    while t < 0.27:
        length = rng.uniform(0.006, 0.028)
        loudness = rng.uniform(0.35, 1.0) * (1.0 - t / 0.32)
        brightness = rng.uniform(0.25, 0.6)
        start = int(t * RATE)
        count = int(length * RATE)
        noise = _band_noise(rng, count, brightness, 0.92)
        attack = max(1, int(0.0015 * RATE))
        for i, x in enumerate(noise):
            if start + i >= len(samples):
                break
            rise = min(1.0, i / attack)
            fall = math.exp(-5.0 * i / count)
            samples[start + i] += loudness * rise * fall * x
        t += rng.uniform(0.008, 0.03) * (1.0 + 2.0 * t / 0.27)


def _thump(samples, at):
    """A low sine sliding down in pitch, with a soft onset and a short decay."""
    start = int(at * RATE)
    phase = 0.0
    for i in range(len(samples) - start):
        s = i / RATE
        freq = 55.0 + 45.0 * math.exp(-s / 0.03)
        phase += 2.0 * math.pi * freq / RATE
        rise = min(1.0, s / 0.008)
        samples[start + i] += 0.9 * rise * math.exp(-s / 0.045) * math.sin(phase)


def synthesise():
    rng = random.Random(20261215)
    samples = [0.0] * int(SECONDS * RATE)
    _crumple(rng, samples)
    _thump(samples, 0.2)
    # A gentle start and a clean end: no click at either edge.
    edge = int(0.004 * RATE)
    for i in range(edge):
        samples[i] *= i / edge
        samples[-1 - i] *= i / edge
    loudest = max(abs(x) for x in samples)
    return [x * PEAK / loudest for x in samples]


def write_wav(path, samples):
    frames = b"".join(struct.pack("<h", int(round(x * 32767))) for x in samples)
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(frames)


def main(argv):
    if len(argv) != 2:
        sys.stderr.write("usage: drop_sound.py OUT.wav\n")
        return 2
    write_wav(argv[1], synthesise())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
