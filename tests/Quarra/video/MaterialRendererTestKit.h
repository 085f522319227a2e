#pragma once
// Helpers of the material renderer tests: a shader with parameter lists of the test's making
// and a builder that lays renderers out the way the renderer builder hands them over.
#include "quarra/video/CMaterialRenderer.h"
#include "quarra/video/IShader.h"

#include <string>
#include <utility>
#include <vector>

namespace mrtest {

using namespace quarra;

class TestShader : public IShader {
public:
    TestShader(uint16_t id, const char* name, std::vector<SShaderParameterDef> vertex,
               std::vector<SShaderParameterDef> fragment, IVideoDriver* driver = nullptr)
        : IShader(id, name, driver), Lists{std::move(vertex), std::move(fragment)} {
        for (int s = 0; s < 2; ++s) {
            Stages[s].Parameters = Lists[s].empty() ? nullptr : Lists[s].data();
            Stages[s].ParameterCount = uint16_t(Lists[s].size());
        }
    }
    void releaseDeviceObjects() override {}

private:
    std::vector<SShaderParameterDef> Lists[2];
};

// A shader parameter of that type (value type float4 unless given) and sub-id.
inline SShaderParameterDef shaderParameter(const char* name, uint16_t type, uint8_t subID = 255,
                                           uint8_t valueType = ESPVT_FLOAT4) {
    return SShaderParameterDef(name, type, valueType, 1, -1, subID);
}

class RendererBuilder {
public:
    // Appends a parameter right after the previous one in the value block; returns its index.
    uint16_t addParameter(const char* name, uint16_t type, uint8_t valueType, uint16_t arraySize = 1) {
        Parameters.emplace_back(name, type, valueType, arraySize, int32_t(ValueBlockSize), 255);
        ValueBlockSize += uint32_t(getShaderParameterValueTypeSize(valueType) * arraySize);
        return uint16_t(Parameters.size() - 1);
    }
    // Opens a technique; passes go to the last one opened.
    void beginTechnique(const char* name) { Techniques.push_back({name, {}}); }
    // A pass with its shader's map entries, stage 0's then stage 1's.
    void addPass(IShader* shader, std::vector<uint16_t> map = {}, const SRenderState& state = SRenderState()) {
        CMaterialRenderer::SPassDesc pass;
        pass.RenderState = state;
        pass.Shader = shader;
        Techniques.back().passes.push_back(pass);
        MapEntries.insert(MapEntries.end(), map.begin(), map.end());
    }

    RefPtr<CMaterialRenderer> build(IVideoDriver* driver = nullptr, const char* name = "renderer") {
        std::vector<CMaterialRenderer::STechniqueDesc> techniques;
        for (auto& t : Techniques) {
            CMaterialRenderer::STechniqueDesc d;
            d.Name = SSharedString(t.name.c_str());
            d.PassCount = uint8_t(t.passes.size());
            d.Passes = t.passes.data();
            techniques.push_back(d);
        }
        return CMaterialRenderer::allocate(driver, 0xFFFF, name, techniques.data(), uint8_t(techniques.size()),
                                           uint16_t(Parameters.size()), Parameters.data(), ValueBlockSize,
                                           uint32_t(MapEntries.size()), MapEntries.data());
    }

    std::vector<SShaderParameterDef> Parameters;
    uint32_t ValueBlockSize = 0;
    std::vector<uint16_t> MapEntries;

private:
    struct Technique {
        std::string name;
        std::vector<CMaterialRenderer::SPassDesc> passes;
    };
    std::vector<Technique> Techniques;
};

} // namespace mrtest
