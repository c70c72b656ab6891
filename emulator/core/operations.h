// Every SDK operation by its journal name, with the kind of value it returns.
#pragma once

#include <string>

namespace qobemu {

enum class ResultKind {
    None,     // no injectable result (void, or a handle or record by value)
    Boolean,  // bool
    Integer,  // an integer code or count
    Text,     // a C string, which result=null replaces by a null pointer
};

// False for a name that is no SDK operation.
bool find_operation(const std::string& name, ResultKind* kind);

}  // namespace qobemu
