#!/usr/bin/env python3
"""The numpy peer of the benchmark: the least-squares fit as a numpy user
writes it, in a process of its own, each stage timed in Python.

  numpy_peer.py fit M N REPEATS        np.hstack, A.T @ A, np.linalg.inv, inv @ A.T, @ y
  numpy_peer.py fit-solve M N REPEATS  np.hstack, A.T @ A, A.T @ y, np.linalg.solve
  numpy_peer.py multiply N REPEATS     A @ B (dgemm)
  numpy_peer.py determinant N REPEATS  np.linalg.det (one dgetrf)
  numpy_peer.py invert N REPEATS       np.linalg.inv, which is dgesv on the identity
                                       (dgetrf, then both triangular solves on n
                                       right-hand sides), not dgetrf + dgetri
  numpy_peer.py info                   numpy's version and the BLAS it runs

The square inputs are those of the other peers (bench/PeerSupport.h).

Threads: OPENBLAS_NUM_THREADS (the benchmark sets it). One line of JSON on
standard output: the first run and REPEATS warm runs, phase by phase, the
peak memory (VmHWM), a check value of the result and notes.
"""
import json
import math
import sys
import time

import numpy as np

MULTIPLIER = np.uint64(0x9E3779B97F4A7C15)
Y_OFFSET = 1 << 40
SQUARE_OFFSET = 1 << 41
SECOND_SQUARE_OFFSET = 1 << 42
CHUNK = 1 << 20  # elements generated at a time, so the input costs no extra peak


def data(first, count):
    """Elements first .. first + count - 1 of the benchmark's input, the same
    values as DataValue in bench/PeerSupport.h."""
    k = np.arange(first, first + count, dtype=np.uint64)
    h = (k * MULTIPLIER) >> np.uint64(11)  # wraps modulo 2**64, as in C
    return h.astype(np.float64) * 2.0**-53 * 7.4 - 3.45


def inputs(m, n):
    X = np.empty((m, n))
    rows = max(1, CHUNK // n)
    for r0 in range(0, m, rows):
        r1 = min(m, r0 + rows)
        X[r0:r1] = data(r0 * n, (r1 - r0) * n).reshape(r1 - r0, n)
    y = np.empty(m)
    for r0 in range(0, m, CHUNK):
        r1 = min(m, r0 + CHUNK)
        y[r0:r1] = data(Y_OFFSET + r0, r1 - r0)
    return X, y


class Phases:
    def __init__(self):
        self.phases = []
        self.last = time.perf_counter()

    def mark(self, name):
        now = time.perf_counter()
        self.phases.append([name, now - self.last])
        self.last = now


def fit_literal(X, y):
    t = Phases()
    A = np.hstack((np.ones((X.shape[0], 1)), X))
    t.mark("hstack")
    N = A.T @ A
    t.mark("gram")
    Ninv = np.linalg.inv(N)
    t.mark("inverse (dgesv on the identity)")
    P = Ninv @ A.T
    t.mark("projection")
    b = P @ y
    t.mark("apply")
    del A, P
    return t.phases, float(b.sum())


def fit_solve(X, y):
    t = Phases()
    A = np.hstack((np.ones((X.shape[0], 1)), X))
    t.mark("hstack")
    N = A.T @ A
    t.mark("gram")
    r = A.T @ y
    t.mark("rhs")
    b = np.linalg.solve(N, r)
    t.mark("solve")
    del A
    return t.phases, float(b.sum())


def square(n, first):
    return data(first, n * n).reshape(n, n)


def elimination_input(n):
    """I + E / n, as the other peers' eliminations take it."""
    a = square(n, SQUARE_OFFSET) / n
    a[np.diag_indices(n)] += 1.0
    return a


def run_square(op, n, repeats):
    if op == "multiply":
        A, B = square(n, SQUARE_OFFSET), square(n, SECOND_SQUARE_OFFSET)
    else:
        a = elimination_input(n)
    runs = []
    check = math.nan
    for _ in range(repeats + 1):
        t = Phases()
        if op == "multiply":
            C = A @ B
            t.mark("multiply")
            check = float(C.sum())
            del C
        elif op == "determinant":
            check = float(np.linalg.det(a))
            t.mark("dgetrf")
        else:
            inverse = np.linalg.inv(a)
            t.mark("dgesv on the identity")
            check = float(inverse.sum())
            del inverse
        runs.append(t.phases)
    notes = {"multiply": "A @ B", "determinant": "np.linalg.det: dgetrf", "invert": "np.linalg.inv: dgesv on the identity"}
    return runs, check, notes[op]


def peak_mib():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024.0
    return -1.0


def blas_kernel():
    """Which BLAS numpy runs: threadpoolctl where installed, else OpenBLAS
    asked through ctypes, else numpy's build configuration."""
    try:
        from threadpoolctl import threadpool_info

        return "; ".join(
            "%s %s, kernel %s, %s threads (%s)"
            % (i.get("internal_api"), i.get("version"), i.get("architecture"), i.get("num_threads"), i.get("filepath"))
            for i in threadpool_info()
        )
    except ImportError:
        pass
    try:
        import ctypes

        with open("/proc/self/maps") as maps:
            paths = sorted({line.split()[-1] for line in maps if "openblas" in line and "/" in line})
        for path in paths:
            lib = ctypes.CDLL(path)
            lib.openblas_get_config.restype = ctypes.c_char_p
            lib.openblas_get_corename.restype = ctypes.c_char_p
            return "OpenBLAS %s, kernel %s, %d threads (%s; threadpoolctl not installed)" % (
                lib.openblas_get_config().decode(),
                lib.openblas_get_corename().decode(),
                lib.openblas_get_num_threads(),
                path,
            )
    except (OSError, AttributeError):
        pass
    import io
    import contextlib

    text = io.StringIO()
    with contextlib.redirect_stdout(text):
        np.show_config()
    return "BLAS not identified at run time; numpy.show_config: " + " ".join(text.getvalue().split())[:400]


def main(argv):
    if len(argv) == 2 and argv[1] == "info":
        print(json.dumps({"notes": "numpy %s; %s" % (np.__version__, blas_kernel())}))
        return 0
    if len(argv) == 4 and argv[1] in ("multiply", "determinant", "invert"):
        runs, check, what = run_square(argv[1], int(argv[2]), int(argv[3]))
        report = {
            "runs": runs,
            "peak_mib": peak_mib(),
            "check": check if math.isfinite(check) else None,
            "notes": "%s; numpy %s; %s" % (what, np.__version__, blas_kernel()),
        }
        print(json.dumps(report))
        return 0
    if len(argv) != 5 or argv[1] not in ("fit", "fit-solve"):
        print(__doc__, file=sys.stderr)
        return 2
    m, n, repeats = int(argv[2]), int(argv[3]), int(argv[4])
    X, y = inputs(m, n)
    run = fit_literal if argv[1] == "fit" else fit_solve
    runs = []
    check = math.nan
    for _ in range(repeats + 1):
        phases, check = run(X, y)
        runs.append(phases)
    report = {
        "runs": runs,
        "peak_mib": peak_mib(),
        "check": check if math.isfinite(check) else None,
        "notes": "numpy %s; %s" % (np.__version__, blas_kernel()),
    }
    print(json.dumps(report))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
