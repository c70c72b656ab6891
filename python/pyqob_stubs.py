"""Writes PyQOB.pyi, the type stub of the built module, with pybind11-stubgen.

    python pyqob_stubs.py MODULE_DIR OUTPUT_DIR

MODULE_DIR holds the freshly built PyQOB with the libQOB.so.1 it loads from beside itself. The
stub is generated from the module's own signature texts, never written by hand, so every bound
item is covered as soon as it is registered. Three things need more than the generator's options,
and are handled here inside the generator rather than by editing its output:

- A type registered after a function shows in that function's signature text under its C++ name
  (``QOB::Image``, ``QOB::X1::CaptureOptions``, ``pyqob::NormalData``). The module names its
  classes after the C++ types by one rule (nested types joined with ``_``, a holder's ``Enum``
  appended to the holder's name), so such a name is typed as the module's class of that name.
- The enumeration member ``None``, and the module attribute that its export sets, cannot be
  named in a stub (``None`` is a keyword); they are left out.
- The generator writes an ``__all__`` that the module does not have; the stub states the module
  as it is (a star import takes every public name either way).

Whatever else the generator cannot express fails the run, rather than weaken the stub.
"""

import importlib
import keyword
import logging
import os
import re
import sys

from pybind11_stubgen import CLIArgs, Printer, Writer, arg_parser, run, stub_parser_from_args
from pybind11_stubgen.parser.interface import IParser

MODULE = "PyQOB"

OPTIONS = [
    # Object defaults print as "<PyQOB.ROI object at 0x...>": a stub shows them as "...".
    "--ignore-invalid-expressions", r"<[\w.]+ object at 0x[0-9a-fA-F]+>$",
    # Enumeration defaults print as "<CameraID.CameraID_0: 1>"; every enumeration is the module's.
    "--enum-class-locations", rf".+:{MODULE}",
    # numpy.ndarray[numpy.float64] as numpy.ndarray[typing.Any, numpy.dtype[numpy.float64]], the
    # form NumPy's own annotations take.
    "--numpy-array-use-type-var",
    "--exit-code",
]

CPP_NAME = re.compile(r"\s*[A-Za-z_]\w*(?:::[A-Za-z_]\w*)+\s*$")


def python_name(cpp_name):
    """The module's name for a C++ type: QOB::X1::CaptureOptions -> X1_CaptureOptions,
    QOB::ImageType::Enum -> ImageTypeEnum (the namespace dropped)."""
    parts = cpp_name.strip().split("::")[1:]
    if len(parts) > 1 and parts[-1] == "Enum":
        parts = [*parts[:-2], parts[-2] + "Enum"]
    return "_".join(parts)


class CppTypeNames(IParser):
    def parse_annotation_str(self, annotation_str):
        if CPP_NAME.match(annotation_str):
            name = python_name(annotation_str)
            if isinstance(getattr(sys.modules[MODULE], name, None), type):
                return super().parse_annotation_str(f"{MODULE}.{name}")
        return super().parse_annotation_str(annotation_str)


def left_out(path):
    """Whether a member cannot be declared, as a keyword cannot."""
    if keyword.iskeyword(path[-1]):
        logging.getLogger(__name__).info("left out %s: a keyword", path)
        return True
    return False


class LeaveOutKeywords(IParser):
    def handle_module_member(self, path, module, obj):
        return None if left_out(path) else super().handle_module_member(path, module, obj)

    def handle_class_member(self, path, class_, obj):
        return None if left_out(path) else super().handle_class_member(path, class_, obj)


class NoAllList(IParser):
    def handle_module(self, path, module):
        result = super().handle_module(path, module)
        if result is not None and not hasattr(module, "__all__"):
            result.attributes = [a for a in result.attributes if a.name != "__all__"]
        return result


def main(module_dir, output_dir):
    logging.basicConfig(level=logging.INFO, format="%(name)s - [%(levelname)7s] %(message)s")
    sys.path.insert(0, os.path.abspath(module_dir))
    built = os.path.dirname(os.path.realpath(importlib.import_module(MODULE).__file__))
    if built != os.path.realpath(module_dir):
        sys.exit(f"{MODULE} was imported from {built}, not from {module_dir}")
    args = arg_parser().parse_args([*OPTIONS, "-o", output_dir, MODULE], namespace=CLIArgs())
    parser = stub_parser_from_args(args)
    # The generator composes its parser class from its mixins and configures the instance from
    # the options in one function; ours go in front of its mixins on that same instance.
    mixins = (CppTypeNames, LeaveOutKeywords, NoAllList)
    parser.__class__ = type("Parser", (*mixins, type(parser)), {})
    run(parser, Printer(invalid_expr_as_ellipses=True), [MODULE], output_dir, root_suffix=None,
        dry_run=False, writer=Writer(stub_ext="pyi"))


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__.split("\n\n")[1])
    main(*sys.argv[1:])
