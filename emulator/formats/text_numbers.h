// Numbers in the text of mesh files (ASCII STL and PLY, OBJ), read the same in every locale.
#pragma once

#include <string_view>

namespace qobemu {

// A decimal number as C prints it ("1", "-2.5e-3", "+7", ".5", "nan", "inf"): false when word is
// not one whole number. A magnitude beyond double's range reads as infinite, one below it as zero.
bool parse_real(std::string_view word, double* value);

// A decimal integer ("12", "-3", "+4"): false when word is not one, or does not fit.
bool parse_integer(std::string_view word, long long* value);

}  // namespace qobemu
