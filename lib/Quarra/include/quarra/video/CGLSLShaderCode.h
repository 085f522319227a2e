#pragma once
#include "quarra/core/EngineString.h"
#include "quarra/core/IShaderCode.h"

#include <cstdint>

namespace quarra {

class IVideoDriver;

// One compiled GLSL ES stage: an OpenGL ES shader object with the source it was built from.
// Stages are made, compiled and destroyed on the thread that owns the OpenGL ES context.
class CGLSLShaderCode : public IShaderCode {
public:
    // A stage of the profile (4 "GLSL ES Vertex" makes a vertex shader, any other code a
    // fragment shader) whose source is the null-ended list of texts, in order. With compileNow
    // it is compiled at once, failures logged but not returned.
    CGLSLShaderCode(const char* name, const char* const* sources, uint32_t profile, IVideoDriver* driver,
                    bool usesDiscard, bool compileNow);
    // Unnamed, without shader object; made to receive deserializeAttributes.
    explicit CGLSLShaderCode(IVideoDriver* driver);
    // Deletes the shader object.
    ~CGLSLShaderCode() override;

    // Compiles the stage: true when this call compiled it; false when compiling failed (logged
    // at level 3) or it was compiled before. logOut, when given, receives the compiler's log of
    // a failure, or of a success whose log reports "WARNING".
    bool compile(EngineString* logOut = nullptr);

    // "Type" (the profile name: fragment or vertex), "Code" (the full source as OpenGL ES
    // returns it) and "Options" (empty).
    void serializeAttributes(CAttributes* attributes) const override;
    // Reads "Options", "Code" and "Type" and gives the shader object (made when there is none)
    // that source, uncompiled; compile and link follow.
    void deserializeAttributes(CAttributes* attributes) override;

    uint32_t getShaderObject() const { return ShaderObject; }
    bool isCompiled() const { return Compiled; }
    bool usesDiscard() const { return UsesDiscard; }
    bool isFragment() const;
    IVideoDriver* getDriver() const { return Driver; }

private:
    IVideoDriver* Driver;
    uint32_t ShaderObject = 0;
    bool Compiled = false;
    bool UsesDiscard = false;
};

} // namespace quarra
