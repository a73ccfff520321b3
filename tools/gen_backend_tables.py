#!/usr/bin/env python3
"""Writes the back end's seven constant tables as one little-endian float32 blob.

UNTRAINED TEST DATA. The shipped library needs tables trained on speech; until
those exist, this generator makes deterministic tables of the right shapes with
the structural properties the back end relies on:
  BackendMean512    512        small values, N(0, 0.2^2)
  BackendOffset200  200        within +-2e-7
  BackendLda        200 x 512  Gaussian / sqrt(512): rows nearly orthonormal
  PldaUnit          200        all 1.0
  PldaMean          200        small values, N(0, 0.05^2)
  PldaPsi           200        positive, strictly decreasing: 0.144 + 25.3 exp(-i / 7) + 0.01 (199 - i) / 199
  PldaTransform     200 x 200  identity plus Gaussian * 0.05 / sqrt(200)
The products prod(psi + 1) and prod(1 + psi / (psi + 1)), formed in single
precision in index order, must stay finite; the generator asserts it.
Python's random.Random (Mersenne Twister) with a fixed seed makes the output
the same on every machine.

usage: gen_backend_tables.py OUTPUT
"""
import math
import random
import struct
import sys

FLT_MAX = 3.4028234663852886e38


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def main(path):
    rng = random.Random(20261231)
    mean512 = [rng.gauss(0.0, 0.2) for _ in range(512)]
    offset200 = [rng.uniform(-2e-7, 2e-7) for _ in range(200)]
    lda = [rng.gauss(0.0, 1.0) / math.sqrt(512.0) for _ in range(200 * 512)]
    unit = [1.0] * 200
    plda_mean = [rng.gauss(0.0, 0.05) for _ in range(200)]
    psi = [0.144 + 25.3 * math.exp(-i / 7.0) + 0.01 * (199 - i) / 199.0 for i in range(200)]
    transform = []
    for i in range(200):
        for j in range(200):
            transform.append((1.0 if i == j else 0.0) + rng.gauss(0.0, 1.0) * 0.05 / math.sqrt(200.0))

    psi32 = [f32(p) for p in psi]
    assert all(p > 0 for p in psi32)
    assert all(a > b for a, b in zip(psi32, psi32[1:]))
    p = q = 1.0
    for v in psi32:
        t1 = f32(v + 1.0)
        p = f32(p * t1)
        q = f32(q * f32(f32(v / t1) + 1.0))
        assert p < FLT_MAX and q < FLT_MAX, 'log-determinant products overflow'

    tables = mean512 + offset200 + lda + unit + plda_mean + psi + transform
    assert len(tables) == 143712
    with open(path, 'wb') as out:
        out.write(struct.pack('<%df' % len(tables), *tables))
    print('wrote %s: %d floats, prod(psi+1) = %.4g, prod(1+psi/(psi+1)) = %.4g' % (path, len(tables), p, q))


if __name__ == '__main__':
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
