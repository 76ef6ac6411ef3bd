"""The main job of getput_bench.sh done in numpy, as the peer it is measured
against: for each of 100 series, a constant hourly series of 36000 values
(times as double days from the base day, values, flags), written to a file of
its own with tofile, then read back with fromfile, its times formed again and
its missing values flagged; one line of output per series written and read.

    python3 getput_numpy.py DIRECTORY
"""
import sys

import numpy as np

COUNT = 36000
SERIES = 100
MISSING = np.float32(-901.0)
# 24:00 of 01JAN2000, as minutes after the base day's midnight (base day:
# the window's start day).
FIRST_MINUTE = 1440
STEP = 60


def grid_times():
    minutes = FIRST_MINUTE + STEP * np.arange(COUNT, dtype=np.int64)
    return minutes / 1440.0


def main():
    directory = sys.argv[1]
    out = sys.stdout
    for i in range(1, SERIES + 1):
        # COMPUTE S = GENTSR(1HOUR, 0M, i, N)
        times = grid_times()
        values = np.full(COUNT, i, dtype=np.float32)
        flags = np.zeros(COUNT, dtype=np.int32)
        # PUT
        path = f"{directory}/flow{i}.bin"
        values.tofile(path)
        out.write(f" WRITE {path} {COUNT}\n")
        # GET
        got = np.fromfile(path, dtype=np.float32)
        got_times = grid_times()
        got_flags = np.where(got == MISSING, 3, 0).astype(np.int32)
        out.write(f" READ {path} {got.size} {got_times[-1]:.4f} {int(got_flags.sum())}\n")
        del times, flags
    out.flush()


main()
