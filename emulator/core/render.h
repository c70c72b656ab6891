// Rendering of SDK call arguments for the journal.
#pragma once

#include <cstdint>
#include <string>

#include "QOB/QOB.h"

namespace qobemu {

std::string quote_c_string(const char* text);
std::string render_handle(const QOB::HandleValue& value);

// Builds the argument list of one journal line: "(a, b, c)".
class Args {
public:
    Args& integer(long long value);
    Args& flag(bool value);
    Args& real(float value);
    Args& real(double value);
    Args& pointer(const void* value);  // any pointer, array or list: null or ptr
    Args& text(const char* value);     // a C string: null or quoted
    Args& size(const QOB::Size& value);
    Args& roi(const QOB::ROI& value);
    Args& handle(const QOB::HandleValue& value);
    Args& record(const char* sdk_type_name);
    Args& out();  // a pure out-parameter passed by reference

    const std::string& str() const { return text_; }

private:
    Args& add(const std::string& item);
    std::string text_;
};

}  // namespace qobemu
