// GetVersion, GetLastError, GetLastErrorMessage.
#include <stdexcept>
#include <string>

#include "common/binding.h"
#include "common/registration.h"
#include "QOB/QOB.h"

namespace pyqob {

void registerGetVersion(py::module_& m) {
    // A null text becomes None; the text is decoded as strict UTF-8 once the GIL is back.
    m.def(
        "GetVersion", [] { return QOB::GetVersion(); }, release_gil());
}

void registerGetLastError(py::module_& m) {
    m.def(
        "GetLastError", [] { return QOB::GetLastError(); }, release_gil());
}

void registerGetLastErrorMessage(py::module_& m) {
    // The message is copied while the GIL is released; a null message is an error.
    m.def(
        "GetLastErrorMessage",
        []() -> std::string {
            const char* text = QOB::GetLastErrorMessage();
            if (text == nullptr) {
                throw std::runtime_error("GetLastErrorMessage: the SDK returned no message");
            }
            return text;
        },
        release_gil());
}

}  // namespace pyqob
