// DOS file names match in any case: the one rule behind the show's file lookup, the data-folder
// search, --check, the output guards and the forge's preview, and the match of part names on
// the command line. Only the ASCII letters fold; every other byte (code-page characters above
// 127 included) must be the same.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// `c` in lower case when it is an ASCII capital, else as it is.
constexpr char dosNameLower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// True when `a` and `b` name the same DOS file.
constexpr bool sameDosName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (dosNameLower(a[i]) != dosNameLower(b[i]))
            return false;
    }
    return true;
}

// The form every spelling of a DOS name shares (its lower case), for lists and look-ups:
// sameDosName(a, b) exactly when dosNameKey(a) == dosNameKey(b).
inline std::string dosNameKey(std::string_view name) {
    std::string key(name);
    for (char& c : key)
        c = dosNameLower(c);
    return key;
}
