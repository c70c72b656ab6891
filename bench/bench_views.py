"""Zero-copy views: what numpy.asarray of a point map costs, against its size and against a copy.

    python bench/bench_views.py

Goals: asarray of a 4096 x 3072 map costs about what it costs for 640 x 480 (ratio below 1.5),
and at least 1000 times less than numpy.array (a copy) of the large map.
"""

import timeit

import numpy as np

import PyQOB
from PyQOB import PointMapTypeEnum, Size


def best_per_call(statement, number, repeat=7):
    return min(timeit.repeat(statement, number=number, repeat=repeat)) / number


def main():
    small = PyQOB.PointMapCreate(PointMapTypeEnum.PointsOnly, Size(640, 480))
    large = PyQOB.PointMapCreate(PointMapTypeEnum.PointsOnly, Size(4096, 3072))
    np.asarray(large)[...] = 1.0  # touch every page so the copy below measures copying

    view_small = best_per_call(lambda: np.asarray(small), 20000)
    view_large = best_per_call(lambda: np.asarray(large), 20000)
    copy_large = best_per_call(lambda: np.array(large), 3, repeat=5)

    print(f"numpy.asarray  640 x 480  : {view_small * 1e6:8.2f} us")
    print(f"numpy.asarray 4096 x 3072 : {view_large * 1e6:8.2f} us")
    print(f"numpy.array   4096 x 3072 : {copy_large * 1e3:8.2f} ms (a copy of {np.asarray(large).nbytes / 2**20:.0f} MiB)")
    print(f"view large / view small   : {view_large / view_small:8.2f}   (goal < 1.5)")
    print(f"copy large / view large   : {copy_large / view_large:8.0f}   (goal >= 1000)")

    PyQOB.PointMapDestroy(small)
    PyQOB.PointMapDestroy(large)


if __name__ == "__main__":
    main()
