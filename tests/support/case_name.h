// A table case's name made from the text it feeds in, for a suite's name generator: letters
// and digits stand as they are and every other byte is "_" and its two hexadecimal digits,
// so different texts get different names that `ctest -R` can select ("$1F" is "_241F");
// the empty text is "_".
#pragma once

#include <string>
#include <string_view>

inline std::string CaseName(std::string_view text) {
    if (text.empty()) return "_";
    std::string name;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
            (byte >= 'a' && byte <= 'z')) {
            name += c;
        } else {
            name += '_';
            name += "0123456789ABCDEF"[byte >> 4];
            name += "0123456789ABCDEF"[byte & 15];
        }
    }
    return name;
}
