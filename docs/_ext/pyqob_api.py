"""The `pyqob-api` directive: every item the built PyQOB module registers, in the order it registers
them, with the signature texts pybind11 writes at the head of each docstring.

Nothing here is written by hand: the module is imported and walked. Its namespace keeps the order in
which the registration body added the names; a class keeps the order of its methods and properties
the same way. An enumeration lists its values with their numbers, and which of them the module also
exports under its own name (an exported name that a later enumeration reuses belongs to that one).
"""

import importlib
import re

from docutils import nodes
from docutils.statemachine import StringList
from sphinx.util.docutils import SphinxDirective

# Names pybind11 gives every bound class that say nothing about the API.
INTERNAL = {"__doc__", "__module__", "__dict__", "__weakref__", "_pybind11_conduit_v1_"}
NUMBERED = re.compile(r"^\d+\. ", re.MULTILINE)


def public_items(module):
    """(name, object) of every name the module registered, in registration order."""
    return [(name, item) for name, item in vars(module).items() if not name.startswith("__")]


def is_enum(item):
    return isinstance(item, type) and "__members__" in dir(item) and hasattr(item, "__entries")


def signatures(doc, name):
    """The signature texts at the head of a pybind11 docstring: one per overload, each without the
    leading name, and the text that follows them."""
    lines = (doc or "").strip("\n").split("\n")
    if len(lines) > 1 and lines[1] == "Overloaded function.":
        parts = [part.strip() for part in NUMBERED.split("\n".join(lines[2:]))[1:]]
        found = []
        for part in parts:
            head, _, text = part.partition("\n")
            found.append((head[len(name):] if head.startswith(name + "(") else head, text.strip()))
        return found
    head, text = lines[0], "\n".join(lines[1:]).strip()
    if head.startswith(name + "("):
        return [(head[len(name):], text)]
    return [("(...)", "\n".join(lines).strip())]


def body(text, indent):
    return [indent + line if line else "" for line in text.split("\n")] if text else []


def function_lines(kind, name, doc, indent=""):
    """One entry, with every overload's signature on a line of its own and their texts below."""
    found = signatures(doc, name)
    heads = [f"{name}{signature}" for signature, _ in found]
    lines = [f"{indent}.. py:{kind}:: {heads[0]}"]
    lines += [f"{indent}   {' ' * len(kind)}    {head}" for head in heads[1:]]
    lines.append("")
    for _, text in found:
        lines += body(text, indent + "   ") + ([""] if text else [])
    return lines


def property_lines(name, item, indent):
    getter = signatures(item.fget.__doc__ if item.fget else "", "")[0][0]
    access = "Read and write." if item.fset is not None else "Read only."
    return [f"{indent}.. py:property:: {name}", f"{indent}   :type: {getter.split(' -> ')[-1]}",
            "", f"{indent}   {access}", ""]


def class_lines(name, cls):
    lines = [f".. py:class:: {name}", ""]
    for member, item in vars(cls).items():
        if member in INTERNAL:
            continue
        if isinstance(item, property):
            lines += property_lines(member, item, "   ")
        elif isinstance(item, staticmethod):
            lines += function_lines("staticmethod", member, item.__func__.__doc__, "   ")
        elif member == "__init__" and "wrapper_descriptor" in type(item).__name__:
            lines += ["   Not made by the caller: the SDK hands these out.", ""]
        else:
            lines += function_lines("method", member, item.__doc__, "   ")
    return lines


def enum_lines(name, cls, module):
    """The enumeration with a table of its values. They are not objects of the index: a value
    named None would capture every "-> None" of the page's signatures."""
    lines = [f".. py:class:: {name}", "", "   An enumeration.", "",
             "   .. list-table::", "      :header-rows: 1", "",
             "      * - Value", "        - Number", "        - Exported to the module as"]
    for member, (value, _) in cls.__entries.items():
        exported = getattr(module, member, None) is getattr(cls, member)
        lines += [f"      * - ``{name}.{member}``", f"        - {int(value)}",
                  f"        - ``{module.__name__}.{member}``" if exported else "        -"]
    return lines + [""]


def api_lines(module):
    """The reST of the whole reference."""
    lines = [f".. py:module:: {module.__name__}", ""]
    for name, item in public_items(module):
        if is_enum(item):
            lines += enum_lines(name, item, module)
        elif isinstance(item, type):
            lines += class_lines(name, item)
        elif callable(item):
            lines += function_lines("function", name, item.__doc__)
        # An enumeration's exported value is listed with its enumeration.
    return lines


class PyqobApi(SphinxDirective):
    required_arguments = 1

    def run(self):
        module = importlib.import_module(self.arguments[0])
        container = nodes.container()
        self.state.nested_parse(StringList(api_lines(module), source=f"<{module.__name__}>"),
                                self.content_offset, container)
        return container.children


def setup(app):
    app.add_directive("pyqob-api", PyqobApi)
    return {"parallel_read_safe": True, "parallel_write_safe": True}
