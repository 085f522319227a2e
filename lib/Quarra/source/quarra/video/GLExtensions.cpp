/*
 * Turns the extension string of a GL driver into a set of bits and reads its version text. A
 * name's bit is its position in the included list; loadGLExtensions splits the string, looks up
 * each word through findGLExtension and sets the bit it finds. Lookups share an index sorted by
 * name, built on first use.
 */
#include "quarra/video/GLExtensions.h"

#include "quarra/core/Log.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

namespace quarra {

namespace {

const char* const kNames[] = {
#include "GLExtensionNames.inc"
};
constexpr uint32_t kNameCount = uint32_t(sizeof kNames / sizeof kNames[0]);

// Bits sorted by name, for lookups.
const std::vector<uint32_t>& sortedBits() {
    // Sorts bit numbers, not the names themselves, so each name keeps its bit. The static is
    // initialised once, even with several threads.
    static const std::vector<uint32_t> bits = [] {
        std::vector<uint32_t> v(kNameCount);
        for (uint32_t i = 0; i < kNameCount; ++i) v[i] = i;
        std::sort(v.begin(), v.end(),
                  [](uint32_t a, uint32_t b) { return std::strcmp(kNames[a], kNames[b]) < 0; });
        return v;
    }();
    return bits;
}

} // namespace

uint32_t getGLExtensionCount() {
    return kNameCount;
}

const char* getGLExtensionName(uint32_t bit) {
    return bit < kNameCount ? kNames[bit] : nullptr;
}

// Binary search for a name that need not end in a null. Returns its bit, or -1 for a null or
// unrecognised name.
int32_t findGLExtension(const char* name, size_t length) {
    if (!name) return -1;
    const std::string_view key(name, length);
    const std::vector<uint32_t>& bits = sortedBits();
    auto it = std::lower_bound(bits.begin(), bits.end(), key,
                               [](uint32_t bit, std::string_view k) { return std::string_view(kNames[bit]) < k; });
    // lower_bound gives the first name not less than the key, so equality must still be checked.
    return it != bits.end() && key == kNames[*it] ? int32_t(*it) : -1;
}

int32_t findGLExtension(const char* name) {
    return name ? findGLExtension(name, std::strlen(name)) : -1;
}

CGLExtensionSet::CGLExtensionSet() : Count(kNameCount) {
    static_assert(kWords * 32 >= kNameCount, "the extension set has a bit for every recognised name");
}

// Bits out of range are ignored. Bit 37 lives in word 37 >> 5 = 1 at position 37 & 31 = 5.
void CGLExtensionSet::set(uint32_t bit, bool on) {
    if (bit >= Count) return;
    if (on)
        Bits[bit >> 5] |= 1u << (bit & 31);
    else
        Bits[bit >> 5] &= ~(1u << (bit & 31));
}

bool CGLExtensionSet::hasExtension(const char* name) const {
    const int32_t bit = findGLExtension(name);
    return bit >= 0 && has(uint32_t(bit));
}

// False means the name is not recognised and the set is unchanged.
bool CGLExtensionSet::setExtension(const char* name, bool on) {
    const int32_t bit = findGLExtension(name);
    if (bit < 0) return false;
    set(uint32_t(bit), on);
    return true;
}

void CGLExtensionSet::clear() {
    std::fill(std::begin(Bits), std::end(Bits), 0u);
}

uint32_t CGLExtensionSet::countSet() const {
    uint32_t n = 0;
    for (uint32_t word : Bits) n += uint32_t(__builtin_popcount(word));
    return n;
}

// Reads the first number in the text as major * 100 + minor: "OpenGL ES 2.0" gives 200, "4.10"
// gives 410, "3" gives 300. Null or a text without digits gives 0.
uint32_t parseGLVersion(const char* version) {
    if (!version) return 0;
    const char* p = version;
    while (*p && !(*p >= '0' && *p <= '9')) ++p;
    if (!*p) return 0;
    uint32_t major = 0;
    while (*p >= '0' && *p <= '9') major = major * 10 + uint32_t(*p++ - '0');
    uint32_t minor = 0;
    if (*p == '.' && p[1] >= '0' && p[1] <= '9') {
        ++p;
        while (*p >= '0' && *p <= '9') minor = minor * 10 + uint32_t(*p++ - '0');
    }
    return major * 100 + minor;
}

EngineString makeGLDriverName(const char* version) {
    if (!version) version = "";
    if (std::strstr(version, "OpenGL ")) return EngineString(version);
    EngineString name("OpenGL ");
    name += version;
    return name;
}

// Adds to the set without clearing it, so bits set earlier remain.
void loadGLExtensions(const char* extensions, CGLExtensionSet& out) {
    printLog("Available OpenGL extensions:", ELL_INFORMATION);
    if (!extensions) extensions = "";
    const char* p = extensions;
    while (*p) {
        const char* end = std::strchr(p, ' ');
        const size_t length = end ? size_t(end - p) : std::strlen(p);
        // Doubled or trailing spaces give empty words, which are skipped.
        if (length > 0) {
            const EngineString name(p, length);
            printLogf(ELL_INFORMATION, "\t%s", name.c_str());
            const int32_t bit = findGLExtension(p, length);
            if (bit >= 0) out.set(uint32_t(bit));
        }
        if (!end) break;
        p = end + 1;
    }
    // The IMG name is replaced by the APPLE one, so later checks need to ask only for the latter.
    if (out.hasExtension("GL_IMG_texture_format_BGRA8888")) {
        out.setExtension("GL_IMG_texture_format_BGRA8888", false);
        out.setExtension("GL_APPLE_texture_format_BGRA8888", true);
    }
}

} // namespace quarra
