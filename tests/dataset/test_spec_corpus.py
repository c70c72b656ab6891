"""The spec reader against a corpus of malformed specs (tests/fuzz/make_dataset_spec_corpus.py):
every one is read or refused with SpecError and its reason, never another exception."""

import glob
import os
import shutil

import pytest

import specs
from qob_dataset.spec import SpecError, load_spec

CORPUS = sorted(glob.glob(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fuzz",
                                       "corpus", "dataset_spec", "*.json")))


def test_the_corpus_is_there():
    assert len(CORPUS) > 50


@pytest.mark.parametrize("path", CORPUS, ids=os.path.basename)
def test_a_spec_is_read_or_refused_with_its_reason(tmp_path, path):
    specs.write_spec(str(tmp_path))  # the mesh a spec may name
    copy = shutil.copy(path, tmp_path / "spec.json")
    try:
        load_spec(str(copy))
    except SpecError as refused:
        assert str(refused)
