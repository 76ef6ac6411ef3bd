"""The values of getput_bench.sh's main job written and read back in numpy
and nothing else, the lean peer the program is measured against: for each of
100 series, 36000 single-precision values all equal to the series' number
(what GENTSR(1HOUR, 0M, i, N) gives), made with np.full, written to a file of
its own with tofile and read back with fromfile. No times, flags or output.
It is a floor rather than the same job: the program also reads its input,
keeps times and flags, and writes a listing. Each read-back is compared with
what was written, so no run is faster by skipping a write or a read.

    python3 getput_numpy_lean.py DIRECTORY
"""
import sys

import numpy as np

COUNT = 36000
SERIES = 100


def main():
    directory = sys.argv[1]
    for i in range(1, SERIES + 1):
        values = np.full(COUNT, i, dtype=np.float32)
        path = f"{directory}/flow{i}.bin"
        values.tofile(path)
        got = np.fromfile(path, dtype=np.float32)
        if not np.array_equal(got, values):
            sys.exit(f"{path}: read back {got.size} values unlike the {COUNT} written")


main()
