// DeviceInfo: a read-only view of the SDK's 292-byte device information record.
#include <cstring>

#include "common/binding.h"
#include "common/registration.h"
#include "QOB/QOB.h"

namespace pyqob {
namespace {

// A text field ends at its first NUL or, without one, at the field's end: never beyond it.
template <std::size_t N>
py::str field_text(const char (&field)[N]) {
    return py::str(field, strnlen(field, N));  // strict UTF-8: bad bytes raise UnicodeDecodeError
}

// A read-only text property; made as a method so that its signature names "self".
template <std::size_t N>
void text_property(py::class_<QOB::DeviceInfo>& cls, const char* name,
                   char (QOB::DeviceInfo::*field)[N]) {
    auto get = [field](const QOB::DeviceInfo& info) { return field_text(info.*field); };
    cls.def_property_readonly(name, py::cpp_function(get, py::is_method(cls)));
}

}  // namespace

void registerDeviceInfo(py::module_& m) {
    // No constructor: records come only from Device.GetDeviceInfo. Properties keep the GIL;
    // the enumeration ones refer into the record.
    using I = QOB::DeviceInfo;
    py::class_<I> cls(m, "DeviceInfo");
    text_property(cls, "name", &I::name);
    text_property(cls, "sn", &I::sn);
    text_property(cls, "factroydate", &I::factroydate);
    text_property(cls, "port", &I::port);
    cls.def_readonly("type", &I::type)
        .def_readonly("cameraid", &I::cameraid)
        .def_readonly("boardmodel", &I::boardmodel)
        .def_readonly("support_x2", &I::support_x2)
        .def_readonly("support_color", &I::support_color)
        .def_readonly("workingdist_near_mm", &I::workingdist_near_mm)
        .def_readonly("workingdist_far_mm", &I::workingdist_far_mm)
        .def_readonly("support_x1", &I::support_x1)
        .def_readonly("support_capture_mode", &I::support_capture_mode)
        .def_readonly("support_protective_cover", &I::support_protective_cover);
}

}  // namespace pyqob
