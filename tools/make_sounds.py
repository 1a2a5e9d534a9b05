#!/usr/bin/env python3
"""Synthesises the game's two sound effects into assets/:

  fire.wav       a short laser shot, 0.2 s, mono
  explosion.wav  a noisy blast with a decaying rumble, 1 s, stereo

Both are 16-bit PCM at 44,100 Hz, the only kind the game's WAV reader accepts. The output is
deterministic (fixed seeds), peaks at -1 dBFS without clipping and fades in and out so that the
clips start and end on silence without a click.

Usage: tools/make_sounds.py [ASSETS_DIR]   (default: the assets/ folder beside tools/)
"""

import array
import math
import os
import random
import sys
import wave

RATE = 44100
PEAK = 0.89  # -1 dBFS


def fade(samples, fade_in, fade_out):
    """Raised-cosine fades over the first fade_in and last fade_out seconds."""
    n = len(samples)
    a = int(fade_in * RATE)
    b = int(fade_out * RATE)
    for i in range(a):
        samples[i] *= 0.5 - 0.5 * math.cos(math.pi * i / a)
    for i in range(b):
        samples[n - 1 - i] *= 0.5 - 0.5 * math.cos(math.pi * i / b)
    return samples


def remove_dc(samples, cutoff=20.0):
    """One-pole high-pass, so that low-passed noise carries no offset."""
    r = math.exp(-2.0 * math.pi * cutoff / RATE)
    out = []
    prev_x = prev_y = 0.0
    for x in samples:
        y = x - prev_x + r * prev_y
        prev_x, prev_y = x, y
        out.append(y)
    return out


def to_pcm(channels):
    """Scales all channels together to the peak and interleaves them as 16-bit samples."""
    peak = max(abs(s) for ch in channels for s in ch) or 1.0
    scale = PEAK * 32767.0 / peak
    pcm = array.array("h")
    for frame in zip(*channels):
        for s in frame:
            pcm.append(int(round(s * scale)))
    if sys.byteorder == "big":
        pcm.byteswap()
    return pcm


def write_wav(path, channels):
    with wave.open(path, "wb") as w:
        w.setnchannels(len(channels))
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(to_pcm(channels).tobytes())


def fire():
    """A falling tone with a bright noise click on its attack."""
    rng = random.Random(1)
    n = int(0.2 * RATE)
    out = []
    phase = 0.0
    for i in range(n):
        t = i / RATE
        freq = 1400.0 * (220.0 / 1400.0) ** (t / 0.2)
        phase += 2.0 * math.pi * freq / RATE
        tone = math.sin(phase) + 0.35 * math.sin(2.0 * phase) + 0.15 * math.sin(3.0 * phase)
        body = tone * math.exp(-t / 0.06)
        click = (rng.random() * 2.0 - 1.0) * 0.5 * math.exp(-t / 0.008)
        out.append(body + click)
    return [fade(remove_dc(out), 0.003, 0.02)]


def lowpass_noise(rng, n, start_cutoff, end_cutoff, duration):
    """White noise through two one-pole low-passes whose cutoff falls over time."""
    a = b = 0.0
    out = []
    for i in range(n):
        t = i / RATE
        cutoff = start_cutoff * (end_cutoff / start_cutoff) ** min(1.0, t / duration)
        k = 1.0 - math.exp(-2.0 * math.pi * cutoff / RATE)
        a += k * ((rng.random() * 2.0 - 1.0) - a)
        b += k * (a - b)
        out.append(b)
    return out


def explosion():
    """Two decorrelated noise channels over a shared sub-bass thump, with early crackle."""
    n = int(1.0 * RATE)
    channels = []
    for seed in (11, 12):
        rng = random.Random(seed)
        noise = lowpass_noise(rng, n, 4000.0, 250.0, 0.8)
        crackle = [0.0] * n
        for _ in range(60):
            at = int(rng.random() ** 2 * 0.35 * RATE)
            size = (rng.random() * 2.0 - 1.0) * 0.25
            for j in range(min(60, n - at)):
                crackle[at + j] += size * math.exp(-j / 8.0)
        channels.append((noise, crackle))
    # The noise is quiet after filtering; bring it level with the thump before mixing.
    noise_peak = max(abs(s) for noise, _ in channels for s in noise)
    phase = 0.0
    thump = []
    for i in range(n):
        t = i / RATE
        phase += 2.0 * math.pi * (90.0 * (35.0 / 90.0) ** t) / RATE
        thump.append(math.sin(phase) * math.exp(-t / 0.3))
    result = []
    for noise, crackle in channels:
        out = []
        for i in range(n):
            t = i / RATE
            blast = noise[i] / noise_peak * (0.75 * math.exp(-t / 0.22) + 0.25 * math.exp(-t / 0.6))
            out.append(blast + 0.6 * thump[i] + crackle[i] * math.exp(-t / 0.2))
        result.append(fade(remove_dc(out), 0.004, 0.12))
    return result


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    assets = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "assets")
    os.makedirs(assets, exist_ok=True)
    write_wav(os.path.join(assets, "fire.wav"), fire())
    write_wav(os.path.join(assets, "explosion.wav"), explosion())


if __name__ == "__main__":
    main()
