// Conventions shared by every bound function.
#pragma once

#include <utility>

#include <pybind11/pybind11.h>

namespace pyqob {

namespace py = pybind11;

// Bound functions release the GIL around their body; arguments are converted before and
// results built after, with the GIL held.
using release_gil = py::call_guard<py::gil_scoped_release>;

// A member function as a method whose self is taken by reference. Bound directly, pybind11 takes
// self by pointer and lets None through as a null one (Class.Method(None) would then run on no
// object); a reference refuses None with the usual TypeError before anything runs.
template <class R, class C, class... A>
auto method(R (C::*f)(A...)) {
    return [f](C& self, A... args) -> R { return (self.*f)(std::forward<A>(args)...); };
}

template <class R, class C, class... A>
auto method(R (C::*f)(A...) const) {
    return [f](const C& self, A... args) -> R { return (self.*f)(std::forward<A>(args)...); };
}

}  // namespace pyqob
