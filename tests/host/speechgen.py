"""Speech-like test recordings and model directories for the host tests."""
import math
import os
import random
import shutil
import struct
import wave


def speech_like(seconds, rate, pitch, seed):
    """Voiced bursts (harmonics of pitch under a syllable envelope) with
    pauses and a little noise, as 16-bit sample values."""
    rnd = random.Random(seed)
    n = int(seconds * rate)
    out = []
    w = 2 * math.pi / rate
    for i in range(n):
        t = i / rate
        env = 0.5 + 0.5 * math.sin(2 * math.pi * 3.1 * t)
        if (t % 2.0) > 1.7:  # a pause every two seconds
            env = 0.0
        v = sum(math.sin(w * pitch * h * i + h) / h for h in range(1, 7))
        x = 0.2 * env * env * v + 0.002 * rnd.uniform(-1, 1)
        out.append(max(-32768, min(32767, int(round(x * 32768)))))
    return out


def write_wav(path, samples, rate, channels=1):
    with wave.open(path, "wb") as f:
        f.setnchannels(channels)
        f.setsampwidth(2)
        f.setframerate(rate)
        frames = []
        for s in samples:
            frames.extend([s] * channels)
        f.writeframes(struct.pack("<%dh" % len(frames), *frames))


def write_raw(path, samples):
    """float32 of the same values as a 16-bit WAV reader gives."""
    with open(path, "wb") as f:
        f.write(struct.pack("<%df" % len(samples), *[s / 32768.0 for s in samples]))


def make_model_dir(work, weights, trd="0\n100\n100\n0\n0\n0.0\n1\n14\n114\n0\n",
                   tre="200\n3000\n20000\n"):
    """A fresh working directory with x/ holding weights (a copy of the given
    weight file) and parameters."""
    shutil.rmtree(work, ignore_errors=True)
    x = os.path.join(work, "x")
    os.makedirs(x)
    shutil.copyfile(weights, os.path.join(x, "final.mdl.kbin"))
    if trd is not None:
        with open(os.path.join(x, "trd.param"), "w") as f:
            f.write(trd)
    if tre is not None:
        with open(os.path.join(x, "tre.param"), "w") as f:
            f.write(tre)
    return work


def make_voices(work, rate, enroll_s=6.0, test_s=3.0):
    """Two enrollment recordings (ids 1 and 2) and three test recordings (the
    two voices and a third one), each as NAME.wav and the same samples as
    NAME.f32; returns (enroll names, test names) without the extension."""
    voices = [("low", 110.0, 1), ("high", 210.0, 2), ("mid", 160.0, 3)]
    enroll, tests = [], []
    for name, pitch, seed in voices:
        for kind, secs in (("enroll", enroll_s), ("test", test_s)):
            if kind == "enroll" and name == "mid":
                continue
            base = "%s-%s-%d" % (name, kind, rate)
            s = speech_like(secs, rate, pitch * (1.03 if kind == "test" else 1.0),
                            seed * 10 + (kind == "test"))
            write_wav(os.path.join(work, base + ".wav"), s, rate)
            write_raw(os.path.join(work, base + ".f32"), s)
            (enroll if kind == "enroll" else tests).append(base)
    return enroll, tests
