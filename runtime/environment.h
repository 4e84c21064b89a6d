// The process's environment as the program reads it: a variable counts only when it is set to
// something, since an empty value is how a shell or a test clears one without unsetting it.
#pragma once

#include <cstdlib>

inline bool VariableSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}
