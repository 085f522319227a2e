#pragma once
// The extensions the GL driver recognises, one fixed bit each, and the start-up parsing of the
// GL strings: the version number, the extension list and the driver's name.
#include "quarra/core/EngineString.h"
#include "quarra/video/CGLPixelFormatTable.h"

#include <cstddef>
#include <cstdint>

namespace quarra {

// Recognised extension names, in bit order.
uint32_t getGLExtensionCount();
const char* getGLExtensionName(uint32_t bit);
// The bit of a name (length bytes, not necessarily terminated), or -1 when it is not recognised.
int32_t findGLExtension(const char* name, size_t length);
int32_t findGLExtension(const char* name);

// One bit per recognised extension.
class CGLExtensionSet : public IGLExtensionQuery {
public:
    CGLExtensionSet();

    bool has(uint32_t bit) const { return bit < Count && (Bits[bit >> 5] >> (bit & 31) & 1u); }
    void set(uint32_t bit, bool on = true);
    // False for a name that is not recognised.
    bool hasExtension(const char* name) const override;
    bool setExtension(const char* name, bool on = true);
    void clear();
    uint32_t countSet() const;

private:
    static constexpr uint32_t kWords = 32;
    uint32_t Count;
    uint32_t Bits[kWords] = {};
};

// GL_VERSION as major x 100 + minor, read from the first decimal digit on ("2.0 build 7" and
// "OpenGL ES 3.2 Mesa" alike); a missing minor counts as 0, a text without digits (or null)
// gives 0.
uint32_t parseGLVersion(const char* version);

// The driver name for a GL_VERSION text: the text itself when it already holds "OpenGL ",
// else the text with "OpenGL " in front.
EngineString makeGLDriverName(const char* version);

// Logs the list and sets the bit of every recognised name in it. Names are separated by
// spaces; the last one counts whether or not a space follows it. Afterwards a reported
// GL_IMG_texture_format_BGRA8888 is recorded as GL_APPLE_texture_format_BGRA8888, whose rules
// the pixel-format table has.
void loadGLExtensions(const char* extensions, CGLExtensionSet& out);

} // namespace quarra
