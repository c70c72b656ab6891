"""Matching generated signature lines against the documented templates.

In a template, ``{%}`` is one parameter of any type, ``{T}`` a parameter of type ``T`` and a bare
``%`` a type name. Parameters are rendered ``name: type`` with an optional `` = default``.
"""

import re

PARAMETER = r"\w+: [\w.:]+(?: = [^,]+?)?"


def first_signature(function):
    return function.__doc__.strip().splitlines()[0]


def signature_matches(line, template):
    pattern = re.escape(template)
    pattern = pattern.replace(re.escape("{%}"), PARAMETER)
    pattern = re.sub(r"\\\{(.+?)\\\}", lambda m: r"\w+: " + m.group(1) + r"(?: = [^,]+?)?",
                     pattern)
    pattern = pattern.replace("%", r"[\w.:]+")
    return re.fullmatch(r"\w+" + pattern, line) is not None
