"""The docs site: Markdown pages (MyST) in the furo theme, and an API page generated from the
built module (_ext/pyqob_api.py). `make docs` builds it with warnings as errors."""

import os
import sys
from importlib import metadata

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "_ext"))

project = "PyQOB"
author = "The PyQOB developers"
copyright = "2026, The PyQOB developers"
release = version = metadata.version("PyQOB")

extensions = ["myst_parser", "sphinx.ext.autodoc", "pyqob_api"]
source_suffix = {".md": "markdown", ".rst": "restructuredtext"}
exclude_patterns = ["_build", "requirements.txt"]
myst_enable_extensions = ["colon_fence", "deflist"]
myst_heading_anchors = 3

html_theme = "furo"
html_title = "PyQOB"
html_static_path = []
html_show_sourcelink = False

# The emulator's control API is documented from its own docstrings, in the order of its file.
autodoc_member_order = "bysource"
autodoc_typehints = "signature"
