/*
 * Finds out which GLSL ES version the driver offers and logs it together with the shader binary
 * formats. init reads the version string from GL, parseVersion cuts the number out and turns it
 * into an integer such as 300, and a result below 100 makes init fail. A GL context must be
 * current when init runs.
 */
#include "quarra/video/CGLSLShaderHandler.h"

#include "quarra/core/Log.h"

#include "GLSLPlatform.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace quarra {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// A decimal number: optional "-", digits, optional "." and digits, optional "e" with optional
// "-" and digits. Reading stops at the first character that does not fit; no digits give 0.
float parseDecimal(const char* p) {
    bool negative = false;
    if (*p == '-') {
        negative = true;
        ++p;
    }
    double value = 0;
    while (isDigit(*p)) value = value * 10 + (*p++ - '0');
    if (*p == '.') {
        ++p;
        double scale = 0.1;
        while (isDigit(*p)) {
            value += (*p++ - '0') * scale;
            scale *= 0.1;
        }
    }
    if (*p == 'e' || *p == 'E') {
        ++p;
        bool negativeExponent = false;
        if (*p == '-') {
            negativeExponent = true;
            ++p;
        }
        int exponent = 0;
        while (isDigit(*p)) {
            // Further digits are consumed but ignored once the exponent has three, so it cannot
            // pass 999 or overflow the int.
            if (exponent < 100) exponent = exponent * 10 + (*p - '0');
            ++p;
        }
        value *= std::pow(10.0, negativeExponent ? -exponent : exponent);
    }
    return float(negative ? -value : value);
}

} // namespace

// Reads from the one character before the first dot up to the next blank, or to the end of the
// text. "OpenGL ES GLSL ES 3.00" gives "3.00", then 3 * 100 + 0 = 300. Without a usable dot the
// whole text is parsed, so null or plain words give 0.
int32_t CGLSLShaderHandler::parseVersion(const char* text, EngineString* textOut) {
    if (!text) text = "";
    const char* begin = text;
    const char* end = text + std::strlen(text);
    const char* dot = std::strchr(text, '.');
    if (dot && dot != text) {
        begin = dot - 1;
        const char* blank = std::strchr(dot, ' ');
        if (blank) end = blank;
    }
    EngineString number(begin, size_t(end - begin));
    if (textOut) *textOut = number;
    const float v = parseDecimal(number.c_str());
    const float fraction = v - std::floor(v);
    const float version = std::trunc(v) * 100.0f + std::ceil(fraction * 10.0f);
    // Converting a float outside the int32_t range is undefined. The test is written in the
    // negative so that NaN, for which both comparisons are false, also ends as 0.
    if (!(version > -2147483648.0f && version < 2147483648.0f)) return 0;
    return int32_t(version);
}

bool CGLSLShaderHandler::init(uint32_t* versionOut, uint32_t driverVersion) {
    // Returns before anything is written: Version and versionOut keep their values.
    if (driverVersion < 200) return false;
    const char* text = reinterpret_cast<const char*>(glGetString(GL_SHADING_LANGUAGE_VERSION));
    EngineString versionText;
    const int32_t version = parseVersion(text, &versionText);
    // A negative number is as unusable as none.
    Version = version < 0 ? 0u : uint32_t(version);
    // Stored before the check below, so the caller sees the number even when init fails.
    if (versionOut) *versionOut = Version;
    if (version < 100) return false;

    printLogWithHint("    GLSL|ES version", versionText.c_str(), ELL_INFORMATION);
    GLint formatCount = 0;
    glGetIntegerv(GL_NUM_SHADER_BINARY_FORMATS, &formatCount);
    // Room enough for the longest int, "-2147483648", with its terminator: 12 characters.
    char number[16];
    std::snprintf(number, sizeof number, "%d", int(formatCount));
    printLogWithHint("    GLSL|ES number of binary shader format supported", number, ELL_INFORMATION);
    if (formatCount > 0) {
        // GL writes as many values as it has formats, so the buffer takes its size from the count
        // just read.
        std::vector<GLint> formats(size_t(formatCount), 0);
        glGetIntegerv(GL_SHADER_BINARY_FORMATS, formats.data());
        for (GLint format : formats) {
            std::snprintf(number, sizeof number, "%d", int(format));
            printLogWithHint("     - Shader binary format", number, ELL_INFORMATION);
        }
    }
    return true;
}

// There is nothing to set up, so success is reported whatever manager is passed.
bool CGLSLShaderHandler::initShaderManager(IShaderManager*) {
    return true;
}

} // namespace quarra
