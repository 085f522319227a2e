/*
 * Owns one GL shader object from source text to compiled stage, and writes it to attributes and
 * reads it back. Source reaches GL through the first constructor or through deserializeAttributes;
 * compile then turns it into a usable stage and records success in Compiled. Neither the text nor
 * the stage kind is kept in a field here, so both are asked back from GL, and these methods need a
 * current GL context whenever an object exists.
 */
#include "quarra/video/CGLSLShaderCode.h"

#include "quarra/core/Log.h"
#include "quarra/io/CAttributes.h"
#include "quarra/video/EShaderProfile.h"

#include "GLSLPlatform.h"

#include <cstring>

namespace quarra {

namespace {

// The compiler's log of the shader object; empty when it has none.
EngineString readShaderLog(GLuint shader) {
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    EngineString log;
    // GL counts the terminating null in this length, so 1 stands for an empty log.
    if (length > 1) {
        log.resize(size_t(length));
        GLsizei written = 0;
        glGetShaderInfoLog(shader, length, &written, log.data());
        // Drops the terminator: a length of 12 with 11 characters written leaves 11. If the
        // written count is zero or not below the length, the first null in the buffer decides
        // instead.
        log.resize(written > 0 && written < length ? size_t(written) : std::strlen(log.c_str()));
    }
    return log;
}

bool isFragmentObject(GLuint shader) {
    GLint type = 0;
    glGetShaderiv(shader, GL_SHADER_TYPE, &type);
    return type == GL_FRAGMENT_SHADER;
}

GLuint createShaderObject(uint32_t profile) {
    return glCreateShader(profile == ESP_GLSL_ES_VERTEX ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
}

} // namespace

CGLSLShaderCode::CGLSLShaderCode(const char* name, const char* const* sources, uint32_t profile,
                                 IVideoDriver* driver, bool usesDiscard, bool compileNow)
    : IShaderCode(name), Driver(driver), UsesDiscard(usesDiscard) {
    ShaderObject = createShaderObject(profile);
    // The array ends at its first null pointer. Passing no lengths to glShaderSource means that
    // each string must be null-terminated too.
    GLsizei count = 0;
    if (sources)
        while (sources[count]) ++count;
    if (ShaderObject) glShaderSource(ShaderObject, count, sources, nullptr);
    if (compileNow) compile(nullptr);
}

// Makes no GL object; deserializeAttributes creates one once it has read the stage type.
CGLSLShaderCode::CGLSLShaderCode(IVideoDriver* driver) : IShaderCode(nullptr), Driver(driver) {}

CGLSLShaderCode::~CGLSLShaderCode() {
    if (ShaderObject) glDeleteShader(ShaderObject);
}

bool CGLSLShaderCode::isFragment() const {
    return ShaderObject && isFragmentObject(ShaderObject);
}

// Returns true only for the call that compiles the stage; once that has worked, further calls
// return false and leave GL alone. logOut is written on failure or when warnings were printed, and
// otherwise keeps its old content.
bool CGLSLShaderCode::compile(EngineString* logOut) {
    if (Compiled) return false;
    // Stays GL_FALSE when there is no shader object, which leads to the failure path with an empty
    // log.
    GLint status = GL_FALSE;
    if (ShaderObject) {
        glCompileShader(ShaderObject);
        glGetShaderiv(ShaderObject, GL_COMPILE_STATUS, &status);
    }
    if (status == GL_TRUE) {
        EngineString log = readShaderLog(ShaderObject);
        // Only the upper-case word counts: compilers that print every note as "warning" would
        // otherwise fill the log with lines nobody asked for.
        if (!log.empty() && log.find("WARNING") != EngineString::npos) {
            printLogf(ELL_WARNING, "compiling GLSL %s shader \"%s\": warnings:\n%s",
                      isFragmentObject(ShaderObject) ? "fargment" : "vertex", Name.c_str(), log.c_str());
            if (logOut) *logOut = log;
        }
        Compiled = true;
        return true;
    }
    EngineString log = ShaderObject ? readShaderLog(ShaderObject) : EngineString();
    const bool fragment = ShaderObject && isFragmentObject(ShaderObject);
    printLogf(ELL_ERROR, "compiling GLSL %s shader \"%s\": failed:\n%s", fragment ? "fragment" : "vertex",
              Name.c_str(), log.c_str());
    if (logOut) *logOut = log;
    return false;
}

void CGLSLShaderCode::serializeAttributes(CAttributes* attributes) const {
    if (!attributes) return;
    const bool fragment = isFragment();
    attributes->addEnum("Type", int32_t(fragment ? ESP_GLSL_ES_FRAGMENT : ESP_GLSL_ES_VERTEX), getShaderProfileNames(),
                        true);
    EngineString code;
    if (ShaderObject) {
        GLint length = 0;
        glGetShaderiv(ShaderObject, GL_SHADER_SOURCE_LENGTH, &length);
        // The length includes the terminator here as well. GL returns the strings it was given
        // joined into one, so defines passed ahead of the file text come back as part of the code.
        if (length > 1) {
            code.resize(size_t(length));
            GLsizei written = 0;
            glGetShaderSource(ShaderObject, length, &written, code.data());
            code.resize(written > 0 && written < length ? size_t(written) : std::strlen(code.c_str()));
        }
    }
    attributes->addString("Code", code.c_str(), false);
    attributes->addString("Options", "", true);
}

void CGLSLShaderCode::deserializeAttributes(CAttributes* attributes) {
    if (!attributes) return;
    const EngineString options = attributes->getString("Options");
    const EngineString code = attributes->getString("Code");
    const int32_t type = attributes->getEnumIndex("Type", getShaderProfileNames());
    // New source makes the earlier compile result stale, so compile has to run again after this.
    Compiled = false;
    if (!ShaderObject)
        ShaderObject = createShaderObject(type == ESP_GLSL_ES_FRAGMENT ? ESP_GLSL_ES_FRAGMENT : ESP_GLSL_ES_VERTEX);
    if (!ShaderObject) return;
    // GL joins the strings in order, which puts the options ahead of the code. It copies them
    // during the call, so the local strings may go afterwards.
    const char* sources[2] = {options.c_str(), code.c_str()};
    glShaderSource(ShaderObject, 2, sources, nullptr);
}

} // namespace quarra
