// File-name arguments. The SDK takes a file name as a C string, so a Python text holding a NUL
// would reach it cut short, and the SDK would open or write a file the caller never named. Such
// a name is refused with ValueError while the arguments are converted, before anything runs, as
// Python's own open() refuses it. Everything else converts as for a const char* parameter: str,
// bytes or bytearray, and None (in the conversion pass) as a null pointer; the signature text is
// `str` as before.
#pragma once

#include <string>
#include <utility>

#include <pybind11/pybind11.h>

namespace pyqob {

// The text lives in the argument's converter, which outlives the bound function's body.
struct FileName {
    const char* text = nullptr;
};

// A member function whose first parameter is a file name, bound like method(): self by
// reference, the file name refused when it holds a NUL.
template <class R, class C, class... A>
auto file_method(R (C::*f)(const char*, A...)) {
    return [f](C& self, FileName file, A... args) -> R {
        return (self.*f)(file.text, std::forward<A>(args)...);
    };
}

template <class R, class C, class... A>
auto file_method(R (C::*f)(const char*, A...) const) {
    return [f](const C& self, FileName file, A... args) -> R {
        return (self.*f)(file.text, std::forward<A>(args)...);
    };
}

}  // namespace pyqob

namespace pybind11 {
namespace detail {

template <>
class type_caster<pyqob::FileName> {
public:
    PYBIND11_TYPE_CASTER(pyqob::FileName, const_name(PYBIND11_STRING_NAME));

    bool load(handle src, bool convert) {
        if (src.is_none()) {
            // As for const char*: None only in the conversion pass, so other overloads go first.
            value.text = nullptr;
            return convert;
        }
        if (!text_.load(src, convert)) return false;
        const std::string& text = text_;
        if (text.find('\0') != std::string::npos) throw value_error("embedded null byte");
        value.text = text.c_str();
        return true;
    }

    // File names are arguments only.
    static handle cast(const pyqob::FileName&, return_value_policy, handle) = delete;

private:
    make_caster<std::string> text_;
};

}  // namespace detail
}  // namespace pybind11
