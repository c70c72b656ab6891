"""Labelled data sets of the user's own parts, heaped in a bin and captured by an emulated device,
written in the BOP format (the layout that 6-D pose estimation tools read).

    python -m qob_dataset generate SPEC.json OUT --count N [--workers K] [--ray ADDRESS]
    python -m qob_dataset check OUT

Each sample is made from (spec, seed, index) alone, so a set can be made in any order, by any
number of processes or machines, and an interrupted run started again makes only what is missing.
"""
