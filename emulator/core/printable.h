// Text from outside (file contents, names, JSON keys) made safe to quote in a message.
#pragma once

#include <string>

namespace qobemu {

// The text with control characters and bytes that are not UTF-8 written as \xNN, so that an
// error message quoting input stays readable and decodes as UTF-8 in every caller.
std::string printable(const std::string& text);

}  // namespace qobemu
