#include "DefaultEffectLibrary.h"

#include "quarra/collada/CColladaDatabase.h"
#include "quarra/video/EShaderParameterType.h"

#include <algorithm>
#include <cstring>

namespace scenefile {

namespace {

std::vector<uint8_t> bytesOf(const float* values, size_t count) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(values);
    return std::vector<uint8_t>(p, p + count * sizeof(float));
}

SParameterDesc parameterOf(const quarra::SCodeEffectParameter& p) {
    SParameterDesc d;
    d.Name = p.Name;
    d.ValueType = p.ValueType;
    d.ParameterType = p.Type;
    d.Dimensions = {p.ArraySize};
    if (p.HasDefault) {
        d.Value = bytesOf(p.Default, 4);
    } else if (p.ValueType == quarra::ESPVT_FLOAT4X4) {
        std::vector<float> identity;
        for (uint16_t e = 0; e < p.ArraySize; ++e)
            for (int k = 0; k < 16; ++k) identity.push_back(k % 5 == 0 ? 1.0f : 0.0f);
        d.Value = bytesOf(identity.data(), identity.size());
    }
    return d;
}

} // namespace

void addDefaultEffectLibrary(CColladaFileBuilder& builder, const std::vector<std::string>& without) {
    for (const quarra::SCodeEffect& effect : quarra::getDefaultEffectLibrary().Effects) {
        if (std::find(without.begin(), without.end(), effect.Name) != without.end()) continue;
        SEffectDesc e;
        e.Id = e.Name = effect.Name;
        for (const quarra::SCodeEffectParameter& p : effect.Parameters) e.Sets[0].Parameters.push_back(parameterOf(p));
        for (const quarra::SCodeEffectTechnique& t : effect.Techniques) {
            STechniqueDesc technique{t.Name, {}};
            for (const quarra::SCodeEffectPass& pass : t.Passes) {
                SPassDesc d;
                d.VertexShader = pass.VertexShader;
                d.VertexDefines = pass.VertexDefines;
                d.FragmentShader = pass.FragmentShader;
                d.FragmentDefines = pass.FragmentDefines;
                d.RenderState = renderStateBlock(pass.RenderState);
                // GLSL programs list every uniform in input group 0.
                for (const quarra::SCodeEffectBinding& binding : pass.Bindings)
                    for (uint32_t index = 0; index < effect.Parameters.size(); ++index)
                        if (std::strcmp(effect.Parameters[index].Name, binding.EffectParameter) == 0) {
                            d.Bindings.push_back({binding.ShaderParameter, 0, 0, "", index});
                            break;
                        }
                technique.Passes.push_back(d);
            }
            e.Sets[0].Techniques.push_back(technique);
        }
        builder.addEffect(e);
    }
}

bool buildDefaultEffectLibrary(SSceneFile& out, std::string* error, const std::vector<std::string>& without) {
    CSceneFileWriter writer;
    CColladaFileBuilder builder(writer);
    builder.setVersion("0,0,0,826");
    addDefaultEffectLibrary(builder, without);
    builder.finish();
    return writer.build(out, error);
}

} // namespace scenefile
