#pragma once
// Names of archive entries and of lookups, shared by the zip and PACK readers.
#include "quarra/core/EngineString.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace quarra::detail {

inline void lowerCase(EngineString& text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
}

struct SArchiveNames {
    EngineString fullName;
    EngineString key;
    EngineString path;
};

// The last "/" splits a stored name into path (up to and including it) and base name; a name
// without one, or whose only "/" is its first character, is all base name.
inline SArchiveNames deriveNames(const char* name, size_t length, bool ignoreCase, bool ignorePaths) {
    SArchiveNames n;
    n.fullName.assign(name, length);
    if (ignoreCase) lowerCase(n.fullName);
    size_t slash = n.fullName.rfind('/');
    if (slash == EngineString::npos || slash == 0) {
        n.key = n.fullName;
    } else {
        n.key = n.fullName.substr(slash + 1);
        n.path = n.fullName.substr(0, slash + 1);
    }
    if (!ignorePaths) n.key = n.fullName;
    return n;
}

// A requested name as the keys are compared: lower-cased when ignoring case; when ignoring
// paths, everything up to its last "/" or "\" goes unless that is the first character.
inline EngineString lookupName(const char* name, bool ignoreCase, bool ignorePaths) {
    EngineString n(name ? name : "");
    if (ignoreCase) lowerCase(n);
    if (ignorePaths) {
        size_t slash = n.find_last_of("/\\");
        if (slash != EngineString::npos && slash != 0) n.erase(0, slash + 1);
    }
    return n;
}

inline uint16_t readU16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}

inline uint32_t readU32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

} // namespace quarra::detail
