#include "core/number_text.h"

#include <cstdio>

namespace qobemu {

std::string number_text(double value, int significant_digits) {
    char text[64];  // "%.17g" of any double takes at most 24 characters
    std::snprintf(text, sizeof text, "%.*g", significant_digits, value);
    return text;
}

}  // namespace qobemu
