"""The sample host as a user meets it: its explanations of set-up faults
before any Init, the exit status, and a run over a damaged speaker database.

    host_cli.py HOST WEIGHT_FILE WORK_DIR
"""
import os
import shutil
import subprocess
import sys
import unittest

import speechgen as g

HOST, WEIGHTS, WORK = [os.path.abspath(a) for a in sys.argv[1:4]]


def run(cwd, *args):
    p = subprocess.run([HOST] + list(args), cwd=cwd, capture_output=True, text=True, timeout=600)
    return p.returncode, p.stdout + p.stderr


class SetupFaults(unittest.TestCase):
    """Each fault is named before the library is asked for an instance."""

    def test_faults(self):
        base = os.path.join(WORK, "faults")
        g.make_model_dir(base, WEIGHTS)
        g.write_wav(os.path.join(base, "ok.wav"), g.speech_like(0.5, 16000, 120, 1), 16000)
        g.write_wav(os.path.join(base, "cd.wav"), g.speech_like(0.5, 44100, 120, 1), 44100)
        g.write_wav(os.path.join(base, "stereo.wav"), g.speech_like(0.5, 16000, 120, 1), 16000, 2)
        with open(os.path.join(base, "odd.f32"), "wb") as f:
            f.write(b"\0" * 10)

        def without(name):
            def make(d):
                os.remove(os.path.join(d, "x", name))
            return make

        def no_dir(d):
            shutil.rmtree(os.path.join(d, "x"))

        def overlap_too_big(d):
            with open(os.path.join(d, "x", "trd.param"), "w") as f:
                f.write("0 100 100 0 0 0.0 1 114 114 0\n")

        cases = [
            # (what, change to the directory, arguments, words of the message)
            ("no model directory", no_dir, ["--detect", "ok.wav"], 'no model directory "x"'),
            ("no weight file", without("final.mdl.kbin"), ["--detect", "ok.wav"],
             "final.mdl.kbin is missing"),
            ("no detection parameters", without("trd.param"), ["--detect", "ok.wav"],
             "trd.param is missing"),
            ("no enrollment parameters", without("tre.param"), ["--enroll", "1", "ok.wav"],
             "tre.param is missing"),
            ("rate not a multiple of 16000", None, ["--detect", "cd.wav"],
             "44100 Hz is not supported"),
            ("raw file of a broken length", None, ["--rate", "22050", "--detect", "odd.f32"],
             "whole little-endian float32"),
            ("stereo", None, ["--detect", "stereo.wav"], "mono input only"),
            ("overlap not below the batch", overlap_too_big, ["--detect", "ok.wav"],
             "TRD_Init(16000 Hz) failed"),
            ("no file after --enroll", None, ["--enroll", "3"], "has no file"),
        ]
        for what, change, args, words in cases:
            with self.subTest(what):
                d = os.path.join(WORK, "fault")
                g.make_model_dir(d, WEIGHTS)
                for f in ("ok.wav", "cd.wav", "stereo.wav", "odd.f32"):
                    os.link(os.path.join(base, f), os.path.join(d, f))
                if change:
                    change(d)
                rc, out = run(d, *args)
                self.assertEqual(rc, 2, out)
                self.assertIn(words, out)


class Runs(unittest.TestCase):
    """Enrollment and detection end to end through the host."""

    @classmethod
    def setUpClass(cls):
        cls.dir = g.make_model_dir(os.path.join(WORK, "runs"), WEIGHTS)
        cls.enroll, cls.tests = g.make_voices(cls.dir, 16000)
        g.write_wav(os.path.join(cls.dir, "silence.wav"), [0] * 16000 * 4, 16000)

    def test_enroll_detect_and_damaged_database(self):
        rc, out = run(self.dir, "--enroll", "1", self.enroll[0] + ".wav",
                      "--enroll", "2", self.enroll[1] + ".wav",
                      "--detect", self.tests[0] + ".wav")
        self.assertEqual(rc, 0, out)
        self.assertIn("enroll 1: stored", out)
        self.assertIn("database: 2 speakers: 1 2", out)
        self.assertRegex(out, r"summary: [1-9]\d* segments? scored")

        # Cut the database inside its second record: the first still serves.
        db = os.path.join(self.dir, "x", "train.data")
        self.assertEqual(os.path.getsize(db), 4 + 2 * 804)
        with open(db, "r+b") as f:
            f.truncate(4 + 804 + 300)
        rc, out = run(self.dir, "--detect", self.tests[0] + ".f32")
        self.assertEqual(rc, 0, out)
        self.assertIn("database: 1 speaker: 1\n", out)
        self.assertRegex(out, r"scores  1: -?\d+\.\d{4}\n")

    def test_failed_runs_exit_1(self):
        rc, out = run(self.dir, "--enroll", "5", "silence.wav")
        self.assertEqual(rc, 1, out)
        self.assertIn("enroll 5: FAILED", out)
        # too short to close a segment
        g.write_wav(os.path.join(self.dir, "short.wav"), g.speech_like(0.5, 16000, 120, 1), 16000)
        rc, out = run(self.dir, "--enroll", "1", self.enroll[0] + ".wav", "--detect", "short.wav")
        self.assertEqual(rc, 1, out)
        self.assertIn("no segment was scored", out)


if __name__ == "__main__":
    os.makedirs(WORK, exist_ok=True)
    unittest.main(argv=sys.argv[:1], verbosity=2)
