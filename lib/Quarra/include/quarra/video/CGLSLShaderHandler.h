#pragma once
#include "quarra/core/EngineString.h"

#include <cstdint>

namespace quarra {

class IShaderManager;

// The OpenGL ES driver's check, at start-up, that the context speaks GLSL ES.
class CGLSLShaderHandler {
public:
    // driverVersion is the OpenGL ES version as major * 100 + minor. Below 2.0 the answer is
    // false without asking OpenGL ES anything. Otherwise reads the shading language version
    // (stored here and in versionOut, when given, e.g. 100 for "1.00"), logs it with the
    // binary shader formats, and answers whether it is at least 1.00.
    bool init(uint32_t* versionOut, uint32_t driverVersion);
    // Nothing to prepare: every stage is compiled from source.
    bool initShaderManager(IShaderManager* manager);

    uint32_t getVersion() const { return Version; }

    // The version number of a GL_SHADING_LANGUAGE_VERSION text: the number that starts one
    // character before the first "." (when that is not the first character) and ends at the
    // next blank, as trunc(v) * 100 + ceil(fraction * 10) in single precision. textOut, when
    // given, receives the text the number was read from.
    static int32_t parseVersion(const char* text, EngineString* textOut = nullptr);

private:
    uint32_t Version = 0;
};

} // namespace quarra
