"""The built docs site: `make docs` builds it into $QOB_DOCS_DIR/html, then runs these tests.
A plain run of the suite has no site to look at and skips them."""

import os
from pathlib import Path

import pytest


@pytest.fixture(scope="session")
def site():
    """The folder of the built site (html/ and screenshots/ beside it)."""
    folder = os.environ.get("QOB_DOCS_DIR")
    if not folder:
        pytest.skip("the docs site is checked by `make docs`, which builds it first")
    html = Path(folder) / "html"
    assert (html / "index.html").is_file(), f"no site in {html}: run `make docs`"
    return Path(folder)
