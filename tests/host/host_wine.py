"""The Windows host under Wine against the Linux host on the same recordings:
the Linux build reads them as WAV files (libsndfile), the Windows build as the
same samples in raw float32; both must print the same ids, decisions and
scores within float tolerance, at 16 kHz and (through the converter) 48 kHz.

    host_wine.py NATIVE_HOST NATIVE_WEIGHT_WRITER WINDOWS_HOST WINE_RUN WORK_DIR
Exits 77 (skipped) when the native build is not there.
"""
import os
import re
import subprocess
import sys

import speechgen as g

NATIVE, WRITER, WINDOWS, WINE_RUN, WORK = [os.path.abspath(a) for a in sys.argv[1:6]]
NUMBER = re.compile(r"^-?\d+\.\d+$")


def run(cmd, cwd):
    p = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                       timeout=900)
    return p.returncode, p.stdout


def normalised(text, ext):
    """Tokens of the output with the file extension and separators unified."""
    text = text.replace(ext, ".REC").replace("\\", "/").replace("\r", "")
    # a score may end in ";" where a list goes on
    return text.replace("(", " ").replace(")", " ").replace(";", " ").split()


def compare(a, b):
    """First difference between two token lists, or None."""
    if len(a) != len(b):
        return "%d tokens against %d" % (len(a), len(b))
    for i, (x, y) in enumerate(zip(a, b)):
        if x == y:
            continue
        if NUMBER.match(x) and NUMBER.match(y):
            fx, fy = float(x), float(y)
            if abs(fx - fy) <= 2e-3 + 1e-4 * abs(fx):
                continue
        return "token %d: %r against %r (context: %s)" % (i, x, y, " ".join(a[max(0, i - 8):i + 3]))
    return None


def main():
    for exe in (NATIVE, WRITER):
        if not os.path.isfile(exe):
            print("no native build (%s): skipped" % exe)
            return 77
    failures = 0
    for rate in (16000, 48000):
        work = g.make_model_dir(os.path.join(WORK, str(rate)), WRITER)
        enroll, tests = g.make_voices(work, rate)

        def args(ext):
            a = ["--enroll", "1", enroll[0] + ext, "--enroll", "2", enroll[1] + ext, "--detect"]
            return a + [t + ext for t in tests]

        db = os.path.join(work, "x", "train.data")
        rc_n, out_n = run([NATIVE] + args(".wav"), work)
        if rc_n == 2 and rate != 16000 and "no converter" in out_n:
            print("%d Hz: the library has no converter from this rate yet: skipped" % rate)
            continue
        if os.path.exists(db):
            os.remove(db)
        rc_w, out_w = run(["sh", WINE_RUN, WINDOWS, "--rate", str(rate)] + args(".f32"), work)
        print("== %d Hz, Linux (exit %d):\n%s== %d Hz, Wine (exit %d):\n%s" %
              (rate, rc_n, out_n, rate, rc_w, out_w))
        if rc_n != 0 or rc_w != 0:
            print("FAILED: %d Hz: exit %d (Linux) and %d (Wine)" % (rate, rc_n, rc_w))
            failures += 1
            continue
        diff = compare(normalised(out_n, ".wav"), normalised(out_w, ".f32"))
        if diff:
            print("FAILED: %d Hz: the outputs differ: %s" % (rate, diff))
            failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
