/*
 * Turns the arguments of an SDK call into text for one journal line. Each typed method of Args
 * formats its value and hands it to add, which puts ", " between items and returns the same
 * object, so calls can be chained in argument order. The text holds no parentheses of its own;
 * str() returns only the joined items.
 */
#include "core/render.h"

#include <cstdio>

#include "core/number_text.h"

namespace qobemu {

std::string quote_c_string(const char* text) {
    if (text == nullptr) return "null";
    std::string out = "\"";
    // Read as unsigned: a signed char above 0x7f would be negative and print as more than two hex
    // digits. The two UTF-8 bytes of é come out as \xc3\xa9.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (*p == '"' || *p == '\\') {
            out += '\\';
            out += static_cast<char>(*p);
        } else if (*p < 0x20 || *p >= 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", *p);
            out += buf;
        } else {
            out += static_cast<char>(*p);
        }
    }
    return out + "\"";
}

std::string render_handle(const QOB::HandleValue& value) {
    return "#" + std::to_string(value.word[0]) + ":" + std::to_string(value.word[1]);
}

Args& Args::add(const std::string& item) {
    if (!text_.empty()) text_ += ", ";
    text_ += item;
    return *this;
}

Args& Args::integer(long long value) { return add(std::to_string(value)); }

Args& Args::flag(bool value) { return add(value ? "true" : "false"); }

// Enough digits to give the value back exactly.
Args& Args::real(float value) { return add(number_text(value, 9)); }

Args& Args::real(double value) { return add(number_text(value, 17)); }

// The address is left out because it would differ from run to run.
Args& Args::pointer(const void* value) { return add(value ? "ptr" : "null"); }

Args& Args::text(const char* value) { return add(quote_c_string(value)); }

Args& Args::size(const QOB::Size& value) {
    return add(std::to_string(value.width) + "x" + std::to_string(value.height));
}

Args& Args::roi(const QOB::ROI& value) {
    return add("ROI(" + std::to_string(value.x) + "," + std::to_string(value.y) + "," +
               std::to_string(value.width) + "," + std::to_string(value.height) + ")");
}

Args& Args::handle(const QOB::HandleValue& value) { return add(render_handle(value)); }

Args& Args::record(const char* sdk_type_name) { return add(sdk_type_name); }

Args& Args::out() { return add("out"); }

}  // namespace qobemu
