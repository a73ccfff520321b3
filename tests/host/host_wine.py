"""The Windows host under Wine against the Linux host on the same recordings:
the Linux build reads them as WAV files (libsndfile), the Windows build as the
same samples in raw float32; both must print the same ids, decisions and
scores within float tolerance, at 16 kHz and (through the converter) 48 kHz.

    host_wine.py NATIVE_HOST WEIGHT_FILE WINDOWS_HOST WINE_RUN WORK_DIR [--demo DATA]
With --demo, on a copy of the data that tools/make-demo-data.sh wrote (its
model directory with its weight file, wavNN/ and rawNN/) instead of generated
recordings; WEIGHT_FILE is then not read.
Exits 77 (skipped) when the native build is not there.
"""
import os
import re
import shutil
import subprocess
import sys

import speechgen as g

NATIVE, WEIGHTS, WINDOWS, WINE_RUN, WORK = [os.path.abspath(a) for a in sys.argv[1:6]]
DEMO = os.path.abspath(sys.argv[7]) if sys.argv[6:7] == ["--demo"] else None
NUMBER = re.compile(r"^-?\d+\.\d+$")


def run(cmd, cwd):
    """Exit code, standard output (what is compared) and standard error, where
    the host's own errors and any message of Wine itself go."""
    p = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                       timeout=900)
    return p.returncode, p.stdout, p.stderr


def normalised(text, ext):
    """Tokens of the output with the file extension and separators unified."""
    text = text.replace(ext, ".REC").replace("\\", "/").replace("\r", "")
    text = re.sub(r"\braw(\d+)/", r"wav\1/", text)  # the demo's raw and WAV folders
    for mark in "();":  # numbers stand alone, so that they are compared as numbers
        text = text.replace(mark, " ")
    return text.split()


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
    if not os.path.isfile(NATIVE):
        print("no native build (%s): skipped" % NATIVE)
        return 77
    failures = 0
    for rate in (16000, 48000):
        work = os.path.join(WORK, str(rate))
        if DEMO:
            shutil.rmtree(work, ignore_errors=True)
            shutil.copytree(DEMO, work)
            folder = {".wav": "wav%d" % (rate // 1000), ".f32": "raw%d" % (rate // 1000)}
            enroll = ["adam-enroll", "beth-enroll"]
            tests = sorted(f[:-4] for f in os.listdir(os.path.join(work, folder[".wav"])) if "-test" in f)
        else:
            g.make_model_dir(work, WEIGHTS)
            folder = {".wav": "", ".f32": ""}
            enroll, tests = g.make_voices(work, rate)

        def args(ext):
            def path(name):
                return os.path.join(folder[ext], name + ext)
            return ["--enroll", "1", path(enroll[0]), "--enroll", "2", path(enroll[1]),
                    "--detect"] + [path(t) for t in tests]

        db = os.path.join(work, "x", "train.data")
        runs = []
        for cmd in ([NATIVE] + args(".wav"), ["sh", WINE_RUN, WINDOWS, "--rate", str(rate)] + args(".f32")):
            if os.path.exists(db):  # each host enrolls into an empty database
                os.remove(db)
            runs.append(run(cmd, work))
        (rc_n, out_n, err_n), (rc_w, out_w, err_w) = runs
        print("== %d Hz, Linux (exit %d):\n%s%s== %d Hz, Wine (exit %d):\n%s%s" %
              (rate, rc_n, out_n, err_n, rate, rc_w, out_w, err_w))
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
