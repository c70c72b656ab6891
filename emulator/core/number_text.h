// Numbers in the text the emulator writes for people and for its journal: printf's "%g" with as
// many significant digits as the reader needs. Messages use six, which rounds a float's
// representation error away (0.2f reads "0.2"); the journal uses enough to give the value back
// exactly (9 for a float, 17 for a double).
#pragma once

#include <string>

namespace qobemu {

std::string number_text(double value, int significant_digits = 6);

}  // namespace qobemu
