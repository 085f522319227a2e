#pragma once
// Helpers of the programmable GL driver tests: a driver with everything but the shader level
// stubbed out, on the process's headless OpenGL ES context with a 64 x 64 off-screen screen.
#include "quarra/io/IReadFile.h"
#include "quarra/task/CCpuTaskConsumer.h"
#include "quarra/video/CGLSLShader.h"
#include "quarra/video/CGLSLShaderManager.h"
#include "quarra/video/CGLTexture.h"
#include "quarra/video/CGlobalMaterialParameterManager.h"
#include "quarra/video/CMaterial.h"
#include "quarra/video/CMaterialRenderer.h"
#include "quarra/video/CProgrammableGLDriver.h"
#include "quarra/video/ShaderParameterSemantics.h"
#include "quarra/video/CTextureManager.h"
#include "quarra/video/CVertexStreams.h"

#include "kzf/memory/Memory.h"

#include "../core/EngineTestSupport.h"
#include "GLDriverTestKit.h"
#include "GLTestContext.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace progtest {

using namespace quarra;

class TestProgrammableDriver : public CProgrammableGLDriver {
public:
    // Features, texture units and pixel formats as start-up sets them on this context.
    TestProgrammableDriver() : CProgrammableGLDriver(nullptr) {
        for (uint32_t feature : {0u, 2u, 4u, 5u, 6u, 7u, 8u, 12u, 18u, 19u, 25u, 26u, 28u}) addFeature(feature);
        GLint units = 0;
        glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &units);
        MaxTextureUnits = uint32_t(std::min(units, 8));
        const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
        CGLExtensionList list(extensions ? extensions : "");
        initPixelFormats(list);
    }

    void flushBatch() override {
        ++flushes;
        CProgrammableGLDriver::flushBatch();
    }
    bool begin2DMode() override { return true; }
    bool end2DMode() override { return true; }
    void draw2DTexturedQuad(const rect&, const rect&, const color[4], const rect*) override {}
    CImage* createScreenShot() override { return nullptr; }
    void clearBuffers(uint32_t flags) override {
        ++clears;
        lastClearFlags = flags;
    }
    uint32_t drawImpl(CVertexStreams*, const SPrimitiveDescription&, void*) override { return 0; }
    uint32_t redrawImpl(const SPrimitiveDescription&) override { return 0; }
    void setViewInfo(const kzf::AppViewInfo&) override {}

    void setFlippedForTest(bool flipped) { setFlipped(flipped); }
    // The draw's attribute map and streams as drawImpl hands them over.
    void setCommitted(CMaterial* material, uint8_t technique) {
        CommittedMaterial = material;
        CommittedTechnique = technique;
    }
    IShader* currentShader() const { return CurrentShader; }

    int flushes = 0;
    int clears = 0;
    uint32_t lastClearFlags = 0;
};

// The frame thread of a test: the main context current, the platform's context questions
// answered from SDL, and a driver whose screen is an off-screen frame buffer.
class ProgrammableRig {
public:
    ProgrammableRig() {
        kztest::GLTestContext& context = kztest::GLTestContext::get();
        ok = context.ok();
        if (!ok) return;
        context.makeCurrent();
        screenBuffer = std::make_unique<kztest::GLOffscreenTarget>(64, 64);
        // The driver starts believing every attribute array disabled; so does GL, whatever
        // tests before this one left.
        GLint attributes = 0;
        glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &attributes);
        for (GLint i = 0; i < attributes; ++i) glDisableVertexAttribArray(GLuint(i));
        glUseProgram(0);
        driver = RefPtr<TestProgrammableDriver>(new TestProgrammableDriver);
        driver->pushRenderTarget(driver->createScreenRenderTarget(64, 64, screenBuffer->framebuffer()));
        driver->restoreShadowState();
    }
    ~ProgrammableRig() {
        drain();
        driver = nullptr;
        drain();
        screenBuffer.reset();
    }
    void drain() {
        while (frame.consume(false)) {
        }
    }

    bool ok = false;
    // Interned names and the semantic tables live while an engine runs.
    kztest::ScopedEngine engine;
    gltest::GLPlatformScope platform;
    std::unique_ptr<kztest::GLOffscreenTarget> screenBuffer;
    RefPtr<TestProgrammableDriver> driver;
    CFrameTaskConsumer frame;
};

// A GLSL program of the driver's shader manager, built from two sources.
inline RefPtr<CGLSLShader> makeShader(IVideoDriver* driver, const char* name, const char* vertex,
                                      const char* fragment) {
    auto* manager = static_cast<CGLSLShaderManager*>(driver->getShaderManager());
    const std::string vsName = std::string(name) + ".vs";
    const std::string fsName = std::string(name) + ".fs";
    RefPtr<IReadFile> vs = createMemoryReadFile(vertex, int32_t(std::strlen(vertex)), vsName.c_str(), false);
    RefPtr<IReadFile> fs = createMemoryReadFile(fragment, int32_t(std::strlen(fragment)), fsName.c_str(), false);
    return manager->createShader(name, vsName.c_str(), "", fsName.c_str(), "", vs.get(), fs.get());
}

// Lays a renderer out as the scene database does: every shader parameter feeds the renderer
// parameter of its name (texture-bound ones, "Name_Suffix", feed the texture "Name"), or the
// global parameter of its name when one is registered.
class RendererLayout {
public:
    explicit RendererLayout(IVideoDriver* driver) : driver_(driver) {}

    // The renderer parameter of that name stores its values as `valueType` (a colour as bytes,
    // for one) rather than as the shader declares them.
    void setValueType(const char* name, uint8_t valueType) { valueTypes_.emplace_back(name, valueType); }

    void addPass(IShader* shader, const SRenderState& state = SRenderState()) {
        CMaterialRenderer::SPassDesc pass;
        pass.RenderState = state;
        pass.Shader = shader;
        for (uint32_t stage = 0; stage < 2 && shader; ++stage)
            for (uint16_t i = 0; i < shader->getParameterCount(stage); ++i)
                map_.push_back(bind(shader->getParameters(stage)[i]));
        passes_.push_back(pass);
    }
    // Techniques of the given pass counts over the passes in order.
    RefPtr<CMaterialRenderer> finish(const char* name, std::vector<uint8_t> passCounts = {}) {
        if (passCounts.empty()) passCounts.push_back(uint8_t(passes_.size()));
        uint32_t offset = 0;
        for (SShaderParameterDef& p : parameters_) {
            p.Index = int32_t(offset);
            offset += uint32_t(p.ArraySize * getShaderParameterValueTypeSize(p.ValueType));
        }
        std::vector<CMaterialRenderer::STechniqueDesc> techniques;
        size_t first = 0;
        for (uint8_t count : passCounts) {
            CMaterialRenderer::STechniqueDesc t;
            char techniqueName[16];
            std::snprintf(techniqueName, sizeof techniqueName, "t%u", unsigned(techniques.size()));
            t.Name = SSharedString(techniqueName);
            t.PassCount = count;
            t.Passes = passes_.data() + first;
            first += count;
            techniques.push_back(t);
        }
        return CMaterialRenderer::allocate(driver_, 0xFFFF, name, techniques.data(), uint8_t(techniques.size()),
                                           uint16_t(parameters_.size()), parameters_.data(), offset,
                                           uint32_t(map_.size()), map_.data());
    }

private:
    uint16_t bind(const SShaderParameterDef& p) {
        std::string name = p.Name ? p.Name.c_str() : "";
        if (isTextureBoundShaderParameterType(p.Type)) {
            const size_t cut = name.rfind('_');
            if (cut != std::string::npos) name = name.substr(0, cut);
        }
        // The values of one light ("Light[0].Position", "Light[0].Intensity") share its light.
        const bool light = isLightBoundShaderParameterType(p.Type);
        if (light) name = getLightGroupName(name.c_str()).c_str();
        CGlobalMaterialParameterManager* globals = driver_->getGlobalMaterialParameterManager();
        const uint16_t global = globals ? globals->getParameterID(name.c_str()) : 0xFFFF;
        if (global != 0xFFFF) return uint16_t(kGlobalParameterBit | global);
        for (size_t i = 0; i < parameters_.size(); ++i)
            if (parameters_[i].Name == SSharedString(name.c_str())) return uint16_t(i);
        uint16_t type = p.Type;
        uint8_t valueType = p.ValueType;
        uint16_t arraySize = p.ArraySize;
        // A texture-bound uniform met before its texture: the texture's parameter.
        if (isTextureBoundShaderParameterType(type)) type = ESPT_TEXTURE, valueType = ESPVT_SAMPLER2D;
        if (light) type = ESPT_LIGHT, valueType = ESPVT_LIGHT, arraySize = 1;
        for (const auto& [n, v] : valueTypes_)
            if (n == name) valueType = v;
        parameters_.emplace_back(name.c_str(), type, valueType, arraySize, -1, p.SubID);
        return uint16_t(parameters_.size() - 1);
    }

    IVideoDriver* driver_;
    std::vector<SShaderParameterDef> parameters_;
    std::vector<CMaterialRenderer::SPassDesc> passes_;
    std::vector<uint16_t> map_;
    std::vector<std::pair<std::string, uint8_t>> valueTypes_;
};

// The value a uniform holds in GL, read back by name.
inline std::vector<float> uniformFloats(GLuint program, const char* name, int count) {
    std::vector<float> out(size_t(count), -12345.0f);
    const GLint location = glGetUniformLocation(program, name);
    if (location < 0) return {};
    glGetUniformfv(program, location, out.data());
    return out;
}
inline std::vector<int> uniformInts(GLuint program, const char* name, int count) {
    std::vector<int> out(size_t(count), -12345);
    const GLint location = glGetUniformLocation(program, name);
    if (location < 0) return {};
    glGetUniformiv(program, location, out.data());
    return out;
}

// A vertex stage that needs nothing but positions and the automatic matrix.
inline const char* const kPositionVertex = R"(attribute vec4 Position;
uniform mat4 WorldViewProjectionMatrix;
void main() { gl_Position = WorldViewProjectionMatrix * Position; }
)";

} // namespace progtest
