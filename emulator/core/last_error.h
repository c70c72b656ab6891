// The last error of the calling thread.
#pragma once

#include <string>

namespace qobemu {

void set_error(int code, std::string message);
void clear_error();
int error_code();
const char* error_message();

// Sets the error and returns false, for the common "fail with a reason" path.
bool fail(int code, std::string message);

}  // namespace qobemu
