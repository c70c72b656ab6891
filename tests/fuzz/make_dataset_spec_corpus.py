"""Writes the corpus of data set specs (tests/fuzz/corpus/dataset_spec/): a valid spec and
seeded mutations of it (keys dropped, values swapped for other JSON types, numbers pushed to
extremes, texts cut), replayed by tests/dataset/test_spec_corpus.py.

    python tests/fuzz/make_dataset_spec_corpus.py
"""

import copy
import json
import os
import random
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "dataset"))
sys.path.insert(0, os.path.join(HERE, ".."))

import specs  # noqa: E402

FOLDER = os.path.join(HERE, "corpus", "dataset_spec")
ODD = [None, True, -1, 0, 1e308, -1e308, 2**70, "", "x" * 300, [], [1], [1, 2, 3], {},
       {"a": 1}, [[0, 1], [1, 0]], "bracket.stl", "../../etc/passwd"]


def places(value, path=()):
    yield path
    if isinstance(value, dict):
        for key, item in value.items():
            yield from places(item, path + (key,))
    elif isinstance(value, list):
        for i, item in enumerate(value):
            yield from places(item, path + (i,))


def mutated(rng, base):
    value = copy.deepcopy(base)
    for _ in range(rng.randint(1, 3)):
        path = rng.choice([p for p in places(value) if p])
        parent = value
        for key in path[:-1]:
            parent = parent[key]
        if rng.random() < 0.3 and isinstance(parent, dict):
            del parent[path[-1]]
        else:
            parent[path[-1]] = copy.deepcopy(rng.choice(ODD))
        if not isinstance(value, dict):
            break
    return value


def main():
    os.makedirs(FOLDER, exist_ok=True)
    rng = random.Random(21)
    base = specs.spec()
    texts = [json.dumps(base), "{", "[]", "null", json.dumps({"device": {"model": "X1"}})]
    texts += [json.dumps(mutated(rng, base)) for _ in range(60)]
    for i, text in enumerate(texts):
        with open(os.path.join(FOLDER, f"spec-{i:03d}.json"), "w") as out:
            out.write(text)


if __name__ == "__main__":
    main()
