import json
import os
import sys

import pytest

# Worker processes import the fake sample maker by name: spawned workers inherit sys.path.
HERE = os.path.dirname(os.path.abspath(__file__))
if HERE not in sys.path:
    sys.path.insert(0, HERE)

import fake_batch  # noqa: E402
from qob_dataset import layout  # noqa: E402


@pytest.fixture
def spec(tmp_path, monkeypatch):
    """A spec file for the fake sample maker, whose preparation stands in for the real one."""
    monkeypatch.setattr(layout, "prepare", fake_batch.prepare)
    path = tmp_path / "spec.json"
    path.write_text(json.dumps({"parts": ["bracket"]}))
    return str(path)
